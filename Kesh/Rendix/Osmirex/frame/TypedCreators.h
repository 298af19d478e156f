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
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>

#include <Carto/ClassicSymbols.h>
#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/QueryResult.h>
#include <Carto/RequestDescriptions.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>
#include <Mervel/CIMJSONTranslator.h>
#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>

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

// Query filters, service description and request description objects.
OVRA_VALUE_CREATOR(CreateQueryFilter, IQueryFilter, tabulon::CLSID_QueryFilter)
OVRA_VALUE_CREATOR(CreateLayerDescriptionObject, ILayerDescription, carto::CLSID_LayerDescription)
OVRA_VALUE_CREATOR(CreateQueryResult, IQueryResultSetter, carto::CLSID_QueryResult)

// The project document and CIM objects.
OVRA_VALUE_CREATOR(CreateProjectDocument, IProjectDocument, CLSID_ProjectDocument)
OVRA_VALUE_CREATOR(CreateCIMMapDefinition, ICIMMapDefinition, CLSID_CIMMap)
OVRA_VALUE_CREATOR(CreateCIMSymbolReference, ICIMSymbolReference, CLSID_CIMSymbolReference)
OVRA_VALUE_CREATOR(CreateCIMDataConnection, ICIMDataConnection, CLSID_CIMStandardDataConnection)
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

}  // namespace ovra
