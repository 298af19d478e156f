/*
 * Sorts the feature layers of a map by the workspace their data comes from. Two tables keyed by
 * workspace, items_ and layers_, hold the names and records and the layer objects; AddLayer fills
 * them in step. The layers come from an engine map, from a map service, or from a file, which is
 * read through its map or, for ".msd", directly from its layer definitions. Enumerate, get_Item
 * and get_Layers then answer from the two tables without going back to the map.
 */
#include "service/MapServerWorkspaceInfo.h"

#include <filesystem>
#include <vector>

#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Carto/WorkspaceItems.h>
#include <Mervel/CIMValues.h>
#include <Modelra/ProjectDocument.h>
#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/MEMap.h>
#include <Servimo/MapDocument.h>
#include <Tabulon/Fields.h>

#include "frame/TypedCreators.h"
#include "service/OsmirexInterfaces.h"

namespace ovra {
namespace {

// Groups nest at most this deep in a service definition.
constexpr int kMaxGroupDepth = 32;

// Creates the object as IUnknown and then asks for I, so an empty result means either that
// creation failed or that the object lacks the interface.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<IUnknown> made;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, made.OutVoid())) || !made) return {};
  return made.As<I>();
}

// A null pointer counts as empty text, so null equals "" and "Roads" equals "ROADS".
bool EqualsNoCase(const wchar_t* a, const wchar_t* b) {
  return (a ? std::wstring(a) : L"").size() == (b ? std::wstring(b) : L"").size() &&
         wcscasecmp(a ? a : L"", b ? b : L"") == 0;
}

// Enumerates a private copy of workspace pointers, each referenced while it lives.
class WorkspaceEnumerator final : public Unknown, public IEnumWorkspaceEx {
 public:
  // Takes the vector by value, so later changes to the workspace tables don't disturb an
  // enumeration under way.
  explicit WorkspaceEnumerator(std::vector<ComPtr<IWorkspace>> workspaces)
      : Unknown(nullptr), workspaces_(std::move(workspaces)) {}
  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IEnumWorkspaceEx) return Answer(static_cast<IEnumWorkspaceEx*>(this), out);
    return Unknown::InternalQueryInterface(iid, out);
  }
  const wchar_t* GetClassName() const override { return L"ENUM_TYPE"; }
  HRESULT GetClassID(CLSID*) override { return S_OK; }
  HRESULT Next(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    // At the end the output is null and the result S_FALSE, and it stays so until Reset. With two
    // workspaces, the third call is the first to return it.
    if (position_ >= workspaces_.size()) return S_FALSE;
    return workspaces_[position_++].CopyTo(workspace);
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }

 private:
  std::vector<ComPtr<IWorkspace>> workspaces_;
  size_t position_ = 0;
};

// The field records of a feature class's fields: named and shown as the display table
// describes them (may be null), undescribed fields shown under their own alias.
ComPtr<IUnknown> FieldRecords(IFields* fields, ICIMDisplayTableDefinition* display) {
  ComPtr<IFieldRecordList> list = Create<IFieldRecordList>(carto::CLSID_FieldRecordList);
  if (!list) return {};
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  if (display) display->get_FieldDescriptions(&descriptions);
  // Stays 0 when there is no display table or description list, so the inner loop is skipped and
  // each field keeps its own alias and is visible.
  LONG described = 0;
  if (descriptions) descriptions->get_Count(&described);
  LONG count = 0;
  if (fields) fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, &field)) || !field) continue;
    BString name, alias;
    field->get_Name(name.Out());
    field->get_AliasName(alias.Out());
    VARIANT_BOOL visible = VARIANT_TRUE;
    for (LONG d = 0; d < described; ++d) {
      ComPtr<ICIMFieldDescription> description;
      descriptions->get_Item(d, &description);
      BString described_name;
      // Names are matched without case, and the first description that matches decides; the break
      // below ends the search.
      if (!description || FAILED(description->get_FieldName(described_name.Out())) ||
          !EqualsNoCase(described_name.c_str(), name.c_str()))
        continue;
      BString describedAlias;
      description->get_Alias(describedAlias.Out());
      // An empty described alias does not erase the field's own. Field "POP" with alias
      // "Population" keeps it when the description has none and becomes "People" when the
      // description says so.
      if (!describedAlias.IsEmpty()) alias = std::move(describedAlias);
      description->get_Visible(&visible);
      break;
    }
    ComPtr<IFieldRecord> record = Create<IFieldRecord>(carto::CLSID_FieldRecord);
    if (!record) continue;
    // A field left without any alias is shown under its name.
    record->SetFieldInfo(name, alias.IsEmpty() ? name.get() : alias.get(), visible);
    list->Add(record);
  }
  return list.As<IUnknown>();
}

}  // namespace

