// Typed COM creators: objects of the platform's classes created by class id and handed
// out as the interface the caller needs. Value form (Create...) returns null on any
// failure; HRESULT form (TryCreate...) empties the caller's pointer first and returns the
// failure. Neither throws. Named creators are one line each below the templates.
#pragma once

#include <ole/comptr.h>
#include <ole/stream.h>

#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONReader.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Streams.h>
#include <Qzbase/TimeDuration.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/QueryResult.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Krgapi/KRGExport.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/XMLElementReader.h>
#include <Qzbase/XMLSerializer.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FieldChecker.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GeometryDef.h>
#include <Tabulon/Object3DUtility.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/SQLCheck.h>
#include <Mervel/CIMJSONTranslator.h>
#include <Mervel/RuleSymbolConverter.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Modelra/CIMLayerFactory.h>
#include <Qzbase/RemoteConnections.h>

namespace ovra {

// Creates `clsid` with all server contexts and queries `iid` into *out.
HRESULT CreateByClassId(REFCLSID clsid, REFIID iid, void** out);

template <class I>
ComPtr<I> CreateAs(REFCLSID clsid) {
  ComPtr<I> result;
  CreateByClassId(clsid, ole::iid_of<I>(), result.OutVoid());
  return result;
}

template <class I>
HRESULT TryCreateAs(ComPtr<I>& target, REFCLSID clsid) {
  target = nullptr;
  return CreateByClassId(clsid, ole::iid_of<I>(), target.OutVoid());
}

// Copies `source` through its clone interface and hands the copy out as `iid`.
HRESULT CopyByClone(IUnknown* source, REFIID iid, void** out);

template <class I>
HRESULT CopyAs(IUnknown* source, I** out) {
  return CopyByClone(source, ole::iid_of<I>(), reinterpret_cast<void**>(out));
}

// Every member of the family by name (empty for the members without one), form, class
// id and interface id.
struct TypedCreatorInfo {
  const char* name;
  bool hresultForm;
  CLSID clsid;
  IID iid;
};
const TypedCreatorInfo* TypedCreatorTable(size_t* count);

#define OVRA_VALUE_CREATOR(Name, Interface, clsid) \
  inline ComPtr<Interface> Name() { return CreateAs<Interface>(clsid); }
#define OVRA_HRESULT_CREATOR(Name, Interface, clsid) \
  inline HRESULT Name(ComPtr<Interface>& target) { return TryCreateAs<Interface>(target, clsid); }

// Generic members: the caller gives the class id.
inline ComPtr<IStream> CreateAsStream(REFCLSID clsid) { return CreateAs<IStream>(clsid); }
inline HRESULT TryCreateAsStream(ComPtr<IStream>& target, REFCLSID clsid) { return TryCreateAs<IStream>(target, clsid); }
inline ComPtr<IPropertySet> CreateAsPropertySet(REFCLSID clsid) { return CreateAs<IPropertySet>(clsid); }
inline HRESULT TryCreateAsPropertySet(ComPtr<IPropertySet>& target, REFCLSID clsid) { return TryCreateAs<IPropertySet>(target, clsid); }

inline HRESULT CopyPropertySet(IUnknown* source, IPropertySet** copy) { return CopyAs<IPropertySet>(source, copy); }

// Value objects of the foundation library.
OVRA_VALUE_CREATOR(CreateJSONObject, IJSONObject, CLSID_JSONObject)
OVRA_HRESULT_CREATOR(TryCreateJSONObject, IJSONObject, CLSID_JSONObject)
OVRA_VALUE_CREATOR(CreateJSONObjectEx, IJSONObjectEx, CLSID_JSONObject)
// The same JSON object class through its 64-bit integer interface.
OVRA_VALUE_CREATOR(CreateExtendedJSONObject, IJSONObjectInt64, CLSID_JSONObject)
OVRA_VALUE_CREATOR(CreateJSONArray, IJSONArray, CLSID_JSONArray)
OVRA_HRESULT_CREATOR(TryCreateJSONArray, IJSONArray, CLSID_JSONArray)
OVRA_VALUE_CREATOR(CreateJSONReader, IJSONReader, CLSID_JSONReader)
OVRA_VALUE_CREATOR(CreateJSONWriter, IJSONWriter, CLSID_JSONWriter)
OVRA_VALUE_CREATOR(CreateMemoryBlobStream, IMemoryBlobStream, CLSID_MemoryBlobStream)
OVRA_VALUE_CREATOR(CreateByteStream, IByteStream, CLSID_MemoryBlobStream)
OVRA_VALUE_CREATOR(CreateFileStream, IFileStream, CLSID_FileStream)
OVRA_VALUE_CREATOR(CreateStringArray, IStringArray, CLSID_StringArray)
OVRA_HRESULT_CREATOR(TryCreateStringArray, IStringArray, CLSID_StringArray)
OVRA_VALUE_CREATOR(CreateLongArray, ILongArray, CLSID_LongArray)
OVRA_HRESULT_CREATOR(TryCreateLongArray, ILongArray, CLSID_LongArray)
OVRA_VALUE_CREATOR(CreateArray, IArray, CLSID_Array)
OVRA_HRESULT_CREATOR(TryCreateArray, IArray, CLSID_Array)

// Time objects. The time-zone information object resolves zones by name
// (ITimeZoneFactory) and is itself the zone "UTC" (ITimeZoneInfo).
OVRA_VALUE_CREATOR(CreateTimeZoneInfo, ITimeZoneFactory, CLSID_TimeZoneInfo)
OVRA_VALUE_CREATOR(CreateTimeReference, ITimeReference, CLSID_TimeReference)
OVRA_HRESULT_CREATOR(TryCreateTimeReference, ITimeReference, CLSID_TimeReference)
OVRA_VALUE_CREATOR(CreateTime, ITime, CLSID_Time)
OVRA_VALUE_CREATOR(CreateTimeInstant, ITimeInstant, CLSID_TimeInstant)
OVRA_VALUE_CREATOR(CreateTimeValue, ITimeExtent, CLSID_TimeExtent)
// A zero span, set from weeks, days, hours, minutes or seconds.
OVRA_VALUE_CREATOR(CreateTimeDuration, ITimeDuration, CLSID_TimeDurationObject)

// Classic colours and fill symbols, and the query text checker.
OVRA_VALUE_CREATOR(CreateColor, IColor, carto::CLSID_RgbColor)
OVRA_HRESULT_CREATOR(TryCreateColor, IColor, carto::CLSID_RgbColor)
OVRA_VALUE_CREATOR(CreateRgbColor, IRgbColor, carto::CLSID_RgbColor)
inline HRESULT CopyColor(IUnknown* source, IColor** copy) { return CopyAs<IColor>(source, copy); }
OVRA_VALUE_CREATOR(CreateSimpleFillSymbol, ISimpleFillSymbol, carto::CLSID_SimpleFillSymbol)
OVRA_VALUE_CREATOR(CreateFillSymbol, IFillSymbol, carto::CLSID_SimpleFillSymbol)
OVRA_VALUE_CREATOR(CreateSimpleMarkerSymbolObject, ISimpleMarkerSymbol, carto::CLSID_SimpleMarkerSymbol)
OVRA_VALUE_CREATOR(CreatePictureMarkerSymbol, IPictureMarkerSymbol, carto::CLSID_PictureMarkerSymbol)
OVRA_VALUE_CREATOR(CreateSimpleLineSymbol, ISimpleLineSymbol, carto::CLSID_SimpleLineSymbol)
OVRA_VALUE_CREATOR(CreateExpressionValidator, ISQLCheck, tabulon::CLSID_QueryTextChecker)
// What the WMS requests make: geometries, number lists, image descriptions, colours and
// the encoder options of the pictures it draws.
OVRA_VALUE_CREATOR(CreateDoubleArray, IDoubleArray, CLSID_DoubleArray)
OVRA_VALUE_CREATOR(CreateImageType, IImageType, carto::CLSID_ImageType)
OVRA_HRESULT_CREATOR(CreateImageDisplay, IImageDisplay, carto::CLSID_ImageDisplay)
OVRA_HRESULT_CREATOR(CreateColorObject, IColor, carto::CLSID_RgbColor)
OVRA_VALUE_CREATOR(CreatePNGEncoderOptions, IKRGImageEncoderProperties, KRG::CLSID_ExportPNG)
OVRA_VALUE_CREATOR(CreateGIFEncoderOptions, IKRGExportGIF, KRG::CLSID_ExportGIF)
OVRA_VALUE_CREATOR(CreateTIFFEncoderOptions, IKRGExportTIFF, KRG::CLSID_ExportTIFF)
// The 3D object utility of the geodatabase library.
OVRA_VALUE_CREATOR(Create3DObjectUtility, I3DObjectUtility, tabulon::CLSID_Object3DUtility)
OVRA_HRESULT_CREATOR(TryCreate3DObjectUtility, I3DObjectUtility, tabulon::CLSID_Object3DUtility)

// Classic renderers and their parts, the rule symbol converter, line label placements.
OVRA_VALUE_CREATOR(CreateSimpleRenderer, ISimpleRenderer, carto::CLSID_SimpleRenderer)
OVRA_VALUE_CREATOR(CreateClassBreaksRenderer, IClassBreaksRenderer, carto::CLSID_ClassBreaksRenderer)
inline ComPtr<IFeatureRenderer> QueryFeatureRenderer(IUnknown* renderer) { return ComPtr<IUnknown>(renderer).As<IFeatureRenderer>(); }
inline ComPtr<IClassificationProperties> QueryClassificationProperties(IUnknown* renderer) {
  return ComPtr<IUnknown>(renderer).As<IClassificationProperties>();
}
inline ComPtr<IDataNormalization> QueryDataNormalization(IUnknown* renderer) { return ComPtr<IUnknown>(renderer).As<IDataNormalization>(); }
OVRA_VALUE_CREATOR(CreateRuleSymbolConverter, IRuleSymbolConverter, Kesh::CLSID_RuleSymbolConverter)
OVRA_VALUE_CREATOR(CreateLinePlacement, ILinePlacement, carto::CLSID_LinePlacement)

// Query filters, service description and request description objects.
OVRA_VALUE_CREATOR(CreateQueryFilter, IQueryFilter, tabulon::CLSID_QueryFilter)
// The factory that makes a spatial reference from a well-known id.
OVRA_VALUE_CREATOR(CreateSpatialReferenceFactory, ISpatialReferenceFactory2, formix::CLSID_SpatialReferenceEnvironment)
OVRA_VALUE_CREATOR(CreateLayerDescriptionObject, ILayerDescription, carto::CLSID_LayerDescription)
OVRA_VALUE_CREATOR(CreateQueryResult, IQueryResultSetter, carto::CLSID_QueryResult)

// The project document and CIM objects.
OVRA_VALUE_CREATOR(CreateProjectDocument, IProjectDocument, CLSID_ProjectDocument)
OVRA_VALUE_CREATOR(CreateCIMMapDefinition, ICIMMapDefinition, CLSID_CIMMap)
OVRA_VALUE_CREATOR(CreateCIMSymbolReference, ICIMSymbolReference, CLSID_CIMSymbolReference)
OVRA_VALUE_CREATOR(CreateCIMDataConnection, ICIMDataConnection, CLSID_CIMStandardDataConnection)
// Definitions arrays, and the binary references array a document or a converter collects into:
// the pointer is emptied first and null when the new array cannot be made.
OVRA_VALUE_CREATOR(CreateCIMDefinitionArray, IArrayOfCIMDefinition, CLSID_ArrayOfCIMDefinition)
inline void ResetBinaryReferenceArray(ComPtr<IArrayOfCIMBinaryReference>& target) {
  target = nullptr;
  target = CreateAs<IArrayOfCIMBinaryReference>(CLSID_ArrayOfCIMBinaryReference);
}
OVRA_VALUE_CREATOR(CreateCIMPolygonSymbol, ICIMPolygonSymbol, CLSID_CIMPolygonSymbol)
OVRA_VALUE_CREATOR(CreateCIMVectorMarker, ICIMVectorMarker, CLSID_CIMVectorMarker)
OVRA_VALUE_CREATOR(CreateObjectMarker3D, ICIMObjectMarker3D, CLSID_CIMObjectMarker3D)
OVRA_VALUE_CREATOR(CreateMultipartColorRamp, ICIMMultipartColorRamp, CLSID_CIMMultipartColorRamp)
OVRA_VALUE_CREATOR(CreateArrayOfCIMSymbolLayer, IArrayOfCIMSymbolLayer, CLSID_ArrayOfCIMSymbolLayer)
OVRA_VALUE_CREATOR(CreateArrayOfCIMFieldDescription, IArrayOfCIMFieldDescription, CLSID_ArrayOfCIMFieldDescription)
OVRA_HRESULT_CREATOR(TryCreateArrayOfCIMFieldDescription, IArrayOfCIMFieldDescription, CLSID_ArrayOfCIMFieldDescription)
OVRA_HRESULT_CREATOR(TryCreateArrayOfCIMLayerRange, IArrayOfCIMLayerRange, CLSID_ArrayOfCIMLayerRange)
OVRA_VALUE_CREATOR(CreateArrayOfCIMColor, IArrayOfCIMColor, CLSID_ArrayOfCIMColor)
OVRA_VALUE_CREATOR(CreateCIMSerializer, ICIMSerializer, CLSID_CIMSerializer)
OVRA_VALUE_CREATOR(CreateCIMJSONTranslator, ICIMJSONTranslator, CLSID_CIMJSONTranslator)
OVRA_HRESULT_CREATOR(CreateVersionTranslator, ICIMJSONTranslator, CLSID_CIMJSONTranslator)

// Geometry, ids and copies of fields and envelopes (same rules as CopyColor).
OVRA_VALUE_CREATOR(CreatePoint, IPoint, formix::CLSID_Point)
OVRA_VALUE_CREATOR(CreateUID, IUID, CLSID_UID)
// The id object's setter from a class id (SetGUID(clsid, 0)); null when it has none. The
// argument keeps its reference.
inline ComPtr<IUIDSet> QueryClassIDSetter(IUnknown* uid) { return ComPtr<IUnknown>(uid).As<IUIDSet>(); }
// The copy of one field of a table (fields are copied one by one).
inline HRESULT CopyFields(IUnknown* source, IField** copy) { return CopyAs<IField>(source, copy); }
inline HRESULT CopyEnvelope(IUnknown* source, IEnvelope** copy) { return CopyAs<IEnvelope>(source, copy); }

// Image export objects, each through its settings interface (the common export interface;
// the per-format names are the same interface).
OVRA_VALUE_CREATOR(CreatePngExportObject, IKRGExport, KRG::CLSID_ExportPNG)
OVRA_VALUE_CREATOR(CreateEmfExportObject, IKRGExportEMF, KRG::CLSID_ExportEMF)
OVRA_VALUE_CREATOR(CreateJpegExportObject, IKRGExportJPEG, KRG::CLSID_ExportJPEG)
OVRA_VALUE_CREATOR(CreateTiffExportObject, IKRGExportTIFF, KRG::CLSID_ExportTIFF)
OVRA_VALUE_CREATOR(CreateGifExportObject, IKRGExportGIF, KRG::CLSID_ExportGIF)
inline HRESULT CreateExportObjectByClassId(ComPtr<IKRGExport>& target, REFCLSID clsid) {
  return TryCreateAs<IKRGExport>(target, clsid);
}
// `target` gets the object's common export interface, or null.
inline void QueryExportInterface(ComPtr<IKRGExport>& target, IUnknown* object) {
  target = nullptr;
  if (object) object->QueryInterface(IID_IKRGExport, target.OutVoid());
}
// `target` gets the settings interface of the mixed-format export (its mode), or null.
inline void QueryMixedExportSettings(ComPtr<IKRGExportMixed>& target, IKRGExport* mixed) {
  target = nullptr;
  if (mixed) mixed->QueryInterface(IID_IKRGExportMixed, target.OutVoid());
}

// XML: the file stream a document is loaded through (it also answers IStream), the
// element reader over a stream and the object serializer.
OVRA_VALUE_CREATOR(CreateXMLStream, IFileStream, CLSID_FileStream)
OVRA_VALUE_CREATOR(CreateXMLReader, IXMLElementReader, CLSID_XMLElementReader)
OVRA_VALUE_CREATOR(CreateXMLSerializer, IXMLSerializer, CLSID_XMLSerializer)

// Time: zones by index or by name ("UTC"), and a time value holding one instant.
OVRA_VALUE_CREATOR(CreateTimeReferenceFactory, ITimeZoneFactory, CLSID_TimeZoneInfo)
OVRA_VALUE_CREATOR(CreateTimeInstantValue, ITimeValue, CLSID_TimeInstant)

// CIM lists and tables, and the in-memory relationship and join factories.
OVRA_VALUE_CREATOR(CreateFeatureTableDescription, ICIMDisplayTableDefinition, CLSID_CIMFeatureTable)
OVRA_VALUE_CREATOR(CreateLabelClassList, IArrayOfCIMLabelClass, CLSID_ArrayOfCIMLabelClass)
OVRA_VALUE_CREATOR(CreateLinkEntryList, IArrayOfCIMLinkEntry, CLSID_ArrayOfCIMLinkEntry)
// New geodatabase fields, fields collections and geometry definitions, each as its
// editing interface; CIM feature tables and SQL query data connections.
OVRA_VALUE_CREATOR(CreateField, IFieldEdit, tabulon::CLSID_Field)
OVRA_VALUE_CREATOR(CreateFields, IFieldsEdit, tabulon::CLSID_Fields)
OVRA_VALUE_CREATOR(CreateGeometryDefinition, IGeometryDefEdit, tabulon::CLSID_GeometryDef)
OVRA_VALUE_CREATOR(CreateCIMFeatureTable, ICIMDisplayTableDefinition, CLSID_CIMFeatureTable)
OVRA_VALUE_CREATOR(CreateSQLQueryDataConnection, ICIMSqlQueryDataConnection, CLSID_CIMSqlQueryDataConnection)
OVRA_VALUE_CREATOR(CreateRelationshipFactory, IMemoryRelationshipClassFactory,
                   tabulon::CLSID_MemoryRelationshipClassFactory)
OVRA_VALUE_CREATOR(CreateJoinFactory, IRelQueryTableFactory, tabulon::CLSID_RelQueryTableFactory)

// The layer factory (CIM layers from data connections) and the remote connection manager
// (token registrations and fetches; bind it to an owner's registry before registering).
// The web map import's documents, geometries and checkers. CreateCIMMapDocument empties the pointer
// first and returns the creation's HRESULT; the chart fill-symbol properties are the CIM chart fill symbol.
inline HRESULT CreateCIMMapDocument(ComPtr<ICIMMapDocument>& target) {
  return TryCreateAs<ICIMMapDocument>(target, CLSID_CIMMapDocument);
}
OVRA_VALUE_CREATOR(CreatePolygon, IPointCollection, formix::CLSID_Polygon)
OVRA_VALUE_CREATOR(CreateFieldChecker, IFieldChecker, tabulon::CLSID_FieldChecker)
OVRA_VALUE_CREATOR(CreateChartFillSymbolProperties, ICIMChartFillSymbol, CLSID_CIMChartFillSymbol)
OVRA_VALUE_CREATOR(CreateCIMLayerFactory, ICIMLayerFactory, ::CLSID_CIMLayerFactory)
OVRA_VALUE_CREATOR(CreateRemoteConnectionManager, IRemoteConnectionManager, ::CLSID_RemoteConnectionManager)

}  // namespace ovra
