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

#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/RequestDescriptions.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>
#include <Mervel/CIMJSONTranslator.h>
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

#define OVRA_VALUE_CREATOR(Name, Interface, clsidText) \
  inline ComPtr<Interface> Name() { return CreateAs<Interface>(OLE_GUID(clsidText)); }
#define OVRA_HRESULT_CREATOR(Name, Interface, clsidText) \
  inline HRESULT Name(ComPtr<Interface>& target) { return TryCreateAs<Interface>(target, OLE_GUID(clsidText)); }

// Generic members: the caller gives the class id.
inline ComPtr<IStream> CreateAsStream(REFCLSID clsid) { return CreateAs<IStream>(clsid); }
inline HRESULT TryCreateAsStream(ComPtr<IStream>& target, REFCLSID clsid) { return TryCreateAs<IStream>(target, clsid); }
inline ComPtr<IPropertySet> CreateAsPropertySet(REFCLSID clsid) { return CreateAs<IPropertySet>(clsid); }
inline HRESULT TryCreateAsPropertySet(ComPtr<IPropertySet>& target, REFCLSID clsid) { return TryCreateAs<IPropertySet>(target, clsid); }

inline HRESULT CopyPropertySet(IUnknown* source, IPropertySet** copy) { return CopyAs<IPropertySet>(source, copy); }

// Value objects of the foundation library.
OVRA_VALUE_CREATOR(CreateJSONObject, IJSONObject, "{DB25E387-8D9F-4D79-B1DF-8F65694465F0}")
OVRA_HRESULT_CREATOR(TryCreateJSONObject, IJSONObject, "{DB25E387-8D9F-4D79-B1DF-8F65694465F0}")
OVRA_VALUE_CREATOR(CreateJSONObjectEx, IJSONObjectEx, "{DB25E387-8D9F-4D79-B1DF-8F65694465F0}")
OVRA_VALUE_CREATOR(CreateJSONArray, IJSONArray, "{7F763998-814E-45BD-9EBD-28CDA2A10FC6}")
OVRA_HRESULT_CREATOR(TryCreateJSONArray, IJSONArray, "{7F763998-814E-45BD-9EBD-28CDA2A10FC6}")
OVRA_VALUE_CREATOR(CreateJSONReader, IJSONReader, "{B4578901-05DE-4BDA-AAEB-849EC52102B1}")
OVRA_VALUE_CREATOR(CreateJSONWriter, IJSONWriter, "{BEC303DC-37AE-4EB3-92F5-397E5B6E7509}")
OVRA_VALUE_CREATOR(CreateMemoryBlobStream, IMemoryBlobStream, "{BC929960-E736-11D0-9A93-080009EC734B}")
OVRA_VALUE_CREATOR(CreateByteStream, IByteStream, "{BC929960-E736-11D0-9A93-080009EC734B}")
OVRA_VALUE_CREATOR(CreateFileStream, IFileStream, "{381D1AA1-C06F-11D2-9F82-00C04F8ED211}")
OVRA_VALUE_CREATOR(CreateStringArray, IStringArray, "{A7F92065-36CE-47B6-A463-4763DA947CC2}")
OVRA_HRESULT_CREATOR(TryCreateStringArray, IStringArray, "{A7F92065-36CE-47B6-A463-4763DA947CC2}")
OVRA_VALUE_CREATOR(CreateLongArray, ILongArray, "{98BFB808-E91F-11D2-9F81-00C04F8ECE27}")
OVRA_HRESULT_CREATOR(TryCreateLongArray, ILongArray, "{98BFB808-E91F-11D2-9F81-00C04F8ECE27}")
OVRA_VALUE_CREATOR(CreateArray, IArray, "{8F2B6061-AB00-11D2-87F4-0000F8751720}")
OVRA_HRESULT_CREATOR(TryCreateArray, IArray, "{8F2B6061-AB00-11D2-87F4-0000F8751720}")

// Time objects. The time-zone information object resolves zones by name
// (ITimeZoneFactory) and is itself the zone "UTC" (ITimeZoneInfo).
OVRA_VALUE_CREATOR(CreateTimeZoneInfo, ITimeZoneFactory, "{C559680F-9FAE-4967-938A-33548BC5EBA0}")
OVRA_VALUE_CREATOR(CreateTimeReference, ITimeReference, "{EFB2E7DB-78F4-4E24-B01F-4F9C7AB800C5}")
OVRA_HRESULT_CREATOR(TryCreateTimeReference, ITimeReference, "{EFB2E7DB-78F4-4E24-B01F-4F9C7AB800C5}")
OVRA_VALUE_CREATOR(CreateTime, ITime, "{E1721810-8210-45B1-8590-FC4C911FBA20}")
OVRA_VALUE_CREATOR(CreateTimeInstant, ITimeInstant, "{06BD7287-0785-4294-BD72-F2933B7FD00D}")
OVRA_VALUE_CREATOR(CreateTimeValue, ITimeExtent, "{5DC783DE-283A-4963-AB53-25A05C5D76CC}")