// Goes through Empty rather than relying on the members, so that layer lists still held elsewhere
// are emptied as well.
MapServerWorkspaceInfo::~MapServerWorkspaceInfo() { Empty(); }

HRESULT MapServerWorkspaceInfo::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IWorkspaceItemContainer) return Answer(static_cast<IWorkspaceItemContainer*>(this), out);
  if (iid == IID_IWorkspaceLayers) return Answer(static_cast<IWorkspaceLayers*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT MapServerWorkspaceInfo::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_MapServerWorkspaceInfo;
  return S_OK;
}

void MapServerWorkspaceInfo::Empty() {
  // get_Layers hands out the list object itself, not a copy. Emptying each list before dropping it
  // means that a caller still holding one no longer sees layers of the old map.
  layers_.ForEach([](IWorkspace*, IUnknown* list) {
    if (ComPtr<IWorkspaceLayerList> layers = ComPtr<IUnknown>(list).As<IWorkspaceLayerList>()) layers->RemoveAll();
  });
  items_.Clear();
  layers_.Clear();
}

HRESULT MapServerWorkspaceInfo::Enumerate(IEnumWorkspaceEx** workspaces) {
  if (!workspaces) return E_POINTER;
  *workspaces = nullptr;
  std::vector<ComPtr<IWorkspace>> found;
  found.reserve(8);
  items_.ForEach([&](IWorkspace* workspace, IUnknown*) { found.emplace_back(workspace); });
  ComPtr<IEnumWorkspaceEx> made;
  // Attach takes over the new object's first reference instead of adding one, and Detach below
  // passes it to the caller.
  made.Attach(static_cast<IEnumWorkspaceEx*>(new WorkspaceEnumerator(std::move(found))));
  *workspaces = made.Detach();
  return S_OK;
}

HRESULT MapServerWorkspaceInfo::get_Item(IWorkspace* workspace, IUnknown** item) {
  // A missing argument is an error, whereas an unknown workspace is not: it gives S_FALSE and a
  // null item. On S_OK the caller owns the returned reference.
  if (!workspace || !item) return E_POINTER;
  *item = nullptr;
  ComPtr<IUnknown> found = items_.Find(workspace);
  if (!found) return S_FALSE;
  *item = found.Detach();
  return S_OK;
}

HRESULT MapServerWorkspaceInfo::get_Layers(IWorkspace* workspace, IUnknown** layerList) {
  // Answers in the same way as get_Item, from the second table.
  if (!workspace || !layerList) return E_POINTER;
  *layerList = nullptr;
  ComPtr<IUnknown> found = layers_.Find(workspace);
  if (!found) return S_FALSE;
  *layerList = found.Detach();
  return S_OK;
}

// Files one layer under its dataset's workspace: first the names, then the number, the layer
// object and the record. A failure part way leaves the earlier entries in place, and the fill
// methods pass it on and stop.
HRESULT MapServerWorkspaceInfo::AddLayer(const wchar_t* layerName, IDataset* dataset, IUnknown* layerObject,
                                         const LayerFacts& facts) {
  ComPtr<IWorkspace> workspace;
  if (!dataset || FAILED(dataset->get_Workspace(&workspace)) || !workspace) return E_FAIL;
  // Both entries are made together on the first layer of a workspace, so a workspace found in one
  // table is also in the other. Further layers of that workspace add to the same item and list.
  if (!items_.Contains(workspace) || !layers_.Contains(workspace)) {
    ComPtr<IUnknown> item = Create<IUnknown>(carto::CLSID_WorkspaceItem);
    items_.Insert(workspace, item);
    ComPtr<IUnknown> list = Create<IUnknown>(carto::CLSID_WorkspaceLayerList);
    layers_.Insert(workspace, list);
  }
  ComPtr<IUnknown> item = items_.Find(workspace);
  ComPtr<IWorkspaceLayerList> list = layers_.Find(workspace).As<IWorkspaceLayerList>();
  ComPtr<IWorkspaceItemLayerNames> names = item.As<IWorkspaceItemLayerNames>();
  // Also catches an item or list that could not be created above, since a null object yields null
  // interfaces.
  if (!names || !list) return E_UNEXPECTED;

  BString datasetName;
  dataset->get_Name(datasetName.Out());
  BString name(layerName ? layerName : L"");
  HRESULT hr = names->AddLayerName(name, datasetName);
  if (FAILED(hr)) return hr;
  // The number is optional: a null pointer means none, and an item that doesn't take numbers is
  // passed over without an error.
  if (facts.number)
    if (ComPtr<IWorkspaceItemLayerNumbers> numbers = item.As<IWorkspaceItemLayerNumbers>())
      numbers->AddLayerNumber(*facts.number, datasetName);
  if (FAILED(hr = list->Add(layerObject))) return hr;
  // Callers that ask for no record are done here, with the layer's names and object entered.
  if (!facts.record) return S_OK;
  ComPtr<ILayerRecord> record = Create<ILayerRecord>(carto::CLSID_LayerRecord);
  ComPtr<IWorkspaceItemLayerRecords> records = item.As<IWorkspaceItemLayerRecords>();
  if (!record || !records) return E_UNEXPECTED;
  record->put_DefinitionText(facts.definitionText);
  record->put_Dataset(ComPtr<IDataset>(dataset).As<IUnknown>());
  record->put_Fields(facts.fields);
  // The record is attached under the same name that AddLayerName was given, which ties the two
  // together.
  return records->AttachLayerRecord(name, record.As<IUnknown>());
}

