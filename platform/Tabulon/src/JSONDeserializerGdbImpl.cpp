#include "Tabulon/JSONDeserializerGdbImpl.h"

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Variant.h>
#include <Formix/ErrorReport.h>
#include <Formix/GeometryTypes.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/JSONHandlerHelpersGDB.h"

namespace JSONDeserializerGdbImpl {
namespace {

struct Policy {
  LONG code;
  const wchar_t* name;
};
// The order of entries matters in both tables: PolicyName uses the last one for an unknown code.
// That is ovraMPTDefaultValue here and ovraSPTGeometryRatio for splits.
constexpr Policy kMergePolicies[] = {{tabulon::kMergeSumValues, L"ovraMPTSumValues"},
                                     {tabulon::kMergeGeometryWeighted, L"ovraMPTAreaWeighted"},
                                     {tabulon::kMergeDefaultValue, L"ovraMPTDefaultValue"}};
constexpr Policy kSplitPolicies[] = {{tabulon::kSplitDefaultValue, L"ovraSPTDefaultValue"},
                                     {tabulon::kSplitDuplicate, L"ovraSPTDuplicate"},
                                     {tabulon::kSplitGeometryRatio, L"ovraSPTGeometryRatio"}};

template <size_t N>
const wchar_t* PolicyName(const Policy (&policies)[N], LONG code) {
  for (const Policy& p : policies) {
    if (p.code == code) return p.name;
  }
  return policies[N - 1].name;
}

// The reverse of PolicyName, except that the caller picks the fallback. Names must match exactly,
// including case.
template <size_t N>
LONG PolicyCode(const Policy (&policies)[N], const std::wstring& name, LONG fallback) {
  for (const Policy& p : policies) {
    if (name == p.name) return p.code;
  }
  return fallback;
}

// Reports the message and returns the failure code, so callers can return it directly or store it
// as their result.
HRESULT Bad(const std::wstring& message) { return formix::ReportError(E_INVALIDARG, IID_IFields, message, L"Tabulon"); }

// The found flag decides, not the text: a member that is present but empty stays empty and does
// not become the fallback.
std::wstring GetText(IJSONObject* json, const wchar_t* key, const std::wstring& fallback = L"") {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetString(BString(key), &value, &found);
  return found ? value.str() : fallback;
}

// Keeps an explicit false apart from a missing member, which matters where the fallback is true.
bool GetFlag(IJSONObject* json, const wchar_t* key, bool fallback) {
  VARIANT_BOOL value = VARIANT_FALSE, found = VARIANT_FALSE;
  json->GetBoolean(BString(key), &value, &found);
  return found ? value != VARIANT_FALSE : fallback;
}

// Gives a null pointer when the object cannot be created, so callers test the pointer and not a
// result code.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, 23, ole::iid_of<I>(), p.OutVoid());
  return p;
}

}  // namespace

// The -1 lifts the limit on coded values, so the whole list is written.
HRESULT QueryJSONDomain(IDomain* domain, IJSONObject* json, const wchar_t* prefix) { return QueryJSONDomain2(domain, -1, json, prefix); }

