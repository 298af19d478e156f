#include <Mervel/CIMJSONTranslator.h>

#include <string>

#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>

namespace Kesh {
namespace {

// A member of the objects of every array of one name, renamed from the build on.
struct Rename {
  LONG build;          // the first build that writes the new name
  const wchar_t* array;
  const wchar_t* before;
  const wchar_t* after;
};

constexpr Rename kRenames[] = {
    {30000, L"symbolLayers", L"enabled", L"enable"},
};

// Nested JSON deeper than this is left as it is: the CIM reader refuses it anyway.
constexpr int kMaxDepth = 64;

HRESULT RenameMember(IJSONObject* object, const Rename& rename) {
  BString before(rename.before), after(rename.after);
  VARIANT_BOOL has = VARIANT_FALSE;
  if (FAILED(object->HasMember(before, &has))) return E_FAIL;
  if (!has) return S_OK;
  VARIANT_BOOL newer = VARIANT_FALSE;
  if (FAILED(object->HasMember(after, &newer))) return E_FAIL;
  // A member already in the platform's form wins over the older one.
  if (!newer) {
    Variant value;
    VARIANT_BOOL found = VARIANT_FALSE;
    HRESULT hr = object->GetValue(before, &value, &found);
    if (FAILED(hr) || !found) return FAILED(hr) ? hr : E_FAIL;
    if (FAILED(hr = object->AddVariant(after, value))) return hr;
  }
  return object->RemoveProperty(before);
}

HRESULT Upgrade(IJSONObject* object, LONG sourceBuild, int depth);

HRESULT UpgradeValue(const VARIANT& value, const wchar_t* name, LONG sourceBuild, int depth) {
  if (value.vt != VT_UNKNOWN || !value.punkVal) return S_OK;
  ComPtr<IJSONObject> child;
  if (SUCCEEDED(child.QueryFrom(value.punkVal))) return Upgrade(child, sourceBuild, depth + 1);
  ComPtr<IJSONArray> array;
  if (FAILED(array.QueryFrom(value.punkVal))) return S_OK;
  LONG count = 0;
  if (FAILED(array->GetCount(&count))) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    Variant element;
    VARIANT_BOOL found = VARIANT_FALSE;
    if (FAILED(array->GetValue(i, &element, &found))) return E_FAIL;
    ComPtr<IJSONObject> item;
    if (element.vt == VT_UNKNOWN && element.punkVal && SUCCEEDED(item.QueryFrom(element.punkVal)))
      for (const Rename& rename : kRenames)
        if (rename.build > sourceBuild && name && std::wstring(name) == rename.array)
          if (HRESULT hr = RenameMember(item, rename); FAILED(hr)) return hr;
    if (HRESULT hr = UpgradeValue(element, nullptr, sourceBuild, depth + 1); FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT Upgrade(IJSONObject* object, LONG sourceBuild, int depth) {
  if (depth > kMaxDepth) return S_OK;
  LONG count = 0;
  if (FAILED(object->GetMemberCount(&count))) return E_FAIL;
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    if (FAILED(object->GetMemberAt(i, name.Out(), &value))) return E_FAIL;
    if (HRESULT hr = UpgradeValue(value, name.c_str(), sourceBuild, depth); FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

class CIMJSONTranslator : public QzObject<ICIMJSONTranslator> {
 public:
  HRESULT Prepare(LONG, LONG, BSTR targetVersion, IJSONObject*) override {
    if (!targetVersion || !*targetVersion) return E_INVALIDARG;
    version_ = BString(targetVersion);
    sourceBuild_ = 0;
    return S_OK;
  }
  HRESULT get_TargetVersion(BSTR* version) override {
    if (!version) return E_POINTER;
    if (sourceBuild_ > 0) return BString().CopyTo(version);
    return version_.CopyTo(version);
  }
  HRESULT Translate(IJSONObject* json) override {
    if (!json) return E_POINTER;
    if (version_.IsEmpty()) return E_UNEXPECTED;
    if (sourceBuild_ > 0) return Upgrade(json, sourceBuild_, 0);
    BString name(L"version");
    return json->AddString(name, version_);
  }
  HRESULT PrepareSource(BSTR sourceVersion, LONG build) override {
    if (!sourceVersion || !*sourceVersion || build < 1) return E_INVALIDARG;
    version_ = BString(sourceVersion);
    sourceBuild_ = build;
    return S_OK;
  }

 private:
  BString version_;
  LONG sourceBuild_ = 0;  // above 0 while prepared for reading
};

QZ_REGISTER_CLASS(CIMJSONTranslator, "{CFF64D08-4DF4-433C-809F-6F653DE2331C}");

}  // namespace Kesh
