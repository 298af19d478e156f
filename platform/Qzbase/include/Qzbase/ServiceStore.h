// Service helpers of the service definition writers: the update-capabilities style flags
// of the registry, the scene layer store object and the vertical factor of a layer.
#pragma once

#include <string>
#include <vector>

#include <ole/oleauto.h>

struct IJSONObject;
struct IPropertySet;

namespace ServiceConstants {
// The option naming the capability list of a feature service.
inline constexpr const wchar_t* c_webCapabilities = L"webCapabilities";
}  // namespace ServiceConstants

namespace ServiceUtilities {

// A field of a scene layer store: name, field type text, alias.
struct sFieldDefinition {
  sFieldDefinition(std::wstring n, std::wstring t, std::wstring a)
      : name(std::move(n)), type(std::move(t)), alias(std::move(a)) {}
  std::wstring name;
  std::wstring type;
  std::wstring alias;
};

struct StoreExtent {
  double XMin = 0.0;
  double YMin = 0.0;
  double XMax = 0.0;
  double YMax = 0.0;
};

// Reads the value `name` of HKEY_LOCAL_MACHINE\SOFTWARE\OVRA\Server (then the same key of
// HKEY_CURRENT_USER): a DWORD other than 0, or the text "1" or "true" (any case), is set.
// A missing key or value, or any other value, is not set.
bool CheckRegistryFlag(const wchar_t* name);

// The store object of a scene layer: {"profile": "features", "extent": [xmin, ymin, xmax,
// ymax] (WGS 84), "fields": [{"name", "type", "alias"}...] in the given order}. The
// manifest, property set, JSON object and the two counts are accepted for the callers'
// form and not read. E_POINTER for a null out; E_FAIL when no JSON object can be made.
HRESULT CreateStoreJSON(IUnknown* manifest, IPropertySet* properties, IJSONObject* json, const StoreExtent& extent,
                        const std::vector<sFieldDefinition>& fields, LONG minimum, LONG maximum, IJSONObject** store);

// Metres per vertical unit of a layer over metres per linear unit of the map. Either
// value missing (0, negative or not finite) gives 1.
double CalculateZFactor(double verticalMetersPerUnit, double mapMetersPerUnit);

}  // namespace ServiceUtilities

// The GUID with braces into `buffer` (at least 39 characters, 40 advised); the count of
// characters written with the null, 0 when the buffer is null or too small.
INT OVRA_StringFromGUID2(REFGUID guid, wchar_t* buffer, INT count);
