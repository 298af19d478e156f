/*
 * Recognises feature classes that hold 3D objects and answers questions about their companion
 * tables, file formats and field roles. Recognition rests on a name suffix, plus the multipatch
 * shape type for feature classes. Bind must succeed before the other answers are available: it
 * keeps the feature class and tries to open two tables whose names it derives from the class name.
 * Until then those getters return E_UNEXPECTED, while the two Is... tests work without a bind.
 * Results pass through a few private helpers that share the null and bind checks.
 */
#include "Tabulon/Object3DUtility.h"

#include <Formix/GeometryTypes.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

#include <cwctype>
#include <string>
#include <utility>
#include <vector>

#include "Tabulon/ClassIds.h"
#include "Tabulon/Fields.h"
#include "Tabulon/JSONGeodatabaseNames.h"
#include "Tabulon/Workspace.h"

namespace {

constexpr wchar_t kSuffix[] = L"_3DObjects";

// Ignores case. A name equal to the bare suffix does not count, which guarantees Bind a stem of at
// least one character.
bool EndsWithSuffix(const std::wstring& text) {
  const size_t suffix = std::size(kSuffix) - 1;
  if (text.size() <= suffix) return false;
  for (size_t i = 0; i < suffix; ++i)
    if (std::towlower(text[text.size() - suffix + i]) != std::towlower(kSuffix[i])) return false;
  return true;
}

// Any failure, a null dataset included, gives an empty name, which in turn fails the suffix test.
std::wstring DatasetName(IUnknown* dataset) {
  ComPtr<IDataset> named;
  BString name;
  if (!dataset || FAILED(named.QueryFrom(dataset)) || FAILED(named->get_Name(name.Out()))) return {};
  return name.c_str();
}

bool NameMarksObjects(IUnknown* dataset) { return EndsWithSuffix(DatasetName(dataset)); }

struct Format {
  const wchar_t* name;
  const wchar_t* mediaType;
  const wchar_t* description;
};
constexpr Format kFormats[] = {
    {L"glb", L"model/gltf-binary", L"Binary glTF model"},
    {L"gltf", L"model/gltf+json", L"glTF model"},
    {L"obj", L"model/obj", L"OBJ mesh"},
};
constexpr const wchar_t* kQueryFormats[] = {L"glb", L"gltf"};

// Format names are matched exactly, case included, so "GLB" is not found. A null name gives null.
const Format* FindFormat(const wchar_t* name) {
  for (const Format& f : kFormats)
    if (name && std::wstring(name) == f.name) return &f;
  return nullptr;
}

// Fields of the feature class that carry a role, by their names in this stand-in's schema.
std::vector<std::pair<std::wstring, const wchar_t*>> TransformRoles() {
  using namespace JSONGeodatabaseNames;
  // Each pair holds the role first and the field name in the feature class second. The prefix
  // applies to the ten placement fields only, for example "transform/scaleX" with scale_x.
  const std::wstring prefix = gTransformRolePrefix;
  return {{gAssetTypeField, L"asset_type"},
          {gSourceHashField, L"source_hash"},
          {gParentFeatureField, L"parent_id"},
          {prefix + L"translationX", L"translation_x"},
          {prefix + L"translationY", L"translation_y"},
          {prefix + L"translationZ", L"translation_z"},
          {prefix + L"rotationX", L"rotation_x"},
          {prefix + L"rotationY", L"rotation_y"},
          {prefix + L"rotationZ", L"rotation_z"},
          {prefix + L"rotationW", L"rotation_w"},
          {prefix + L"scaleX", L"scale_x"},
          {prefix + L"scaleY", L"scale_y"},
          {prefix + L"scaleZ", L"scale_z"}};
}

const std::pair<const wchar_t*, const wchar_t*> kAssetMapRoles[] = {
    {L"featureId", L"feature_id"}, {L"assetId", L"asset_id"}, {L"assetName", L"asset_name"}, {L"lod", L"lod"}};

HRESULT NewList(ComPtr<IStringArray>& list) {
  return QzCreateInstance(CLSID_StringArray, nullptr, CLSCTX_ALL, ole::iid_of<IStringArray>(), list.OutVoid());
}

// Takes any range of wide-character pointers, so fixed arrays and vectors share it. *out stays
// null unless every text was added.
template <class Texts>
HRESULT ListOf(const Texts& texts, IStringArray** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IStringArray> list;
  HRESULT hr = NewList(list);
  if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  for (const wchar_t* text : texts)
    if (FAILED(hr = list->Add(BString(text)))) return hr;
  *out = list.Detach();
  return S_OK;
}

// A null table counts as having no fields, so callers need not test for it first.
bool HasField(ITable* table, const wchar_t* name) {
  LONG index = -1;
  return table && SUCCEEDED(table->FindField(BString(name), &index)) && index >= 0;
}

class Object3DUtility final : public QzObject<I3DObjectUtility, I3DObjectAssets> {
 public:
  HRESULT IsObject3DTable(ITable* table, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    *result = NameMarksObjects(table) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT IsObject3DFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* result) override {
    if (!result) return E_POINTER;
    *result = IsObjectClass(featureClass) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // Drops the old binding before it checks the new class, so a failed Bind leaves the object
  // unbound rather than tied to the previous class.
  HRESULT Bind(IFeatureClass* featureClass) override {
    featureClass_ = nullptr;
    assetMaps_ = nullptr;
    assets_ = nullptr;
    if (!IsObjectClass(featureClass)) return E_INVALIDARG;
    featureClass_ = featureClass;
    const std::wstring name = DatasetName(featureClass);
    // std::size counts the terminating null, hence the minus one. "Trees_3DObjects" has 15
    // characters and the suffix 10, so the stem is "Trees" and the tables looked for are
    // "Trees_AssetMaps_3DObjects" and "Trees_Assets_3DObjects".
    const std::wstring stem = name.substr(0, name.size() - (std::size(kSuffix) - 1));
    ComPtr<IDataset> dataset;
    ComPtr<IWorkspace> workspace;
    if (SUCCEEDED(dataset.QueryFrom(featureClass)) && dataset->get_Workspace(&workspace) == S_OK && workspace) {
      // A workspace without the tables leaves them absent; that is no failure of the bind.
      if (FAILED(workspace->OpenTable(BString((stem + L"_AssetMaps" + kSuffix).c_str()), &assetMaps_)))
        assetMaps_ = nullptr;
      if (FAILED(workspace->OpenTable(BString((stem + L"_Assets" + kSuffix).c_str()), &assets_))) assets_ = nullptr;
    }
    return S_OK;
  }
  HRESULT get_AssetMapsTable(ITable** table) override { return Hand(assetMaps_, table); }
  HRESULT get_AssetsTable(ITable** table) override { return Hand(assets_, table); }

  HRESULT get_SupportedFormats(IStringArray** formats) override {
    if (!featureClass_) return E_UNEXPECTED;
    std::vector<const wchar_t*> names;
    for (const Format& f : kFormats) names.push_back(f.name);
    return ListOf(names, formats);
  }
  HRESULT get_QueryFormats(IStringArray** formats) override {
    return featureClass_ ? ListOf(kQueryFormats, formats) : E_UNEXPECTED;
  }
  HRESULT get_EditFormats(IStringArray** formats) override { return get_SupportedFormats(formats); }

  HRESULT FirstFormatText(BSTR format, BSTR* text) override {
    const Format* f = FindFormat(format);
    return Text(f ? f->mediaType : nullptr, text);
  }
  HRESULT SecondFormatText(BSTR format, BSTR* text) override {
    // The pattern of "*" followed by a format: "*glb" gives "*.glb".
    const std::wstring asked = format ? format : L"";
    if (asked.empty() || asked[0] != L'*') return Text(nullptr, text);
    const Format* f = FindFormat(asked.substr(1).c_str());
    // The joined string is a temporary that lives until the end of the full expression, long
    // enough for Text to copy it. Splitting this line would leave a dangling pointer.
    return Text(f ? (L"*." + std::wstring(f->name)).c_str() : nullptr, text);
  }
  HRESULT ThirdFormatText(BSTR format, BSTR* text) override {
    const Format* f = FindFormat(format);
    return Text(f ? f->description : nullptr, text);
  }

  // The result is a flat list in which role and field alternate, so its length is even. Roles
  // whose field is absent from the class are left out, and the list may be empty.
  HRESULT get_TransformFieldRoles(IStringArray** pairs) override {
    if (!featureClass_) return E_UNEXPECTED;
    std::vector<std::wstring> texts;
    ComPtr<ITable> table = ComPtr<IFeatureClass>(featureClass_).As<ITable>();
    for (const auto& [role, field] : TransformRoles())
      if (HasField(table, field)) {
        texts.push_back(role);
        texts.push_back(field);
      }
    return Pairs(texts, pairs);
  }
  HRESULT get_HashAlgorithm(BSTR* algorithm) override {
    if (!featureClass_) return E_UNEXPECTED;
    return Text(L"SHA256", algorithm);
  }
  HRESULT get_AssetMapFieldRoles(IStringArray** pairs) override {
    if (!pairs) return E_POINTER;
    *pairs = nullptr;
    if (!featureClass_) return E_UNEXPECTED;
    // S_FALSE with a null list says that the class has no asset map table; an empty list says that
    // the table exists but has none of the known fields.
    if (!assetMaps_) return S_FALSE;
    std::vector<std::wstring> texts;
    for (const auto& [role, field] : kAssetMapRoles)
      if (HasField(assetMaps_, field)) {
        texts.push_back(role);
        texts.push_back(field);
      }
    return Pairs(texts, pairs);
  }

 private:
  // Tests the cheap shape type before the name, and accepts a null class as simply not being one.
  static bool IsObjectClass(IFeatureClass* featureClass) {
    LONG shape = 0;
    return featureClass && SUCCEEDED(featureClass->get_ShapeType(&shape)) && shape == formix::kGeometryMultiPatch &&
           NameMarksObjects(featureClass);
  }
  // The caller receives a reference of its own, hence the AddRef. S_FALSE with a null table means
  // that Bind did not find it.
  HRESULT Hand(ITable* held, ITable** table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (!featureClass_) return E_UNEXPECTED;
    if (!held) return S_FALSE;
    held->AddRef();
    *table = held;
    return S_OK;
  }
  // The checks run in a fixed order: an unbound object gives E_UNEXPECTED even for an unknown
  // format, and only a bound one gives E_INVALIDARG for a null value.
  HRESULT Text(const wchar_t* value, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!featureClass_) return E_UNEXPECTED;
    if (!value) return E_INVALIDARG;
    return BString(value).CopyTo(text);
  }
  static HRESULT Pairs(const std::vector<std::wstring>& texts, IStringArray** out) {
    // Holds pointers into texts, which must stay unchanged until ListOf has copied them.
    std::vector<const wchar_t*> items;
    for (const std::wstring& t : texts) items.push_back(t.c_str());
    return ListOf(items, out);
  }

  ComPtr<IFeatureClass> featureClass_;
  ComPtr<ITable> assetMaps_, assets_;
};

const QzClassRegistrar kRegistrar(tabulon::CLSID_Object3DUtility, L"Object3DUtility",
                                  &QzCreateObjectOf<Object3DUtility>);

}  // namespace
