// The dictionary service: opens the dictionary of a dictionary style (the "dictionary"
// member of a style file, see README.md), whose key evaluator turns a feature's values
// into symbol keys by the dictionary's rules. Reached through the library's exported
// "GetService" (found with dlsym in the loaded library).
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IDictionaryKeyEvaluator : IUnknown {
  // Sets (replaces) a named value; the value is read as text. E_INVALIDARG for an empty
  // name or a value with no text form.
  virtual HRESULT SetValue(BSTR name, VARIANT value) = 0;
  // The keys of the first rule whose conditions all hold (a one-dimensional SAFEARRAY of
  // BSTR, empty when no rule holds).
  virtual HRESULT GetSymbolKeys(SAFEARRAY** keys) = 0;

 protected:
  ~IDictionaryKeyEvaluator() = default;
};
OLE_DECLARE_IID(IDictionaryKeyEvaluator, "{5B0C7E1D-3A64-4F2B-9D18-6E47A2C05B93}");

struct IDictionary : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_RuleCount(LONG* count) = 0;
  // The name lists: one-dimensional SAFEARRAYs of BSTR, in the dictionary's order.
  virtual HRESULT get_AttributeNames(SAFEARRAY** names) = 0;
  virtual HRESULT get_TextFieldNames(SAFEARRAY** names) = 0;
  virtual HRESULT CreateKeyEvaluator(IDictionaryKeyEvaluator** evaluator) = 0;
  // The symbol text of a style item by name (its CIM JSON); S_FALSE and empty for none.
  virtual HRESULT GetSymbolText(BSTR name, BSTR* text) = 0;
  virtual HRESULT get_ConfigurationNames(SAFEARRAY** names) = 0;
  virtual HRESULT get_SymbolNames(SAFEARRAY** names) = 0;
  // A configuration property's value; S_FALSE and empty for none.
  virtual HRESULT GetConfigurationProperty(BSTR name, BSTR* value) = 0;

 protected:
  ~IDictionary() = default;
};
OLE_DECLARE_IID(IDictionary, "{8E2A5F03-71C9-4D6B-A0E4-2B9D35C7F186}");

struct IDictionaryService : IUnknown {
  virtual HRESULT get_OpenCount(LONG* count) = 0;
  virtual HRESULT IsOpen(BSTR location, VARIANT_BOOL* open) = 0;
  // Forgets the dictionary opened for a location (S_FALSE when none was).
  virtual HRESULT Forget(BSTR location) = 0;
  virtual HRESULT ForgetAll() = 0;
  // The dictionary of a style location: a style file path, or "file://" and a portal item's
  // folder (its style.json). Read once and kept until forgotten. E_INVALIDARG (with error
  // info) for a style without a well-formed "dictionary".
  virtual HRESULT OpenDictionary(BSTR location, IDictionary** dictionary) = 0;

 protected:
  ~IDictionaryService() = default;
};
OLE_DECLARE_IID(IDictionaryService, "{D1F7534C-2452-4ECB-A15E-3E0680D8F67D}");

extern "C" HRESULT GetService(REFIID iid, void** service);

namespace Pomxa {
inline constexpr unsigned long long kMaxDictionaryBytes = 16ull * 1024 * 1024;
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