HRESULT MapServerWorkspaceInfo::FillFromMap(IUnknown* map) {
  if (!map) return E_POINTER;
  // The old contents go before the kind of `map` is known, so an unsuitable object leaves the
  // tables empty, while a null pointer leaves them as they were.
  Empty();
  if (ComPtr<IMEMap> engineMap = ComPtr<IUnknown>(map).As<IMEMap>()) return FillFromEngineMap(engineMap);
  ComPtr<IMapServer> server = ComPtr<IUnknown>(map).As<IMapServer>();
  if (!server) return E_INVALIDARG;
  BString mapName;
  server->get_DefaultMapName(mapName.Out());
  // A server that can hand out its engine map is read like a plain map. Only one without that
  // interface is read through its service descriptions, and one with neither is refused.
  if (ComPtr<IOsmirexObjects> objects = server.As<IOsmirexObjects>()) {
    ComPtr<IUnknown> found;
    objects->GetMap(mapName, &found);
    ComPtr<IMEMap> named = found.As<IMEMap>();
    if (!named) return E_INVALIDARG;
    return FillFromEngineMap(named);
  }
  if (server.As<IMapServerDataAccess>()) return FillFromMapService(server.As<IUnknown>(), mapName);
  return E_INVALIDARG;
}

HRESULT MapServerWorkspaceInfo::FillFromEngineMap(IMEMap* map) {
  ComPtr<IMELayerContainer> container = ComPtr<IMEMap>(map).As<IMELayerContainer>();
  if (!container) return E_INVALIDARG;
  ComPtr<IEnumMELayer> layers;
  HRESULT hr = container->GetLayers(&IID_IMELayer, VARIANT_TRUE, &layers);
  if (FAILED(hr)) return hr;
  // No enumerator means a map without such layers, which is a valid, empty result.
  if (!layers) return S_OK;
  layers->Reset();
  LONG number = 0;
  ComPtr<IMELayer> layer;
  while (layers->Next(&layer) == S_OK && layer) {
    // Moving the pointer out leaves `layer` empty for the next call of Next, also on the paths
    // that continue early.
    ComPtr<IMELayer> current = std::move(layer);
    ComPtr<IFeatureClass> featureClass;
    // Layers without a feature class are skipped and use up no number.
    if (current->get_FeatureClass(&featureClass) != S_OK || !featureClass) continue;
    ComPtr<IDataset> dataset = featureClass.As<IDataset>();
    BString name;
    current->get_Name(name.Out());
    LayerFacts facts;
    // AddLayer reads the number through this pointer during the call, so the counter may change
    // afterwards. If the second of three layers has no feature class, the first gets 0 and the
    // third gets 1.
    facts.number = &number;
    facts.record = true;
    ComPtr<ICIMLayerDefinition> definition;
    current->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> display;
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&display);
    if (display) display->get_DefinitionExpression(facts.definitionText.Out());
    ComPtr<IFields> fields;
    featureClass.As<ITable>()->get_Fields(&fields);
    facts.fields = FieldRecords(fields, display);
    if (FAILED(hr = AddLayer(name.c_str(), dataset, current.As<IUnknown>(), facts))) return hr;
    ++number;
  }
  return S_OK;
}

