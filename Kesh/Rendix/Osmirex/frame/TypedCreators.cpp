/*
 * Creates platform objects by class id, copies objects through their own IClone, and holds the
 * table that pairs creator names with class and interface ids. Both functions work in two steps:
 * they first get an object through a basic interface, IUnknown or IClone, and then query it for
 * the interface the caller wants. The intermediate pointers are ComPtrs, so each early return
 * releases what was obtained so far, and the caller owns just the reference that the final query
 * hands out. The table is constant data that TypedCreatorTable exposes; neither function reads it.
 */
#include "frame/TypedCreators.h"

#include <iterator>

#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGColor.h>
#include <Krgapi/KRGExport.h>
#include <Mervel/CIMJSONTranslator.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/IJSONReader.h>
#include <Qzbase/IJSONWriter.h>
#include <Qzbase/InvalidDataRecord.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/Streams.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLElementReader.h>
#include <Qzbase/XMLSerializer.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/FIDSet.h>
#include <Tabulon/FieldChecker.h>
#include <Tabulon/Fields.h>
#include <Tabulon/JSONConverterGdb.h>
#include <Tabulon/Object3DUtility.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/RelQueryTable.h>
#include <Tabulon/SQLCheck.h>

#include <Osmirex/ClassIds.h>

#include "frame/CreatorClassIds.h"