// Each step runs only while the earlier ones succeeded, so the first failure is returned and the
// object may be left partly filled.
HRESULT QueryJSONDomain2(IDomain* domain, LONG maxCodes, IJSONObject* json, const wchar_t* prefix) {
  if (!domain || !json) return E_POINTER;
  BString name, description;
  LONG type = 0, merge = 0, split = 0;
  domain->get_Name(&name);
  domain->get_Description(&description);
  domain->get_Type(&type);
  domain->get_MergePolicy(&merge);
  domain->get_SplitPolicy(&split);
  // The interfaces a domain supports tell its kind. One without coded values is written as a
  // range, with bounds only if it also supports IRangeDomain.
  ComPtr<ICodedValueDomain> coded = ComPtr<IDomain>(domain).As<ICodedValueDomain>();
  ComPtr<IRangeDomain> range = ComPtr<IDomain>(domain).As<IRangeDomain>();
  HRESULT hr = json->AddString(BString(L"type"), BString(coded ? L"codedValue" : L"range"));
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"name"), BString((prefix ? prefix : L"") + name.str()));
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"description"), description);
  if (SUCCEEDED(hr) && coded) {
    ComPtr<IJSONArray> codes;
    hr = json->CreateMemberArray(BString(L"codedValues"), &codes);
    LONG count = 0;
    coded->get_CodeCount(&count);
    // With ten codes, a limit of 3 writes the first three, 0 writes an empty array and -1 writes
    // all ten. The shortened list carries no mark.
    if (maxCodes >= 0 && count > maxCodes) count = maxCodes;
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
      BString codeName;
      Variant value;
      coded->get_CodeName(i, &codeName);
      coded->get_CodeValue(i, &value);
      ComPtr<IJSONObject> entry;
      hr = codes->CreateObject(&entry);
      if (SUCCEEDED(hr)) hr = entry->AddString(BString(L"name"), codeName);
      if (SUCCEEDED(hr)) hr = entry->AddVariant(BString(L"code"), value);
    }
  } else if (SUCCEEDED(hr) && range) {
    ComPtr<IJSONArray> bounds;
    hr = json->CreateMemberArray(BString(L"range"), &bounds);
    Variant lo, hi;
    range->get_MinValue(&lo);
    range->get_MaxValue(&hi);
    if (SUCCEEDED(hr)) hr = bounds->AddVariant(lo);
    if (SUCCEEDED(hr)) hr = bounds->AddVariant(hi);
  }
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"mergePolicy"), BString(PolicyName(kMergePolicies, merge)));
  if (SUCCEEDED(hr)) hr = json->AddString(BString(L"splitPolicy"), BString(PolicyName(kSplitPolicies, split)));
  return hr;
}

// On success the caller owns the returned reference. The field type comes from the caller because
// it is not read from the domain's JSON.
HRESULT ToDomain(IJSONObject* json, LONG fieldType, IDomain** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  std::wstring type = GetText(json, L"type"), name = GetText(json, L"name");
  bool coded = type == L"codedValue";
  // Settled before anything is created, as the type selects both the class and the member that
  // holds the values.
  if (!coded && type != L"range") return Bad(L"The domain \"" + name + L"\" has the unknown type \"" + type + L"\".");
  ComPtr<IDomain> domain = Create<IDomain>(coded ? tabulon::CLSID_CodedValueDomain : tabulon::CLSID_RangeDomain);
  if (!domain) return E_OUTOFMEMORY;
  HRESULT hr = domain->put_FieldType(fieldType);
  if (SUCCEEDED(hr)) hr = domain->put_Name(BString(name));
  if (SUCCEEDED(hr)) hr = domain->put_Description(BString(GetText(json, L"description")));
  // A missing or unknown policy name is no error; both policies then become the default value
  // policy.
  if (SUCCEEDED(hr)) hr = domain->put_MergePolicy(PolicyCode(kMergePolicies, GetText(json, L"mergePolicy"), tabulon::kMergeDefaultValue));
  if (SUCCEEDED(hr)) hr = domain->put_SplitPolicy(PolicyCode(kSplitPolicies, GetText(json, L"splitPolicy"), tabulon::kSplitDefaultValue));
  ComPtr<IJSONArray> values;
  VARIANT_BOOL found = VARIANT_FALSE;
  json->GetArray(BString(coded ? L"codedValues" : L"range"), &values, &found);
  LONG count = 0;
  // Without the array the count stays 0. A coded domain is then simply empty, while a range is
  // refused below for lacking two bounds.
  if (values) values->GetCount(&count);
  if (SUCCEEDED(hr) && coded) {
    auto codes = domain.As<ICodedValueDomain>();
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
      ComPtr<IJSONObject> entry;
      values->GetObject(i, &entry, &found);
      Variant code;
      if (entry) entry->GetValue(BString(L"code"), &code, &found);
      // An entry that is no object turns into a failure here, which ends the loop and skips the
      // remaining codes.
      hr = entry ? codes->AddCode(code, BString(GetText(entry, L"name"))) : Bad(L"A coded value of \"" + name + L"\" is no object.");
    }
  } else if (SUCCEEDED(hr)) {
    // Must come before the bounds are read, as it also catches a missing array, whose pointer is
    // null.
    if (count != 2) return Bad(L"The range of \"" + name + L"\" needs two bounds.");
    Variant lo, hi;
    values->GetValue(0, &lo, &found);
    values->GetValue(1, &hi, &found);
    auto bounds = domain.As<IRangeDomain>();
    hr = bounds->put_MinValue(lo);
    if (SUCCEEDED(hr)) hr = bounds->put_MaxValue(hi);
  }
  // The unfinished domain is released on return, and the caller's pointer is still null.
  if (FAILED(hr)) return hr;
  *out = domain.Detach();
  return S_OK;
}

