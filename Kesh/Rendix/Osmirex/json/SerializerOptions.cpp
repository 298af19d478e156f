// The serializer's options: the caller's option set, the portal version and the option
// set for embedded CIM symbols with its version translator.
#include <cwctype>
#include <limits>

#include <Mervel/CIMJSONTranslator.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/JsonSerializationOptions.h"

namespace ovra {
namespace {

// A base-10 signed integer as strtol reads it (leading white space, an optional sign,
// digits up to the first other character; none gives 0). False when it does not fit in
// 32 bits.
bool ReadInteger(const wchar_t* begin, const wchar_t* end, LONG* value) {
  const wchar_t* p = begin;
  while (p < end && std::iswspace(*p)) ++p;
  bool negative = false;
  // Steps past either sign, but only a minus sets the flag.
  if (p < end && (*p == L'+' || *p == L'-')) negative = *p++ == L'-';
  long long number = 0;
  for (; p < end && *p >= L'0' && *p <= L'9'; ++p) {
    number = number * 10 + (*p - L'0');
    // Checked after each digit so that a long run of digits cannot overflow the 64-bit sum. The
    // bound is one above the maximum, 2147483648, because that number is still valid after a minus
    // sign.
    if (number > static_cast<long long>(std::numeric_limits<LONG>::max()) + 1) return false;
  }
  if (negative) number = -number;
  // The exact range test, made once the sign is applied: "2147483648" fails here while
  // "-2147483648" passes.
  if (number > std::numeric_limits<LONG>::max() || number < std::numeric_limits<LONG>::min()) return false;
  *value = static_cast<LONG>(number);
  return true;
}

}  // namespace

JSONSerializerRendix::~JSONSerializerRendix() {
  versionTranslator_ = nullptr;
  advancedSymbolOptions_ = nullptr;
  options_ = nullptr;
}

// Keeps a reference to the caller's set and copies two values out of it. A property that is
// missing or of another type leaves the earlier value of its member in place.
HRESULT JSONSerializerRendix::SetOptions(IPropertySet* options) {
  if (!options) return E_POINTER;
  options_ = ComPtr<IPropertySet>(options);
  Variant value;
  if (options->GetProperty(BString(L"TARGETCIMVERSION"), &value) == S_OK && value.vt == VT_BSTR)
    targetCimVersion_ = BString(value.bstrVal);
  Variant symbols;
  // Only the exact VARIANT_TRUE, which is -1, turns this on; a boolean holding 1 reads as false.
  if (options->GetProperty(BString(L"WriteCIMSybolsToWebmaps"), &symbols) == S_OK && symbols.vt == VT_BOOL)
    writeCimSymbols_ = symbols.boolVal == VARIANT_TRUE;
  return S_OK;
}

// Takes the text as major and minor around the first point: "10.9.1" gives 10 and 9, because
// reading the minor part stops at the second point. A text without a point is refused.
HRESULT JSONSerializerRendix::SetPortalVersion(BSTR version) {
  const UINT length = version ? SysStringLen(version) : 0;
  if (length == 0) return E_INVALIDARG;
  const wchar_t* end = version + length;
  const wchar_t* point = version;
  while (point < end && *point != L'.') ++point;
  if (point == end) return E_INVALIDARG;
  LONG major = 0, minor = 0;
  // Both parts are read into locals first, so a failure in the second leaves the stored version as
  // it was.
  if (!ReadInteger(version, point, &major) || !ReadInteger(point + 1, end, &minor)) return E_INVALIDARG;
  portalVersionMajor_ = major;
  portalVersionMinor_ = minor;
  return S_OK;
}

// On S_OK the caller owns one reference to `*options` and must release it. S_FALSE means that no
// option set is available.
HRESULT JSONSerializerRendix::GetAdvancedSymbolSerializationOptions(IJSONObject* json, IPropertySet** options) {
  if (!json || !options) return S_FALSE;
  // The set is built once and handed out again afterwards, so the options in force at the first
  // successful call decide what it contains.
  if (advancedSymbolOptions_) {
    *options = ComPtr<IPropertySet>(advancedSymbolOptions_).Detach();
    return S_OK;
  }
  ComPtr<IPropertySet> set;
  BString target;
  bool useDefault = true;
  if (options_) {
    Variant version;
    if (options_->GetProperty(BString(L"TARGETCIMVERSION"), &version) == S_OK && version.vt == VT_BSTR)
      target = BString(version.bstrVal);
    Variant supplied;
    if (options_->GetProperty(BString(L"ADVANCEDSYMBOLJSONSERIALIZATIONPROPERTY"), &supplied) == S_OK &&
        supplied.vt == VT_UNKNOWN) {
      if (supplied.punkVal) supplied.punkVal->QueryInterface(ole::iid_of<IPropertySet>(), set.OutVoid());
      // A supplied object that is null or no property set ends the call; it is not replaced by the
      // default set.
      if (!set) return S_FALSE;
      useDefault = false;
    }
  }
  if (useDefault) {
    // CreateJSONSerializationOptions reports failure by throwing an HRESULT, which is turned back
    // into a return code here.
    try {
      CreateJSONSerializationOptions(set.GetAddressOf());
    } catch (HRESULT hr) {
      return hr;
    }
    if (!set) return E_FAIL;
  }
  // Without a target version no translator is attached. The pointer is tested first because an
  // unset BString may give null.
  if (target.c_str() && *target.c_str()) {
    if (!versionTranslator_) versionTranslator_ = CreateAs<IUnknown>(CLSID_CIMJSONTranslator);
    if (ComPtr<ICIMJSONTranslator> translator = versionTranslator_.As<ICIMJSONTranslator>()) {
      translator->Prepare(0, -1, target, json);
      // When the caller supplied the set, `set` is that same object, so these two properties
      // appear in the caller's set as well.
      set->SetProperty(BString(L"Translator"), Variant(versionTranslator_.get()));
      set->SetProperty(BString(L"TARGETCIMVERSION"), Variant(target.c_str()));
    }
  }
  // The member takes its own reference first; Detach then passes the local one to the caller and
  // leaves `set` empty.
  advancedSymbolOptions_ = set;
  *options = set.Detach();
  return S_OK;
}

}  // namespace ovra