namespace ovra {

// Creates an object of the class and returns it as `iid`. A result of S_OK comes from the final
// query, so the object was both created and found to support the interface. On failure *out is
// null, provided `out` itself was not.
HRESULT CreateByClassId(REFCLSID clsid, REFIID iid, void** out) {
  // Checked before anything is created, since there would be nowhere to put the result. From here
  // on *out is cleared first, so a caller never reads a stale pointer after an early return.
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IUnknown> unknown;
  // Asks for IUnknown, which every COM class must support, and leaves the wanted interface to a
  // separate query. An error from the creation is thus returned as it is, and a class that exists
  // but lacks `iid` shows up as the result of QueryInterface. The null second argument means the
  // object is not aggregated into an outer one.
  HRESULT hr = QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.OutVoid());
  if (FAILED(hr)) return hr;
  // Covers a creation that reports success but gives no object; without this check the query below
  // would go through a null pointer.
  if (!unknown) return E_NOINTERFACE;
  // The query adds a reference for the caller. The one held by `unknown` is released on return, so
  // the object lives on through the caller's reference, or is let go if the query failed.
  hr = unknown->QueryInterface(iid, out);
  // Clears the result again after a failed query, so the null on failure does not depend on how
  // the object's QueryInterface treats its out parameter.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

// Copies an object through its own IClone, so how deep the copy goes is up to the object's class.
// The source is only queried and cloned, and the caller keeps its own reference to it. The
// outcomes differ by case: a null source gives S_OK and a null copy, a source without IClone gives
// E_NOINTERFACE, a failing Clone gives its own error, and a Clone that succeeds without an object
// gives E_FAIL.
HRESULT CopyByClone(IUnknown* source, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Copying nothing counts as success. S_OK therefore does not promise an object, and a caller
  // whose source may be null has to test *out before using it.
  if (!source) return S_OK;
  ComPtr<IClone> clone;
  // Whatever error the query returns, the caller sees E_NOINTERFACE; a source that cannot be
  // cloned is not shared in place of a copy.
  if (FAILED(source->QueryInterface(IID_IClone, clone.OutVoid())) || !clone) return E_NOINTERFACE;
  ComPtr<IClone> copy;
  // Clone returns the new object as IClone, so the interface the caller asked for still needs the
  // query at the end.
  HRESULT hr = clone->Clone(&copy);
  if (FAILED(hr)) return hr;
  // A success without an object is turned into an error here, which keeps S_OK with a null result
  // for the null source alone.
  if (!copy) return E_FAIL;
  // The copy may be asked for another interface than the one the source was passed as. If it lacks
  // `iid`, the query's error is returned and releasing `copy` drops the new object.
  return copy->QueryInterface(iid, out);
}

namespace {
// Each row holds a creator name, a flag, a class id and an interface id. None of these is a key by
// itself: many names are empty, and the same ids may come back, as for CLSID_Array with
// IID_IArray, listed as CreateArray with false and as TryCreateArray with true. One class may also
// serve several interfaces: CLSID_JSONObject has four rows for three of them. The flag must be
// read from the row and not from the name: the TryCreate rows all have true, but so do
// CreateImageDisplay, CreateColorObject and CreateCIMMapDocument. Ids without a qualifier are
// looked up in ovra first, so those of CreatorClassIds.h win over global ones.
const TypedCreatorInfo kCreators[] = {
    {"CreateProjectDocument", false, CLSID_ProjectDocument, IID_IProjectDocument},
    {"CreateMemoryBlobStream", false, CLSID_MemoryBlobStream, IID_IMemoryBlobStream},
    {"CreateServiceConfigurationConverter", false, CLSID_ServiceConfigurationConverter, IID_ServiceConfigurationConverter},
    {"CreateStringArray", false, CLSID_StringArray, IID_IStringArray},
    {"CreateJSONObject", false, CLSID_JSONObject, IID_IJSONObject},
    {"CreateGeometryJSONConverter", false, formix::CLSID_GeometryJSONConverter, IID_IJSONConverterGeometry},
    {"CreateTimeZoneInfo", false, CLSID_TimeZoneInfo, IID_ITimeZoneFactory},
    {"TryCreateTimeReference", true, CLSID_TimeReference, IID_ITimeReference},
    {"CreateTimeReference", false, CLSID_TimeReference, IID_ITimeReference},
    {"", false, CLSID_UID, IID_IUID},
    {"CreateLongArray", false, CLSID_LongArray, IID_ILongArray},
    {"CreateEnvelope", false, formix::CLSID_Envelope, IID_IEnvelope},
    {"CreateArray", false, CLSID_Array, IID_IArray},
    {"", true, CLSID_ThumbnailSymbolPainter, IID_ThumbnailSymbolPainter},
    {"TryCreateArray", true, CLSID_Array, IID_IArray},
    {"", false, CLSID_ClassicClassBreakRenderer, IID_ClassicClassBreakRenderer},
    {"", false, CLSID_ClassicUniqueValueRenderer, IID_ClassicUniqueValueRenderer},
    {"TryCreateColor", true, carto::CLSID_RgbColor, IID_IColor},
    {"CreateColor", false, carto::CLSID_RgbColor, IID_IColor},
    {"", false, CLSID_ClassGenerator, IID_ClassGenerator},
    {"", false, CLSID_MapTableSubtypeInfos, IID_MapTableSubtypeInfos},
    {"", false, CLSID_ScaleBarExportResult, IID_ScaleBarExportResult},
    {"", false, CLSID_LegendInfoCollection, IID_LegendInfoCollection},
    {"CreateQueryResult", false, carto::CLSID_QueryResult, IID_IQueryResultSetter},
    {"", true, carto::CLSID_ImageDisplay, IID_IImageDisplay},
    {"", false, CLSID_InvalidDataRecord, IID_IInvalidDataRecord},
    {"CreateExpressionValidator", false, tabulon::CLSID_QueryTextChecker, IID_ISQLCheck},
    {"CreateDoubleArray", false, CLSID_DoubleArray, IID_IDoubleArray},
    {"CreateImageType", false, carto::CLSID_ImageType, IID_IImageType},
    {"CreateImageDisplay", true, carto::CLSID_ImageDisplay, IID_IImageDisplay},
    {"CreateColorObject", true, carto::CLSID_RgbColor, IID_IColor},
    {"CreatePNGEncoderOptions", false, KRG::CLSID_ExportPNG, IID_IKRGImageEncoderProperties},
    {"CreateGIFEncoderOptions", false, KRG::CLSID_ExportGIF, IID_IKRGExportGIF},
    {"CreateTIFFEncoderOptions", false, KRG::CLSID_ExportTIFF, IID_IKRGExportTIFF},
    {"CreateSimpleRenderer", false, carto::CLSID_SimpleRenderer, IID_ISimpleRenderer},
    {"CreateClassBreaksRenderer", false, carto::CLSID_ClassBreaksRenderer, IID_IClassBreaksRenderer},
    {"CreateRuleSymbolConverter", false, Kesh::CLSID_RuleSymbolConverter, IID_IRuleSymbolConverter},
    {"CreateLinePlacement", false, carto::CLSID_LinePlacement, IID_ILinePlacement},
    {"Create3DObjectUtility", false, tabulon::CLSID_Object3DUtility, IID_I3DObjectUtility},
    {"TryCreate3DObjectUtility", true, tabulon::CLSID_Object3DUtility, IID_I3DObjectUtility},
    {"TryCreateJSONObject", true, CLSID_JSONObject, IID_IJSONObject},
    {"", false, CLSID_PropertySet, IID_IPropertySet2},
    {"CreateJSONReader", false, CLSID_JSONReader, IID_IJSONReader},
    {"", false, CLSID_FileStream, IID_IFileStream},
    {"TryCreateStringArray", true, CLSID_StringArray, IID_IStringArray},
    {"", false, KRG::CLSID_ExportPNG, IID_IKRGImageEncoderProperties},
    {"CreateJSONArray", false, CLSID_JSONArray, IID_IJSONArray},
    {"TryCreateJSONArray", true, CLSID_JSONArray, IID_IJSONArray},
    {"", false, CLSID_ExpressionInfo, IID_ExpressionInfo},
    {"", false, CLSID_TableMediaInfo, IID_TableMediaInfo},
    {"", false, CLSID_TimeZoneInfo, IID_ITimeZoneInfo},
    {"", false, KRG::CLSID_ExportJPEG, IID_IKRGExportJPEG},
    {"", false, CLSID_FolderLocator, IID_FolderLocator},
    {"", false, CLSID_CIMPolygonSymbol, IID_ICIMPolygonSymbol},
    {"", false, CLSID_WebMapConverterHelper1, IID_WebMapConverterHelper1},
    {"", false, KRG::CLSID_KRGRGBColor, IID_IKRGRGBColor},
    {"", false, CLSID_RasterFunctionJSONConverter, IID_RasterFunctionJSONConverter},
    {"", false, CLSID_WebMapConverterHelper2, IID_WebMapConverterHelper2},
    {"", false, tabulon::CLSID_JSONConverterGdb, IID_IJSONConverterGdb},
    {"", false, tabulon::CLSID_Field, IID_IFieldEdit},
    {"", false, tabulon::CLSID_FieldChecker, IID_IFieldChecker},
    {"", false, CLSID_CIMVectorMarker, IID_ICIMVectorMarker},
    {"", false, CLSID_TimeDuration, IID_TimeDuration},
    {"", false, CLSID_ChartFillSymbolProperties, IID_ChartFillSymbolProperties},
    {"", false, CLSID_DoubleArray, IID_IDoubleArray},
    {"", false, CLSID_TimeInstant, IID_ITimeInstant},
    {"", false, CLSID_ArrayOfCIMFieldDescription, IID_IArrayOfCIMFieldDescription},
    {"", false, CLSID_CIMLayerFactory, IID_CIMLayerFactory},
    {"", false, CLSID_LayoutUtility, IID_LayoutUtility},
    {"", false, CLSID_Time, IID_ITime},
    {"CreateTimeValue", false, CLSID_TimeExtent, IID_ITimeExtent},
    {"CreateCIMDataConnection", false, CLSID_CIMStandardDataConnection, IID_ICIMDataConnection},
    {"", false, CLSID_SceneServiceInfo, IID_SceneServiceInfo},
    {"", false, CLSID_RemoteConnectionManager, IID_RemoteConnectionManager},
    {"CreateQueryFilter", false, tabulon::CLSID_QueryFilter, IID_IQueryFilter},
    {"CreateLayerDescriptionObject", false, carto::CLSID_LayerDescription, IID_ILayerDescription},
    {"", false, formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory},
    {"", false, CLSID_StyleGallery, IID_StyleGallery},
    {"", false, formix::CLSID_Polygon, IID_ISegmentCollection},
    {"", false, CLSID_CIMSerializer, IID_ICIMSerializer},
    {"", false, CLSID_WebMapConverterHelper3, IID_WebMapConverterHelper3},
    {"", false, CLSID_CIMDefinitionArray, IID_CIMDefinitionArray},
    {"", true, CLSID_CIMBinaryReferenceArray, IID_CIMBinaryReferenceArray},
    {"", true, CLSID_CIMMapDocument, IID_ICIMMapDocument},
    {"CreateJSONWriter", false, CLSID_JSONWriter, IID_IJSONWriter},
    {"", false, formix::CLSID_SpatialReferenceEnvironment, IID_ISpatialReferenceFactory2},
    {"CreateCIMMapDefinition", false, CLSID_CIMMap, IID_ICIMMapDefinition},
    {"", false, formix::CLSID_Point, IID_IPoint},
    {"", false, CLSID_CIMValueRange, IID_ICIMValueRange},
    {"", false, CLSID_LayerTableDefinition, IID_LayerTableDefinition},
    {"CreateCIMSymbolReference", false, CLSID_CIMSymbolReference, IID_ICIMSymbolReference},
    {"CreateFIDSet", false, tabulon::CLSID_FIDSet, IID_IFIDSet},
    {"TryCreateArrayOfCIMFieldDescription", true, CLSID_ArrayOfCIMFieldDescription, IID_IArrayOfCIMFieldDescription},
    {"", true, CLSID_CIMSerializer, IID_ICIMSerializer},
    {"TryCreateLongArray", true, CLSID_LongArray, IID_ILongArray},
    {"", false, CLSID_IdSet, IID_IdSet},
    {"CreateSpatialReferenceFactory", false, formix::CLSID_SpatialReferenceEnvironment, formix::IID_SpatialReferenceFromWkid},
    {"", true, CLSID_ThreeDObjectTest, IID_ThreeDObjectTest},
    {"", false, CLSID_ThreeDObjectTest, IID_ThreeDObjectTest},
    {"", false, CLSID_RuleConverter, IID_RuleConverter},
    {"", false, CLSID_CIMMultipartColorRamp, IID_ICIMMultipartColorRamp},
    {"CreateArrayOfCIMSymbolLayer", false, CLSID_ArrayOfCIMSymbolLayer, IID_IArrayOfCIMSymbolLayer},
    {"", true, CLSID_CIMJSONTranslator, IID_ICIMJSONTranslator},
    {"", false, CLSID_JSONObject, IID_IJSONObjectInt64},
    {"", false, CLSID_MetadataThumbnailReader, IID_MetadataThumbnailReader},
    {"CreateJSONLayerHelper", false, CLSID_JSONLayerHelper, IID_JSONLayerHelper},
    {"", false, KRG::CLSID_ExportEMF, IID_ExportEMF},
    {"", false, CLSID_ClassicSimpleLineSymbol, IID_ClassicSimpleLineSymbol},
    {"", false, carto::CLSID_SimpleFillSymbol, IID_ISimpleFillSymbol},
    {"", false, CLSID_ClassicSimpleMarkerSymbol, IID_ClassicSimpleMarkerSymbol},
    {"", false, CLSID_ClassicPictureMarkerSymbol, IID_ClassicPictureMarkerSymbol},
    {"", false, carto::CLSID_SimpleFillSymbol, IID_IFillSymbol},
    {"", false, CLSID_DrawingSymbolHelper, IID_DrawingSymbolHelper},
    {"", false, carto::CLSID_RgbColor, IID_IRgbColor},
    {"", false, carto::CLSID_MapDescription, IID_IMapDescription},
    {"", false, carto::CLSID_LayerDescription, IID_ILayerDescription},
    {"", false, CLSID_XMLElementReader, IID_IXMLElementReader},
    {"CreateRequestStatisticsSource", false, CLSID_RequestStatistics, IID_IRequestStatistics},
    {"", false, CLSID_OperationsHelper, IID_OperationsHelper},
    {"", false, CLSID_JoinTableFactory, IID_JoinTableFactory},
    {"", false, CLSID_RelationshipFactory, IID_RelationshipFactory},
    {"", false, CLSID_DrawingHelper, IID_DrawingHelper},
    {"", true, CLSID_ColorObject, IID_ColorObject},
    {"", false, KRG::CLSID_ExportGIF, IID_IKRGExportGIF},
    {"", false, KRG::CLSID_ExportTIFF, IID_IKRGExportTIFF},
    {"", false, carto::CLSID_StandaloneTableDescription, IID_IStandaloneTableDescription},
    {"", false, CLSID_ServiceDefinitionHelper, IID_ServiceDefinitionHelper},
    {"", false, CLSID_LabelClassArray, IID_LabelClassArray},
    {"", false, CLSID_JSONObject, IID_IJSONObjectEx},
    {"", false, CLSID_MemoryBlobStream, IID_IByteStream},
    {"", false, CLSID_LegendPatchDescription, IID_LegendPatchDescription},
    {"", false, carto::CLSID_ImageType, IID_IImageType},
    {"", false, CLSID_CIMJSONTranslator, IID_ICIMJSONTranslator},
    {"", false, carto::CLSID_QueryResultOptionsAlias, carto::IID_QueryResultOptionsAlias},
    {"", true, CLSID_ArrayOfCIMLayerRange, IID_IArrayOfCIMLayerRange},
    {"CreatePoint", false, formix::CLSID_Point, IID_IPoint},
    {"CreateUID", false, CLSID_UID, IID_IUID},
    {"CreatePngExportObject", false, KRG::CLSID_ExportPNG, IID_IKRGExport},
    {"CreateEmfExportObject", false, KRG::CLSID_ExportEMF, IID_IKRGExportEMF},
    {"CreateJpegExportObject", false, KRG::CLSID_ExportJPEG, IID_IKRGExportJPEG},
    {"CreateTiffExportObject", false, KRG::CLSID_ExportTIFF, IID_IKRGExportTIFF},
    {"CreateGifExportObject", false, KRG::CLSID_ExportGIF, IID_IKRGExportGIF},
    {"CreateXMLStream", false, CLSID_FileStream, IID_IFileStream},
    {"CreateXMLReader", false, CLSID_XMLElementReader, IID_IXMLElementReader},
    {"CreateXMLSerializer", false, CLSID_XMLSerializer, IID_IXMLSerializer},
    {"CreateTimeReferenceFactory", false, CLSID_TimeZoneInfo, IID_ITimeZoneFactory},
    {"CreateTimeInstantValue", false, CLSID_TimeInstant, IID_ITimeValue},
    {"CreateFeatureTableDescription", false, CLSID_CIMFeatureTable, IID_ICIMDisplayTableDefinition},
    {"CreateLabelClassList", false, CLSID_ArrayOfCIMLabelClass, IID_IArrayOfCIMLabelClass},
    {"CreateLinkEntryList", false, CLSID_ArrayOfCIMLinkEntry, IID_IArrayOfCIMLinkEntry},
    {"CreateTimeDuration", false, CLSID_TimeDurationObject, IID_ITimeDuration},
    {"CreateField", false, tabulon::CLSID_Field, IID_IFieldEdit},
    {"CreateFields", false, tabulon::CLSID_Fields, IID_IFieldsEdit},
    {"CreateGeometryDefinition", false, tabulon::CLSID_GeometryDef, IID_IGeometryDefEdit},
    {"CreateCIMFeatureTable", false, CLSID_CIMFeatureTable, IID_ICIMDisplayTableDefinition},
    {"CreateSQLQueryDataConnection", false, CLSID_CIMSqlQueryDataConnection, IID_ICIMSqlQueryDataConnection},
    {"CreateRelationshipFactory", false, tabulon::CLSID_MemoryRelationshipClassFactory, IID_IMemoryRelationshipClassFactory},
    {"CreateJoinFactory", false, tabulon::CLSID_RelQueryTableFactory, IID_IRelQueryTableFactory},
    {"CreateCIMMapDocument", true, CLSID_CIMMapDocument, IID_ICIMMapDocument},
    {"CreatePolygon", false, formix::CLSID_Polygon, IID_IPointCollection},
    {"CreateFieldChecker", false, tabulon::CLSID_FieldChecker, IID_IFieldChecker},
    {"CreateChartFillSymbolProperties", false, CLSID_CIMChartFillSymbol, IID_ICIMChartFillSymbol},
    {"CreateCIMLayerFactory", false, CLSID_CIMLayerFactory, IID_ICIMLayerFactory},
    {"CreateRemoteConnectionManager", false, CLSID_RemoteConnectionManager, IID_IRemoteConnectionManager},
};
}  // namespace

// Gives access to the table, which is local to this source, and writes its number of rows to
// *count. The count comes from the array itself, so it follows when rows are added or removed.
// `count` is written without a check and must not be null.
const TypedCreatorInfo* TypedCreatorTable(size_t* count) {
  *count = std::size(kCreators);
  // The table has no terminating row, unlike ClassTable, and the array's length is lost in the
  // returned pointer, so a loop over it has to stop at *count. The rows have static storage: the
  // pointer stays valid while the module is loaded and is not to be freed.
  return kCreators;
}

}  // namespace ovra