HRESULT ToFields(IJSONArray* json, IFields** out) {
  if (!json || !out) return E_POINTER;
  *out = nullptr;
  auto fields = Create<IFieldsEdit>(tabulon::CLSID_Fields);
  if (!fields) return E_OUTOFMEMORY;
  LONG count = 0;
  json->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> item;
    VARIANT_BOOL found = VARIANT_FALSE;
    json->GetObject(i, &item, &found);
    if (!item) return Bad(L"Field " + std::to_wstring(i) + L" is no object.");
    std::wstring name = GetText(item, L"name"), typeName = GetText(item, L"type");
    if (name.empty()) return Bad(L"Field " + std::to_wstring(i) + L" has no name.");
    LONG type = -1;
    // Compares the text with the name of each known type, so exactly the names FieldsTypeToString
    // gives are accepted. Type stays -1 if none match.
    for (LONG t = tabulon::kFieldSmallInteger; t <= tabulon::kFieldTimestampOffset; ++t) {
      if (typeName == JSONHandlerHelpersGDB::FieldsTypeToString(t)) type = t;
    }
    if (type < 0) return Bad(L"The field \"" + name + L"\" has the unknown type \"" + typeName + L"\".");
    auto field = Create<IFieldEdit>(tabulon::CLSID_Field);
    if (!field) return E_OUTOFMEMORY;
    LONG length = 0;
    item->GetLong(BString(L"length"), &length, &found);
    field->put_Name(BString(name));
    // Only name and type are required. A missing alias becomes the name, and missing flags make
    // the field editable and nullable.
    field->put_AliasName(BString(GetText(item, L"alias", name)));
    field->put_Type(type);
    // A missing, zero or negative length is not passed on, so the field keeps the length it has.
    if (length > 0) field->put_Length(length);
    field->put_Editable(GetFlag(item, L"editable", true) ? VARIANT_TRUE : VARIANT_FALSE);
    field->put_IsNullable(GetFlag(item, L"nullable", true) ? VARIANT_TRUE : VARIANT_FALSE);
    ComPtr<IJSONObject> domainJson;
    item->GetChild(BString(L"domain"), &domainJson, &found);
    if (domainJson) {
      ComPtr<IDomain> domain;
      HRESULT hr = ToDomain(domainJson, type, &domain);
      // One bad domain fails the whole collection; the fields added so far are released with it.
      if (FAILED(hr)) return hr;
      field->putref_Domain(domain);
    }
    HRESULT hr = fields->AddField(field.As<IField>());
    if (FAILED(hr)) return hr;
  }
  // Takes a reference for the caller, which keeps the collection alive when the local pointer lets
  // go.
  return fields->QueryInterface(IID_IFields, reinterpret_cast<void**>(out));
}

LONG ToGeometryType(const wchar_t* name) {
  static const wchar_t* const names[] = {L"ovraGeometryPoint", L"ovraGeometryMultipoint", L"ovraGeometryPolyline",
                                         L"ovraGeometryPolygon", L"ovraGeometryEnvelope"};
  std::wstring n = name ? name : L"";
  // The table starts at point, so the position is added to that code: polyline, at position 2,
  // gives kGeometryPoint + 2. The order must therefore follow the codes. Unknown or null names
  // give the null type.
  for (LONG i = 0; i < 5; ++i) {
    if (n == names[i]) return i + formix::kGeometryPoint;
  }
  return formix::kGeometryNull;
}

// Splits at the first colon only: " path : a:b " gives the member "path" and the value "a:b".
// Without a colon both come back empty and the result is false.
bool ExtractMemberValue(const wchar_t* item, std::wstring& member, std::wstring& value) {
  member.clear();
  value.clear();
  const std::wstring text = item ? item : L"";
  const size_t colon = text.find(L':');
  if (colon == std::wstring::npos) return false;
  auto trim = [](const std::wstring& s) {
    const size_t first = s.find_first_not_of(L" \t\r\n");
    // Text of nothing but blanks ends here, as substr would throw if given npos as its start.
    if (first == std::wstring::npos) return std::wstring();
    return s.substr(first, s.find_last_not_of(L" \t\r\n") - first + 1);
  };
  member = trim(text.substr(0, colon));
  value = trim(text.substr(colon + 1));
  return true;
}

}  // namespace JSONDeserializerGdbImpl
