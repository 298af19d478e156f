// Raster functions of rendering rules: the function a rule's function template text names (read by
// ICIMSerializer::ReadFunctionTemplate), the arguments handed to it, and its web JSON.
#pragma once

#include <ole/reserved.h>
#include <ole/oleauto.h>

#include <Qzbase/IJSONObject.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Slot numbers below count IUnknown's three methods.

// A raster function: its name and its arguments.
struct IRasterFunction : IUnknown {
  // 3: the function's name; S_FALSE and empty for a function made empty by class id.
  virtual HRESULT get_Name(BSTR* name) = 0;
  // 4: the arguments as a JSON object text: the template's, with the handed ones applied over them.
  virtual HRESULT get_Arguments(BSTR* json) = 0;

 protected:
  ~IRasterFunction() = default;
};
OLE_DECLARE_IID(IRasterFunction, "{C395D08B-7FC8-4A61-AC3F-C114D690BE52}");

// The arguments a caller hands to a raster function; slots 3 to 6 answer E_NOTIMPL.
struct IRasterFunctionArguments : ole::ReservedSlots<6> {
  // 7: a JSON object text of argument names and values. A handed value replaces the template's value
  // of the same name in its place; names the template lacks follow its own, in the order handed. A
  // later call replaces the earlier handed set; null or empty hands none. E_INVALIDARG (nothing
  // changes) for a text that is no JSON object.
  virtual HRESULT PutArguments(const wchar_t* json) = 0;

 protected:
  ~IRasterFunctionArguments() = default;
};
OLE_DECLARE_IID(IRasterFunctionArguments, "{BF661E16-879D-4B7E-8A05-96E2476EEF17}");

// The web JSON of a raster function; slots 3 to 15 answer E_NOTIMPL.
struct IRasterFunctionJSONWriter : ole::ReservedSlots<15> {
  // 16: a new JSON object {"rasterFunction": name, "rasterFunctionArguments": {...}} of `function`
  // (an IRasterFunction), with "variableName" when `variableName` is not empty. E_POINTER without
  // `json`; E_INVALIDARG for no raster function or one without a name.
  virtual HRESULT WriteFunction(IUnknown* function, const wchar_t* variableName, IJSONObject** json) = 0;

 protected:
  ~IRasterFunctionJSONWriter() = default;
};
OLE_DECLARE_IID(IRasterFunctionJSONWriter, "{1DB808E0-A7DD-4001-A509-3A1681EFF7FF}");

inline constexpr CLSID CLSID_RasterFunctionJSONWriter = OLE_GUID("{B54D5E59-E188-4269-9CC8-CF1A2CB002C4}");
// Own id: the function object (IRasterFunction, IRasterFunctionArguments); made empty by class id.
inline constexpr CLSID CLSID_RasterFunction = OLE_GUID("{6E1B7C42-9A35-4F08-B2D7-3C84E5A901F6}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
