// The 3D object information of a layer: the asset formats, the field roles, the hash
// algorithm and the two asset tables as the service publishes them.
#include <set>
#include <string>

#include <Servimo/DynamicMapService.h>
#include <Tabulon/Fields.h>
#include <Tabulon/JSONGeodatabaseNames.h>
#include <Tabulon/Object3DUtility.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

namespace names = JSONGeodatabaseNames;

BString Key(const wchar_t* text) { return BString(text); }

// A null list, a failed call and a negative count all become 0, so the loops over these lists need
// no checks of their own.
LONG CountOf(IStringArray* list) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count)) || count < 0) return 0;
  return count;
}

// The list must not be null here; callers get there only with an index below CountOf. An
// unreadable element gives an empty text rather than being skipped, which keeps role and field
// pairs aligned.
BString ItemOf(IStringArray* list, LONG index) {
  BString text;
  if (FAILED(list->get_Element(index, text.Out()))) return BString();
  return text;
}

std::wstring WorkspacePath(IDataset* dataset) {
  ComPtr<IWorkspace> workspace;
  BString path;
  // When no workspace can be read the path stays empty, and two such datasets are then compared by
  // name alone.
  if (dataset->get_Workspace(&workspace) == S_OK && workspace) workspace->get_PathName(path.Out());
  return path.c_str();
}

// Two datasets are the same when they have one name in one workspace.
bool IsSameDataset(IDataset* a, IDataset* b) {
  if (!a || !b) return false;
  // One and the same object matches before any name is read, so it needs no readable name.
  if (a == b) return true;
  BString nameA, nameB;
  // An unreadable or empty name never matches, otherwise two nameless datasets would count as one.
  if (FAILED(a->get_Name(nameA.Out())) || FAILED(b->get_Name(nameB.Out())) || nameA.IsEmpty()) return false;
  return std::wstring(nameA.c_str()) == nameB.c_str() && WorkspacePath(a) == WorkspacePath(b);
}

struct AssetTable {
  // Stays -1 until a standalone table matches; the caller treats a negative id as not published.
  long id = -1;
  BString name;
};

struct AssetTables {
  // Borrowed from the service instance, which has to outlive this struct.
  const DynamicMapService* engine;
  ComPtr<IDataset> assetMaps, assets;
  AssetTable assetMapsTable, assetsTable;
};

// One standalone table of the map: the id and name of an asset table it publishes. A later
// match overwrites an earlier one.
void MatchAssetTable(AssetTables& match, IMEStandaloneTable* table) {
  ComPtr<ITable> data;
  if (!table || table->get_DataSource(&data) != S_OK || !data) return;
  const long id = match.engine->TableID(data);
  if (id < 0) return;
  // The comparison uses the table the engine holds under this id, while the name written later
  // comes from the map's own data source. The two need not be the same object.
  ComPtr<IDataset> published = ComPtr<ITable>(match.engine->GetVirtualTable(id)).As<IDataset>();
  ComPtr<IDataset> own = data.As<IDataset>();
  if (!own) return;
  BString name;
  own->get_Name(name.Out());
  // The asset maps table is tested first, and one standalone table fills at most one of the two
  // slots.
  if (IsSameDataset(published, match.assetMaps)) {
    match.assetMapsTable = {id, BString(name.c_str())};
  } else if (IsSameDataset(published, match.assets)) {
    match.assetsTable = {id, BString(name.c_str())};
  }
}

// Role pairs (role, field name); an odd last role has no field and is left out.
template <class Visit>
void ForEachPair(IStringArray* list, Visit visit) {
  const LONG count = CountOf(list);
  // With five items the visits are (0,1) and (2,3); at i = 4 the test 5 < 5 fails, so the last
  // item is never read without a partner.
  for (LONG i = 0; i + 1 < count; i += 2) visit(ItemOf(list, i), ItemOf(list, i + 1));
}

void AddTexts(IJSONArray* array, IStringArray* list) {
  const LONG count = CountOf(list);
  for (LONG i = 0; i < count; ++i) array->AddString(ItemOf(list, i));
}