// Classic colours and fill symbols, and the query text checker.
OVRA_VALUE_CREATOR(CreateColor, IColor, "{7EE9C496-D123-11D0-8383-080009B996CC}")
OVRA_HRESULT_CREATOR(TryCreateColor, IColor, "{7EE9C496-D123-11D0-8383-080009B996CC}")
OVRA_VALUE_CREATOR(CreateRgbColor, IRgbColor, "{7EE9C496-D123-11D0-8383-080009B996CC}")
inline HRESULT CopyColor(IUnknown* source, IColor** copy) { return CopyAs<IColor>(source, copy); }
OVRA_VALUE_CREATOR(CreateSimpleFillSymbol, ISimpleFillSymbol, "{7914E603-C892-11D0-8BB6-080009EE4E41}")
OVRA_VALUE_CREATOR(CreateFillSymbol, IFillSymbol, "{7914E603-C892-11D0-8BB6-080009EE4E41}")
OVRA_VALUE_CREATOR(CreateExpressionValidator, ISQLCheck, "{7A236D41-AE55-462F-8D50-C1411DF68E5F}")

// Query filters, service description and request description objects.
OVRA_VALUE_CREATOR(CreateQueryFilter, IQueryFilter, "{FDFEBD95-ED75-11D0-9A95-080009EC734B}")
OVRA_VALUE_CREATOR(CreateLayerDescriptionObject, ILayerDescription, "{5D9E564D-930C-4179-B108-4CEA9B4ACF01}")

// The project document and CIM objects.
OVRA_VALUE_CREATOR(CreateProjectDocument, IProjectDocument, "{16CBC455-B56B-4307-A90B-A1B1F96E079A}")
OVRA_VALUE_CREATOR(CreateCIMMapDefinition, ICIMMapDefinition, "{BE25BF13-C577-4247-86EC-2341E78A11C1}")
OVRA_VALUE_CREATOR(CreateCIMSymbolReference, ICIMSymbolReference, "{355648E7-1541-4A12-A450-6CEABC5E75F1}")
OVRA_VALUE_CREATOR(CreateCIMDataConnection, ICIMDataConnection, "{BAC6BA1A-E577-4A51-8AB4-359CE373990C}")
OVRA_VALUE_CREATOR(CreateCIMPolygonSymbol, ICIMPolygonSymbol, "{73D1F01A-32E3-43C9-9C45-CB4827ABF997}")
OVRA_VALUE_CREATOR(CreateCIMVectorMarker, ICIMVectorMarker, "{9480EC5D-93EE-40B7-8C4E-261D0C3FB5ED}")
OVRA_VALUE_CREATOR(CreateObjectMarker3D, ICIMObjectMarker3D, "{5FC65322-A91E-4D6F-957A-03EA60A541CA}")
OVRA_VALUE_CREATOR(CreateMultipartColorRamp, ICIMMultipartColorRamp, "{849A5778-3CC8-42D3-B2DD-43437B530614}")
OVRA_VALUE_CREATOR(CreateArrayOfCIMSymbolLayer, IArrayOfCIMSymbolLayer, "{2287EDFA-7FEC-4686-A6AB-74D2EDB26DA9}")
OVRA_VALUE_CREATOR(CreateArrayOfCIMFieldDescription, IArrayOfCIMFieldDescription, "{E6BC4354-A44D-47DA-B3F1-340BA6B5E23D}")
OVRA_HRESULT_CREATOR(TryCreateArrayOfCIMFieldDescription, IArrayOfCIMFieldDescription, "{E6BC4354-A44D-47DA-B3F1-340BA6B5E23D}")
OVRA_HRESULT_CREATOR(TryCreateArrayOfCIMLayerRange, IArrayOfCIMLayerRange, "{E1B5A39B-978D-4C05-BD1A-367C9635763C}")
OVRA_VALUE_CREATOR(CreateArrayOfCIMColor, IArrayOfCIMColor, "{562CBDDC-921F-46B7-80B8-A6A7B8AE2F23}")
OVRA_VALUE_CREATOR(CreateCIMSerializer, ICIMSerializer, "{4FE5C28E-35E6-403F-8431-E16B1F99AE4E}")
OVRA_VALUE_CREATOR(CreateCIMJSONTranslator, ICIMJSONTranslator, "{CFF64D08-4DF4-433C-809F-6F653DE2331C}")
OVRA_HRESULT_CREATOR(CreateVersionTranslator, ICIMJSONTranslator, "{CFF64D08-4DF4-433C-809F-6F653DE2331C}")

}  // namespace ovra