// Reads a map service through its published layer infos and the data source of each layer, for
// servers that give no access to the engine map.
HRESULT MapServerWorkspaceInfo::FillFromMapService(IUnknown* service, BSTR mapName) {
  ComPtr<IMapServer> server = ComPtr<IUnknown>(service).As<IMapServer>();
  ComPtr<IMapServerDataAccess> access = ComPtr<IUnknown>(service).As<IMapServerDataAccess>();
  if (!server || !access) return E_INVALIDARG;
  ComPtr<IMapServerInfo> info;
  HRESULT hr = server->GetServerInfo(mapName, &info);
  if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_FAIL;
  ComPtr<IMapLayerInfos> layerInfos;
  info->get_MapLayerInfos(&layerInfos);
  ComPtr<IMapDescription> description;
  info->get_DefaultMapDescription(&description);
  ComPtr<ILayerDescriptions> layerDescriptions;
  if (description) description->get_LayerDescriptions(&layerDescriptions);
  LONG count = 0;
  if (layerInfos) layerInfos->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> layerInfo;
    layerInfos->get_Element(i, &layerInfo);
    ComPtr<IMapTableInfo> tableInfo = layerInfo.As<IMapTableInfo>();
    if (!layerInfo || !tableInfo) continue;
    LONG id = -1;
    VARIANT_BOOL isData = VARIANT_FALSE;
    tableInfo->get_ID(&id);
    layerInfo->get_IsFeatureLayer(&isData);
    // Layers that aren't feature layers have no rows of their own to open, so they are passed over
    // before the data source is asked for.
    if (!isData) continue;
    ComPtr<IUnknown> source;
    // A layer whose source can't be had is skipped, so one broken layer doesn't end the fill; a
    // failure of AddLayer further down does.
    if (FAILED(access->GetDataSource(mapName, id, &source)) || !source) continue;
    ComPtr<IDataset> dataset = source.As<IDataset>();
    if (!source.As<IFeatureClass>() || !dataset) continue;
    BString name;
    tableInfo->get_Name(name.Out());
    LayerFacts facts;
    // Here the number is the service's own layer id, not a running count as in FillFromEngineMap,
    // so skipped layers leave gaps.
    facts.number = &id;
    facts.record = true;
    ComPtr<ILayerDescription> layerDescription;
    // Fetched by the same position as the layer info, which takes the two lists to run in
    // parallel.
    if (layerDescriptions) layerDescriptions->get_Element(i, &layerDescription);
    if (layerDescription) layerDescription->get_DefinitionExpression(facts.definitionText.Out());
    // The service's field list: the fields the layer shows.
    ComPtr<IUnknown> held;
    tableInfo->get_Fields(&held);
    ComPtr<IFieldRecordList> list = Create<IFieldRecordList>(carto::CLSID_FieldRecordList);
    ComPtr<IFields> fields = held.As<IFields>();
    LONG fieldCount = 0;
    if (fields) fields->get_FieldCount(&fieldCount);
    // A list that could not be created turns the loop off, and the layer is then added without
    // fields.
    for (LONG f = 0; list && f < fieldCount; ++f) {
      ComPtr<IField> field;
      if (FAILED(fields->get_Field(f, &field)) || !field) continue;
      BString fieldName, alias;
      field->get_Name(fieldName.Out());
      field->get_AliasName(alias.Out());
      if (ComPtr<IFieldRecord> record = Create<IFieldRecord>(carto::CLSID_FieldRecord)) {
        record->SetFieldInfo(fieldName, alias, VARIANT_TRUE);
        list->Add(record);
      }
    }
    facts.fields = list.As<IUnknown>();
    if (FAILED(hr = AddLayer(name.c_str(), dataset, layerInfo.As<IUnknown>(), facts))) return hr;
  }
  return S_OK;
}