void AddTableEntry(IJSONArray* tables, const AssetTable& table, const wchar_t* role) {
  ComPtr<IJSONObject> entry;
  if (FAILED(tables->CreateObject(&entry)) || !entry) return;
  entry->AddLong(Key(names::gId), table.id);
  entry->AddString(Key(names::gName), BString(table.name.c_str()));
  entry->AddString(Key(names::gRole), BString(role));
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONInfoFor3D(ServiceInstance* instance, IMELayer* layer, IJSONObject* out) {
  if (!layer) return E_INVALIDARG;
  if (!out) return E_POINTER;
  ComPtr<IFeatureClass> featureClass;
  // S_OK covers both a written object and a layer with nothing to write, so callers cannot tell
  // the two apart by the result. Failures of the recognition and of Bind are passed on.
  if (layer->get_FeatureClass(&featureClass) != S_OK || !featureClass) return S_OK;
  ComPtr<I3DObjectUtility> recognizer = Create3DObjectUtility();
  if (!recognizer) return S_OK;
  VARIANT_BOOL objects = VARIANT_FALSE;
  HRESULT hr = recognizer->IsObject3DFeatureClass(featureClass, &objects);
  if (FAILED(hr)) return hr;
  if (!objects) return S_OK;
  // A utility that only recognises cannot tell the assets: nothing to write.
  ComPtr<I3DObjectAssets> utility = recognizer.As<I3DObjectAssets>();
  if (!utility) return S_OK;
  // The utility is bound to the feature class before its tables, formats and roles are asked for;
  // the getters below take no class of their own.
  if (FAILED(hr = utility->Bind(featureClass))) return hr;

  ComPtr<ITable> assetMaps, assets;
  utility->get_AssetMapsTable(&assetMaps);
  utility->get_AssetsTable(&assets);
  if (!instance || !instance->engine) return S_OK;
  AssetTables match{instance->engine.get(), assetMaps.As<IDataset>(), assets.As<IDataset>(), {}, {}};
  ComPtr<IMEStandaloneTableContainer> container;
  LONG tableCount = 0;
  // The loop runs only when the map, its table container and the count are all there; otherwise
  // both ids stay -1 and the check after it ends the method.
  if (IMEMap* map = match.engine->GetMap();
      map && SUCCEEDED(container.QueryFrom(map)) && SUCCEEDED(container->get_StandaloneTableCount(&tableCount)))
    for (LONG i = 0; i < tableCount; ++i) {
      ComPtr<IMEStandaloneTable> table;
      if (SUCCEEDED(container->get_StandaloneTable(i, &table)) && table) MatchAssetTable(match, table);
    }
  // Both tables must be found before the first member is created, so up to here out is untouched.
  // Past this point an early return leaves the members already written in place.
  if (match.assetMapsTable.id < 0 || match.assetsTable.id < 0) return S_OK;

  ComPtr<IJSONObject> info;
  if (FAILED(out->CreateMemberObject(Key(names::gInfoFor3D), &info)) || !info) return S_OK;

  ComPtr<IStringArray> supported, queried, edited;
  utility->get_SupportedFormats(&supported);
  ComPtr<IJSONArray> formats;
  if (FAILED(info->CreateMemberArray(Key(names::gSupportedFormats), &formats)) || !formats) return S_OK;
  for (LONG i = 0, count = CountOf(supported); i < count; ++i) {
    ComPtr<IJSONArray> entry;
    if (FAILED(hr = formats->CreateArray(&entry))) return hr;
    if (!entry) return E_OUTOFMEMORY;
    const BString format = ItemOf(supported, i);
    BString first, second, third;
    utility->FirstFormatText(format, first.Out());
    // The second text is asked for with an asterisk in front of the format, so a format named x is
    // passed as "*x"; the other two calls take it bare.
    utility->SecondFormatText(BString((L"*" + std::wstring(format.c_str())).c_str()), second.Out());
    utility->ThirdFormatText(format, third.Out());
    // Each row has four texts in a fixed order: the format itself, then the first, second and
    // third text. Readers can tell them apart by position only.
    entry->AddString(BString(format.c_str()));
    entry->AddString(BString(first.c_str()));
    entry->AddString(BString(second.c_str()));
    entry->AddString(BString(third.c_str()));
  }
  ComPtr<IJSONArray> list;
  if (FAILED(info->CreateMemberArray(Key(names::gQueryFormats), &list)) || !list) return S_OK;
  utility->get_QueryFormats(&queried);
  AddTexts(list, queried);
  // Emptied before its address is passed again, so the reference to the query formats array is
  // released and not overwritten.
  list = nullptr;
  if (FAILED(info->CreateMemberArray(Key(names::gEditFormats), &list)) || !list) return S_OK;
  utility->get_EditFormats(&edited);
  AddTexts(list, edited);

  ComPtr<IStringArray> transformRoles;
  utility->get_TransformFieldRoles(&transformRoles);
  ComPtr<IJSONObject> transform;
  if (FAILED(info->CreateMemberObject(Key(names::gTransformFieldRoles), &transform)) || !transform) return S_OK;
  const std::wstring prefix = names::gTransformRolePrefix;
  // Three roles go straight into info under their full names. The prefixed ones go into the
  // transform object without the prefix: with a prefix p_, the role p_scale is stored as scale.
  // Roles that fit neither test are dropped.
  ForEachPair(transformRoles, [&](const BString& role, const BString& field) {
    const std::wstring text = role.c_str();
    if (text == names::gAssetTypeField || text == names::gSourceHashField || text == names::gParentFeatureField)
      info->AddString(BString(text.c_str()), BString(field.c_str()));
    else if (!text.empty() && text.rfind(prefix) == 0)
      transform->AddString(BString(text.substr(prefix.size()).c_str()), BString(field.c_str()));
  });
  BString algorithm;
  utility->get_HashAlgorithm(algorithm.Out());
  info->AddString(Key(names::gAssetHashAlgorithm), BString(algorithm.c_str()));

  ComPtr<IStringArray> mapRoles;
  // Without roles neither the field list nor the role object below is written, but the tables
  // still are.
  if (utility->get_AssetMapFieldRoles(&mapRoles) != S_OK) mapRoles = nullptr;
  if (assetMaps && mapRoles) {
    ComPtr<IJSONArray> fieldsJSON;
    if (FAILED(info->CreateMemberArray(Key(names::gAssetMapFields), &fieldsJSON)) || !fieldsJSON) return S_OK;
    ComPtr<IFields> fields;
    LONG fieldCount = 0;
    if (SUCCEEDED(assetMaps->get_Fields(&fields)) && fields && SUCCEEDED(fields->get_FieldCount(&fieldCount))) {
      // Every field counts as written except those a role names: only they are listed.
      std::set<std::wstring> written;
      // The set is filled with every readable name first and then loses those the roles name. With
      // fields A, B, C and roles for B and C it ends as {A}, so QueryJSONPlainField refuses A and
      // the entries are B and C, in table order. Names are compared with case: a role naming "b"
      // would leave "B" in the set and so unlisted.
      for (LONG i = 0; i < fieldCount; ++i) {
        ComPtr<IField> field;
        BString name;
        if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Name(name.Out())))
          written.insert(name.c_str());
      }
      ForEachPair(mapRoles, [&](const BString&, const BString& field) { written.erase(field.c_str()); });
      for (LONG i = 0; i < fieldCount; ++i) {
        ComPtr<IField> field;
        if (FAILED(fields->get_Field(i, &field)) || !field) continue;
        ComPtr<IJSONObject> entry = CreateJSONObject();
        if (!entry) continue;
        bool isGeometry = false;
        // The field is passed without a description, and the geometry flag is required by the call
        // but not used afterwards.
        if (QueryJSONPlainField(entry, field, nullptr, written, &isGeometry, L"", nullptr) == S_OK)
          fieldsJSON->AddObject(entry);
      }
    }
  }
  if (mapRoles) {
    ComPtr<IJSONObject> roles;
    if (FAILED(info->CreateMemberObject(Key(names::gAssetMapFieldRoles), &roles)) || !roles) return S_OK;
    ForEachPair(mapRoles, [&](const BString& role, const BString& field) {
      roles->AddString(BString(role.c_str()), BString(field.c_str()));
    });
  }

  ComPtr<IJSONArray> tables;
  if (FAILED(info->CreateMemberArray(Key(names::gTables), &tables)) || !tables) return S_OK;
  AddTableEntry(tables, match.assetMapsTable, names::gAssetMaps);
  AddTableEntry(tables, match.assetsTable, names::gAssets);
  return S_OK;
}

}  // namespace ovra