HRESULT MapServerWorkspaceInfo::FillFromFile(BSTR path, BSTR mapName) {
  if (!path || !*path) return E_INVALIDARG;
  const std::filesystem::path file(path);
  // The extension is compared without case, so "Roads.MSD" takes the project document path below.
  if (!EqualsNoCase(file.extension().wstring().c_str(), L".msd")) {
    // Other document files are read whole by the map document: the named map, else the
    // map of its view.
    ComPtr<IMapDocument> document = Create<IMapDocument>(servimo::CLSID_MapDocument);
    if (!document) return REGDB_E_CLASSNOTREG;
    HRESULT hr = document->Open(path, nullptr);
    if (FAILED(hr)) return hr;
    ComPtr<IMEMap> map;
    if (mapName && *mapName) {
      LONG count = 0;
      if (FAILED(hr = document->get_MapCount(&count))) return hr;
      // Stops at the first map of that name. A name that isn't found is an error and does not fall
      // back to the map of the view.
      for (LONG i = 0; i < count && !map; ++i) {
        ComPtr<IMEMap> candidate;
        BString name;
        if (SUCCEEDED(document->get_Map(i, &candidate)) && candidate && SUCCEEDED(candidate->get_Name(name.Out())) &&
            EqualsNoCase(name.c_str(), mapName))
          map = candidate;
      }
      if (!map) return E_INVALIDARG;
    } else if (FAILED(hr = document->get_ActiveViewMap(&map)) || !map) {
      return FAILED(hr) ? hr : E_FAIL;
    }
    return FillFromMap(map.As<IUnknown>());
  }
  ComPtr<IProjectDocument> document = CreateProjectDocument();
  if (!document) return E_OUTOFMEMORY;
  HRESULT hr = document->Open(path, 0);
  if (FAILED(hr)) return hr;
  BString defaultName;
  ComPtr<IProjectDocumentProperties> properties;
  if (SUCCEEDED(document->get_DocumentProperties(&properties)) && properties)
    properties->get_DefaultMapName(defaultName.Out());
  // Points into either `mapName` or `defaultName`, both of which live until the function returns.
  // A name given by the caller comes before the document's default.
  const wchar_t* wanted = mapName && *mapName ? mapName : defaultName.c_str();
  ComPtr<IEnumCIMItems> items;
  document->GetItems(ovraProjectItemMap, &items);
  ComPtr<ICIMMapDefinition> chosen, first;
  ComPtr<IUnknown> item;
  while (items && items->Next(&item) == S_OK && item) {
    ComPtr<ICIMMapDefinition> map = item.As<ICIMMapDefinition>();
    // `map` holds its own reference by now, so `item` can be freed before Next writes to it again.
    item = nullptr;
    if (!map) continue;
    if (!first) first = map;
    BString name;
    map->get_Name(name.Out());
    if (wanted && *wanted && EqualsNoCase(name.c_str(), wanted)) {
      chosen = map;
      break;
    }
  }
  // The first map steps in only when neither the caller nor the document names one. With default
  // name "Main" and no such map, the result is E_FAIL, not some other map.
  if (!chosen && !(mapName && *mapName) && defaultName.IsEmpty()) chosen = first;
  if (!chosen) return E_FAIL;
  SAFEARRAY* uris = nullptr;
  if (FAILED(chosen->get_Layers(&uris)) || !uris) return E_FAIL;
  return FillFromDefinitions(document.As<ICIMRepository>(), Kesh::TextsOf(uris),
                             file.parent_path().wstring(), 0);
}

HRESULT MapServerWorkspaceInfo::FillFromDefinitions(ICIMRepository* repository, const std::vector<std::wstring>& uris,
                                                    const std::wstring& folder, int depth) {
  // The map's own layers are read at depth 0, members of a top-level group at 1. Beyond 32 the
  // branch is dropped without an error, which also ends the recursion when a group lists itself.
  if (!repository || depth > kMaxGroupDepth) return S_OK;
  for (const std::wstring& uri : uris) {
    ComPtr<ICIMDefinition> definition;
    if (FAILED(repository->GetDefinition(uri.c_str(), &definition)) || !definition) continue;
    if (ComPtr<ICIMGroupLayerDefinition> group = definition.As<ICIMGroupLayerDefinition>()) {
      SAFEARRAY* members = nullptr;
      group->get_Layers(&members);
      // Members are entered as if they stood at the top level; the group itself gets no entry.
      HRESULT hr = FillFromDefinitions(repository, Kesh::TextsOf(members), folder, depth + 1);
      if (FAILED(hr)) return hr;
      continue;
    }
    ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
    ComPtr<ICIMDisplayTableDefinition> display;
    if (feature) feature->get_FeatureTable(&display);
    ComPtr<ICIMDataConnection> connection;
    if (display) display->get_DataConnection(&connection);
    ComPtr<ITable> table;
    // The null checks run down the chain, so a layer without a feature table or connection ends up
    // here too. It is skipped like one whose table won't open, and the rest of the map is still
    // read.
    if (!connection || FAILED(Kesh::GetTableFromDataConnection(connection, &table, folder.c_str(), &opened_)) || !table)
      continue;
    ComPtr<IDataset> dataset = table.As<IDataset>();
    if (!dataset) continue;
    BString name;
    definition->get_Name(name.Out());
    // The layer object entered here is the definition, since no engine layer exists on this path,
    // and no facts are filled in.
    HRESULT hr = AddLayer(name.c_str(), dataset, definition.As<IUnknown>(), LayerFacts());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace ovra
