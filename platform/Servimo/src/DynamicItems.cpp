// The dynamic items of the engine: layers and tables over data a request brings, the
// layer providers of dynamic workspaces, and custom graphics.
#include <algorithm>
#include <filesystem>

#include <Carto/RequestDescriptions.h>
#include <Formix/GeometryTypes.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Servimo/TableDataSource.h>
#include <Tabulon/Fields.h>
#include <ole/errorinfo.h>

#include <Mervel/CIMValues.h>
#include "CustomGraphics.h"
#include "DynamicLayer.h"
#include "DynamicState.h"

namespace {

// Attaches the message as error info under the service's name, so a caller can report and return
// in one statement.
HRESULT Fail(HRESULT hr, const std::wstring& message) {
  return ole::PostErrorInfo(GUID_NULL, L"DynamicMapService", message.c_str(), hr);
}

// The failure code is dropped and null returned; callers choose a code and message that fit what
// they were making.
template <class T>
ComPtr<T> Create(const CLSID& clsid) {
  ComPtr<T> object;
  if (FAILED(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<T>(), object.OutVoid()))) return nullptr;
  return object;
}

// Null covers each way to fail: no IClone, a failed clone, or a copy that does not answer T.
template <class T>
ComPtr<T> CloneOf(T* object) {
  ComPtr<IClone> source = ComPtr<T>(object).template As<IClone>(), copy;
  if (!source || FAILED(source->Clone(&copy)) || !copy) return nullptr;
  return copy.As<T>();
}

// A simple renderer with a plain symbol of the geometry type: grey areas with a dark
// outline, dark lines, dark red circles.
ComPtr<ICIMRenderer> PlainRenderer(LONG geometryType) {
  const wchar_t* symbol = nullptr;
  switch (geometryType) {
    case formix::kGeometryPolygon:
    case formix::kGeometryEnvelope:
      // CIM lists symbol layers from the top down, so the outline stands before the fill it is
      // drawn over.
      symbol = LR"({"type": "CIMPolygonSymbol", "symbolLayers": [
        {"type": "CIMSolidStroke", "enable": true, "width": 0.7, "color": {"type": "CIMRGBColor", "values": [80, 80, 80, 100]}},
        {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [190, 190, 190, 100]}}]})";
      break;
    case formix::kGeometryPolyline:
      symbol = LR"({"type": "CIMLineSymbol", "symbolLayers": [
        {"type": "CIMSolidStroke", "enable": true, "width": 1.5, "color": {"type": "CIMRGBColor", "values": [60, 60, 60, 100]}}]})";
      break;
    default:
      // Every type not named above, kGeometryNull included, gets this marker. Its ring is one arc
      // from (0, 5) back to (0, 5) around (0, 0), a full circle of radius 5 that fills the 10 by
      // 10 frame.
      symbol = LR"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMVectorMarker", "enable": true, "size": 6,
        "frame": {"xmin": -5, "ymin": -5, "xmax": 5, "ymax": 5}, "markerGraphics": [{"type": "CIMMarkerGraphic",
        "geometry": {"curveRings": [[[0, 5], {"a": [[0, 5], [0, 0], 0, 1]}]]},
        "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [
          {"type": "CIMSolidStroke", "enable": true, "width": 0.7, "color": {"type": "CIMRGBColor", "values": [255, 255, 255, 100]}},
          {"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [168, 0, 0, 100]}}]}}]}]})";
      break;
  }
  // The two closing braces end the symbol reference and the renderer around the symbol text.
  std::wstring json = std::wstring(LR"({"type": "CIMSimpleRenderer", "symbol": {"type": "CIMSymbolReference", "symbol": )") +
                      symbol + L"}}";
  ComPtr<ICIMSerializer> serializer = Create<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (!serializer || FAILED(serializer->FromJSON(json.c_str(), &object)) || !object) return nullptr;
  return object.As<ICIMRenderer>();
}

// The field descriptions of a table's fields, all visible, in the table's order.
ComPtr<IArrayOfCIMFieldDescription> FieldDescriptionsOf(ITable* table) {
  ComPtr<IArrayOfCIMFieldDescription> list = Create<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  ComPtr<IFields> fields;
  // A table whose fields cannot be read gives an empty list; the result is null only when the list
  // itself could not be made.
  if (!list || FAILED(table->get_Fields(&fields)) || !fields) return list;
  LONG count = 0;
  fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    ComPtr<ICIMFieldDescription> description = Create<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    // A field that cannot be read is left out, so the list can be shorter than the table.
    if (FAILED(fields->get_Field(i, &field)) || !field || !description) continue;
    BString name, alias;
    LONG type = 0;
    field->get_Name(&name);
    field->get_AliasName(&alias);
    field->get_Type(&type);
    description->put_FieldName(name.c_str());
    description->put_Alias(alias.IsEmpty() ? name.c_str() : alias.c_str());
    description->put_Visible(VARIANT_TRUE);
    description->put_FieldType(type);
    list->Add(description);
  }
  return list;
}

// Empty for an object that is no dataset; callers then put a default name in its place.
std::wstring DatasetNameOf(IUnknown* object) {
  ComPtr<IDataset> dataset = ComPtr<IUnknown>(object).As<IDataset>();
  BString name;
  if (dataset) dataset->get_Name(&name);
  return name.str();
}

// The declared folder or file of a dynamic workspace; empty when none is declared.
std::wstring DeclaredWorkspacePath(const wchar_t* workspaceId) {
  DynamicDataSourceManager* manager = DynamicDataSourceManager::GetDynamicDataSourceManager();
  std::shared_ptr<WorkspaceInfo> info = manager ? manager->GetWorkspaceInfo(workspaceId) : nullptr;
  BString path;
  if (info && info->Workspace()) info->Workspace()->get_PathName(&path);
  return path.str();
}

// The feature table of a copied layer definition reaches the data of the original's: the
// data source is a companion, which a copy does not carry.
HRESULT CarryTableDataSource(ICIMLayerDefinition* original, ICIMLayerDefinition* copy) {
  ComPtr<ICIMFeatureLayerDefinition> from = ComPtr<ICIMLayerDefinition>(original).As<ICIMFeatureLayerDefinition>();
  ComPtr<ICIMFeatureLayerDefinition> to = ComPtr<ICIMLayerDefinition>(copy).As<ICIMFeatureLayerDefinition>();
  // Layers other than feature layers have no feature table, so there is nothing to carry and that
  // is a success.
  if (!from || !to) return S_OK;
  ComPtr<ICIMDisplayTableDefinition> ownTable, copiedTable;
  from->get_FeatureTable(&ownTable);
  to->get_FeatureTable(&copiedTable);
  ComPtr<IMETableDataSource> source = ownTable.As<IMETableDataSource>();
  ComPtr<ITable> data;
  // An original without reachable data leaves its copy without any too. Only a failed attachment
  // is reported as an error.
  if (!source || !copiedTable || FAILED(source->get_DataTable(&data)) || !data) return S_OK;
  return servimo::AttachTableDataSource(copiedTable, data);
}

}  // namespace

// Creates the state at first use. Code that only reads tests dynamic_ instead, so an engine
// without dynamic items never allocates it.
DynamicMapService::DynamicState& DynamicMapService::Dynamic() {
  if (!dynamic_) dynamic_ = std::make_shared<DynamicState>();
  return *dynamic_;
}

namespace {
// The next free id after the map's layers and tables.
template <class Layers, class Tables>
long NextId(const Layers& layers, const Tables& tables) {
  // Layers and tables share one range of ids, so both are searched. Layers 0, 1 and 4 with table 5
  // give 6; gaps are not filled, and an empty map starts at 0.
  long next = 0;
  for (const auto& entry : layers) next = std::max(next, entry.first + 1);
  for (const auto& entry : tables) next = std::max(next, entry.first + 1);
  return next;
}
}  // namespace

// Adds a copy of a map layer as a further layer at the top level. The given id becomes the copy's
// source id, while the id in the map is newly assigned.
HRESULT DynamicMapService::CreateDynamicLayer(IMELayer* layer, long id, IMELayer** newLayer) {
  if (!newLayer) return E_POINTER;
  *newLayer = nullptr;
  if (!map_ || !defaultView_) return Fail(E_POINTER, L"The map engine has no map.");
  if (!layer || LayerID(layer) < 0) return Fail(E_INVALIDARG, L"Only a layer of the map can be copied as a dynamic layer.");
  ComPtr<ICIMLayerDefinition> definition, copy;
  layer->get_LayerDefinition(&definition);
  // The copy gets a definition of its own, so changes to it do not reach the layer it was made
  // from.
  if (definition && !(copy = CloneOf(definition.get())))
    return Fail(E_OUTOFMEMORY, L"The layer's definition could not be copied.");
  if (FAILED(CarryTableDataSource(definition, copy)))
    return Fail(E_FAIL, L"The layer's data could not be given to its copy.");
  const long newId = NextId(layers_, tables_);
  ComPtr<IMELayer> made;
  HRESULT hr = servimo::CreateDynamicMELayer(layer, copy, nullptr, true, id, &made);
  if (FAILED(hr)) return Fail(hr, L"The dynamic layer could not be made.");
  LayerDescription description;
  // Entered under its new id before the default description is asked for by that id.
  layers_.emplace_back(newId, made);
  QueryDefaultLayerDescription(newId, description);
  description.sourceId = int32_t(id);
  description.parentLayerId = -1;
  hr = defaultView_->InsertLayerDescription(description, -1, made);
  if (FAILED(hr)) {
    // The entry just added is the last one, so removing it restores layers_ as it was and no layer
    // stays behind that the view does not know.
    layers_.pop_back();
    return Fail(hr, L"The dynamic layer could not be added to the map's view.");
  }
  // The null original tells ClearDynamicItems to remove this entry, not to put another layer back.
  // The last value is the id of the copied layer, which RelationshipEndId looks up.
  Dynamic().layers.push_back({newId, made, nullptr, LayerID(layer)});
  *newLayer = made.Detach();
  return S_OK;
}

// Gives the id of the layer a dynamic copy was made from. Ids without such a record come back
// unchanged.
long DynamicMapService::RelationshipEndId(long id) const {
  if (dynamic_)
    for (const auto& item : dynamic_->layers)
      if (item.id == id && item.copiedFrom >= 0) return item.copiedFrom;
  return id;
}

// Makes a layer over the given data, either as a new entry or in place of the map layer that
// description.layerId names. On success the description is filled with the id, renderer and data
// finally used; the map and view lists are changed only after every part has been made.
HRESULT DynamicMapService::CreateDynamicLayer(IUnknown* dataSource, IUnknown* renderer, IUnknown* featureReduction,
                                              LayerDescription& description) {
  if (!map_ || !defaultView_) return Fail(E_POINTER, L"The map engine has no map.");
  ComPtr<ITable> table = ComPtr<IUnknown>(dataSource).As<ITable>();
  if (!table) return Fail(E_INVALIDARG, L"The data source of a dynamic layer must be a table or a feature class.");
  ComPtr<ICIMRenderer> cimRenderer = ComPtr<IUnknown>(renderer).As<ICIMRenderer>();
  // No renderer is allowed and leads to a default further down; an object of the wrong kind is an
  // error.
  if (renderer && !cimRenderer) return Fail(E_INVALIDARG, L"The renderer of a dynamic layer must be a CIM renderer.");
  ComPtr<ICIMFeatureReduction> reduction = ComPtr<IUnknown>(featureReduction).As<ICIMFeatureReduction>();
  ComPtr<IFeatureClass> featureClass;
  HRESULT hr = servimo::FeatureClassOf(table, &featureClass);
  if (FAILED(hr)) return hr;
  // Keeps this value if the shape type cannot be read, and PlainRenderer then falls back to its
  // point symbol.
  LONG shapeType = formix::kGeometryNull;
  featureClass->get_ShapeType(&shapeType);

  // A map layer the description names is stood in for: its definition is kept (with its
  // renderer unless one is given), over the new data.
  const long standInId = description.layerId;
  // An id the map does not know is treated like none: the layer is made new and gets the next free
  // id, not the one asked for.
  IMELayer* standIn = standInId >= 0 ? Layer(standInId) : nullptr;
  ComPtr<ICIMLayerDefinition> definition;
  if (standIn) {
    ComPtr<ICIMLayerDefinition> own;
    standIn->get_LayerDefinition(&own);
    // Cloned because the calls below replace the renderer, the feature table and perhaps the
    // reduction, none of which may reach the map's own definition. Other kinds of layer leave
    // definition null and are refused.
    if (own && own.As<ICIMFeatureLayerDefinition>()) definition = CloneOf(own.get());
    if (!definition) return Fail(E_INVALIDARG, L"Only a feature layer of the map can take a dynamic data source.");
  } else {
    definition = Create<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
    if (!definition) return Fail(E_OUTOFMEMORY, L"The dynamic layer's definition could not be made.");
    const std::wstring name = DatasetNameOf(dataSource);
    definition->put_Name(name.empty() ? L"Dynamic layer" : name.c_str());
    definition->put_Visibility(VARIANT_TRUE);
  }
  ComPtr<ICIMGeoFeatureLayerDefinition> drawing = definition.As<ICIMGeoFeatureLayerDefinition>();
  ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
  if (!drawing || !feature) return Fail(E_UNEXPECTED, L"The dynamic layer's definition is no feature layer.");
  // The renderer is chosen in this order: the one given, the one of the layer stood in for, a
  // plain one for the shape type.
  ComPtr<ICIMRenderer> used = cimRenderer;
  if (!used && standIn) drawing->get_Renderer(&used);
  if (!used && !(used = PlainRenderer(shapeType))) return Fail(E_FAIL, L"The dynamic layer's renderer could not be made.");
  drawing->putref_Renderer(used);
  if (reduction) drawing->putref_FeatureReduction(reduction);
  ComPtr<ICIMDisplayTableDefinition> featureTable = Create<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  if (!featureTable) return Fail(E_OUTOFMEMORY, L"The dynamic layer's feature table could not be made.");
  featureTable->putref_FieldDescriptions(FieldDescriptionsOf(table));
  feature->putref_FeatureTable(featureTable);
  // The layer's writers reach its data through its definition, as for the map's own layers.
  if (FAILED(servimo::AttachTableDataSource(featureTable, table)))
    return Fail(E_FAIL, L"The dynamic layer's data could not be given to its definition.");

  ComPtr<IMELayer> made;
  hr = servimo::CreateDynamicMELayer(nullptr, definition, featureClass, !standIn, description.sourceId, &made);
  if (FAILED(hr)) return Fail(hr, L"The dynamic layer could not be made.");
  long id = standInId;
  ComPtr<IMELayer> original;
  if (standIn) {
    auto entry = std::find_if(layers_.begin(), layers_.end(), [&](const auto& e) { return e.first == standInId; });
    // Holding the replaced layer keeps it alive, both to undo a failed insertion below and to put
    // it back in ClearDynamicItems.
    original = entry->second;
    entry->second = made;
  } else {
    id = NextId(layers_, tables_);
    layers_.emplace_back(id, made);
  }
  // The view layer of a stood-in layer keeps its place among the map's layers.
  CXViewLayer* viewLayer = defaultView_->GetViewLayer(id);
  LayerDescription filled;
  // Starting from the present description keeps the view state of a stood-in layer; only the
  // members set below change.
  if (viewLayer) filled = viewLayer->Description();
  else QueryDefaultLayerDescription(id, filled);
  filled.layerId = int32_t(id);
  filled.renderer = used.As<IUnknown>();
  filled.featureReduction = reduction.As<IUnknown>();
  filled.dataSource = featureClass.As<IUnknown>();
  filled.featureTableOverride = featureTable.As<IUnknown>();
  // An expression kept from the replaced layer was written for other data, so it must not filter
  // the new rows.
  filled.definitionExpression = String();
  // A layer already in the view keeps its parent, and a new one goes to the top level.
  hr = defaultView_->InsertLayerDescription(filled, viewLayer ? filled.parentLayerId : -1, made);
  if (FAILED(hr)) {
    // Undoes the change to layers_: a stood-in layer returns to its entry, a new entry is removed.
    auto entry = std::find_if(layers_.begin(), layers_.end(), [&](const auto& e) { return e.first == id; });
    if (original) entry->second = original;
    else layers_.erase(entry);
    return Fail(hr, L"The dynamic layer could not be added to the map's view.");
  }
  // A layer stood in for twice goes back to the map's own (a dynamic one, to nothing).
  DynamicState& state = Dynamic();
  // If layer 3 is replaced twice, original holds the first replacement at this point. The earlier
  // record still has the map's own layer, and taking it over makes a later clearing go back to
  // that one.
  for (const auto& earlier : state.layers)
    if (earlier.id == id) original = earlier.original;
  // Keeps one record for each id, so ClearDynamicItems handles an entry once and compares it with
  // the layer now in place.
  state.layers.erase(std::remove_if(state.layers.begin(), state.layers.end(), [&](const auto& e) { return e.id == id; }),
                     state.layers.end());
  state.layers.push_back({id, made, original});
  const int32_t sourceId = description.sourceId;
  // Hands the settled values back, so that the caller's description refers to the layer just made.
  description.layerId = int32_t(id);
  description.sourceId = sourceId;
  description.renderer = filled.renderer;
  description.featureReduction = filled.featureReduction;
  description.dataSource = filled.dataSource;
  description.featureTableOverride = filled.featureTableOverride;
  description.parentLayerId = filled.parentLayerId;
  if (standIn) description.definitionExpression = String();
  return S_OK;
}

// Opens a layer that a registered provider describes. The provider is found by the workspace id
// and supplies the definition, the data connection is completed from the declared workspace, and
// the opened layer joins the map under a new id. It never stands in for an existing layer.
HRESULT DynamicMapService::CreateDynamicLayer(const wchar_t* workspaceId, const wchar_t* layerName,
                                              LayerDescription& description) {
  if (!map_ || !defaultView_) return Fail(E_POINTER, L"The map engine has no map.");
  const std::wstring workspace = workspaceId ? workspaceId : L"", name = layerName ? layerName : L"";
  if (workspace.empty() || name.empty()) return Fail(E_INVALIDARG, L"A workspace layer needs a workspace id and a layer name.");
  ComPtr<IDynamicLayerProvider> provider;
  if (dynamic_)
    for (const auto& [providerName, registered] : dynamic_->providers)
      if (String(providerName).EqualsNoCase(workspace.c_str())) provider = registered;
  if (!provider) return Fail(E_INVALIDARG, L"No dynamic layer provider is registered for the workspace \"" + workspace + L"\".");
  ComPtr<ICIMLayerDefinition> definition;
  HRESULT hr = provider->GetLayer(BString(name), &definition);
  if (FAILED(hr) || !definition)
    return Fail(FAILED(hr) ? hr : E_FAIL, L"The workspace \"" + workspace + L"\" has no layer \"" + name + L"\".");
  // A connection naming no workspace reads the declared workspace itself; a relative one
  // is taken from its folder.
  const std::wstring folder = DeclaredWorkspacePath(workspace.c_str());
  // The connection string may be rewritten below, and the provider's definition must not change
  // with it.
  ComPtr<ICIMLayerDefinition> copy = CloneOf(definition.get());
  if (!copy) return Fail(E_OUTOFMEMORY, L"The workspace layer's definition could not be copied.");
  ComPtr<ICIMDataConnection> connection;
  if (auto feature = copy.As<ICIMFeatureLayerDefinition>()) {
    ComPtr<ICIMDisplayTableDefinition> table;
    feature->get_FeatureTable(&table);
    if (table) table->get_DataConnection(&connection);
  } else if (auto raster = copy.As<ICIMRasterLayerDefinition>()) {
    raster->get_DataConnection(&connection);
  }
  BString connectionText;
  if (connection) connection->get_WorkspaceConnectionString(&connectionText);
  // With the declared folder /data/ws an empty connection becomes "DATABASE=/data/ws"; one that
  // already has text is kept.
  if (connection && connectionText.IsEmpty() && !folder.empty()) connection->put_WorkspaceConnectionString((L"DATABASE=" + folder).c_str());
  // Without a declared workspace only an absolute path is opened, never one taken from
  // wherever the process runs.
  if (folder.empty() && std::filesystem::path(servimo::WorkspacePathOf(connectionText.c_str(), {})).is_relative())
    return Fail(E_INVALIDARG, L"The workspace \"" + workspace + L"\" is not a declared dynamic workspace and the layer \"" + name +
                                  L"\" names no absolute workspace path.");
  ComPtr<IMELayer> opened;
  hr = CreateMELayer(copy, folder.c_str(), &opened);
  // Opening can succeed while the data stays out of reach, so validity is asked for separately.
  // Starting from false means that a failed query also counts as not valid.
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (SUCCEEDED(hr)) opened->get_Valid(&valid);
  if (FAILED(hr) || valid == VARIANT_FALSE) {
    BString why;
    // There may be no layer at all after a failure, and the message then falls back to "unknown
    // error".
    if (opened) opened->get_ConnectionError(&why);
    return Fail(FAILED(hr) ? hr : E_FAIL,
                L"The data of the workspace layer \"" + name + L"\" cannot be opened: " + (why.IsEmpty() ? L"unknown error" : why.str()));
  }
  ComPtr<IMELayer> made;
  hr = servimo::CreateDynamicMELayer(opened, nullptr, nullptr, true, description.sourceId, &made);
  if (FAILED(hr)) return Fail(hr, L"The dynamic layer could not be made.");
  const long id = NextId(layers_, tables_);
  layers_.emplace_back(id, made);
  LayerDescription filled;
  QueryDefaultLayerDescription(id, filled);
  filled.parentLayerId = -1;
  hr = defaultView_->InsertLayerDescription(filled, -1, made);
  if (FAILED(hr)) {
    // Takes back the entry added above, which is still the last one.
    layers_.pop_back();
    return Fail(hr, L"The dynamic layer could not be added to the map's view.");
  }
  Dynamic().layers.push_back({id, made, nullptr});
  // The next line overwrites the whole description, the caller's source id included, so it is
  // saved and put back.
  const int32_t sourceId = description.sourceId;
  description = filled;
  description.sourceId = sourceId;
  ComPtr<IFeatureClass> featureClass;
  // A layer without a feature class, such as a raster, leaves dataSource as the default
  // description gave it.
  if (made->get_FeatureClass(&featureClass) == S_OK) description.dataSource = featureClass.As<IUnknown>();
  return S_OK;
}

// The counterpart of the dynamic layers for standalone tables: it replaces the table whose id the
// description carries, or adds a new one. The view is not involved, since this only changes the
// tables_ list.
HRESULT DynamicMapService::CreateDynamicTable(IUnknown* dataSource, IUnknown* tableDescription) {
  if (!map_) return Fail(E_POINTER, L"The map engine has no map.");
  ComPtr<IStandaloneTableDescription> request = ComPtr<IUnknown>(tableDescription).As<IStandaloneTableDescription>();
  if (!request) return Fail(E_INVALIDARG, L"A dynamic table needs a standalone table description.");
  ComPtr<ITable> table = ComPtr<IUnknown>(dataSource).As<ITable>();
  if (!table) return Fail(E_INVALIDARG, L"The data source of a dynamic table must be a table.");
  // Stays -1 when the description gives no id, which asks for a new table. An id unknown to the
  // map has the same effect.
  LONG requested = -1;
  request->get_ID(&requested);
  IMEStandaloneTable* standIn = requested >= 0 ? StandaloneTable(requested) : nullptr;
  ComPtr<ICIMStandaloneTableDefinition> definition;
  if (standIn) {
    ComPtr<ICIMStandaloneTableDefinition> own;
    standIn->get_Definition(&own);
    // Works on a clone so that the map's own definition keeps its fields and filter.
    if (own) definition = CloneOf(own.get());
  } else {
    definition = Create<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
    const std::wstring name = DatasetNameOf(dataSource);
    if (definition) definition->put_Name(name.empty() ? L"Dynamic table" : name.c_str());
  }
  ComPtr<ICIMDisplayTableDefinition> display = definition.As<ICIMDisplayTableDefinition>();
  // Either branch above can leave the definition null, and this one test catches both.
  if (!display) return Fail(E_OUTOFMEMORY, L"The dynamic table's definition could not be made.");
  display->putref_FieldDescriptions(FieldDescriptionsOf(table));
  // A filter taken over from the replaced table must not apply to the new data.
  display->put_DefinitionExpression(L"");
  // The table's writers reach its data through its definition, as for the map's own tables.
  servimo::AttachTableDataSource(definition, table);
  ComPtr<IMEStandaloneTable> made;
  HRESULT hr = servimo::CreateDynamicMETable(table, definition, &made);
  if (FAILED(hr)) return Fail(hr, L"The dynamic table could not be made.");
  long id = requested;
  ComPtr<IMEStandaloneTable> original;
  if (standIn) {
    auto entry = std::find_if(tables_.begin(), tables_.end(), [&](const auto& e) { return e.first == id; });
    // Kept so that ClearDynamicItems can put the replaced table back.
    original = entry->second;
    entry->second = made;
  } else {
    id = NextId(layers_, tables_);
    tables_.emplace_back(id, made);
  }
  DynamicState& state = Dynamic();
  // As with layers, a second replacement takes over the original of the first, so clearing returns
  // to the map's own table.
  for (const auto& earlier : state.tables)
    if (earlier.id == id) original = earlier.original;
  state.tables.erase(std::remove_if(state.tables.begin(), state.tables.end(), [&](const auto& e) { return e.id == id; }),
                     state.tables.end());
  state.tables.push_back({id, made, original});
  // This is how the caller learns the id of a new table; for a replaced one the value stays the
  // same.
  request->put_ID(LONG(id));
  return S_OK;
}

// Takes the dynamic layers and tables out of the map, puts back what they replaced and builds the
// default view anew. Registered providers and custom graphics are kept.
void DynamicMapService::ClearDynamicItems() {
  // With nothing to remove the view is not rebuilt.
  if (!dynamic_ || (dynamic_->layers.empty() && dynamic_->tables.empty())) return;
  std::vector<long> dropped;
  for (const auto& item : dynamic_->layers) {
    auto entry = std::find_if(layers_.begin(), layers_.end(), [&](const auto& e) { return e.first == item.id; });
    // Noted before the ownership test below, so the view state under this id is dropped even when
    // the entry itself is left alone.
    dropped.push_back(item.id);
    // Only what is still ours: a schema refresh may have indexed the map anew.
    if (entry == layers_.end() || entry->second.get() != item.dynamic.get()) continue;
    if (item.original) entry->second = item.original;
    else layers_.erase(entry);
  }
  for (const auto& item : dynamic_->tables) {
    auto entry = std::find_if(tables_.begin(), tables_.end(), [&](const auto& e) { return e.first == item.id; });
    if (entry == tables_.end() || entry->second.get() != item.dynamic.get()) continue;
    if (item.original) entry->second = item.original;
    else tables_.erase(entry);
  }
  // Cleared only after both loops, which read the originals from these lists.
  dynamic_->layers.clear();
  dynamic_->tables.clear();
  if (!map_ || !defaultView_) return;
  // The default view again without them; the map's other layers keep their state.
  auto view = std::make_unique<CXMapView>();
  if (FAILED(view->Init(map_, this, false))) return;
  // The settings of the map go over first, then those of each layer that stays.
  view->ApplyMapDescription(defaultView_->Description());
  std::vector<CXViewLayer*> kept;
  defaultView_->GetViewLayers(nullptr, true, false, kept, 0.0);
  // Ids of dynamic items are passed over. A layer that was stood in for therefore returns with the
  // state the new view gave it, not with that of its replacement.
  for (CXViewLayer* layer : kept)
    if (std::find(dropped.begin(), dropped.end(), layer->Number()) == dropped.end())
      view->ApplyLayerDescription(layer->Description());
  // Comes last because the loop above still reads layers of the old view, which this assignment
  // destroys.
  defaultView_ = std::move(view);
}

// Registers a provider under its own name. A name that differs only in case from a registered one
// replaces that provider, so a lookup finds a single match.
HRESULT DynamicMapService::RegisterDynamicLayerProvider(IUnknown* provider) {
  ComPtr<IDynamicLayerProvider> layers = ComPtr<IUnknown>(provider).As<IDynamicLayerProvider>();
  if (!layers) return Fail(E_INVALIDARG, L"A dynamic layer provider must answer IDynamicLayerProvider.");
  BString name;
  HRESULT hr = layers->get_Name(&name);
  if (FAILED(hr) || name.IsEmpty()) return Fail(E_INVALIDARG, L"A dynamic layer provider needs a name.");
  auto& providers = Dynamic().providers;
  for (auto& entry : providers)
    if (String(entry.first).EqualsNoCase(name.c_str())) {
      entry.second = layers;
      return S_OK;
    }
  providers.emplace_back(name.str(), layers);
  return S_OK;
}

// Checked on entry, so unreadable geometry or a missing symbol is reported to whoever adds the
// graphic, not first at drawing. The list holds a reference to the caller's object, not a copy.
HRESULT DynamicMapService::AddCustomGraphic(IUnknown* graphic) {
  ComPtr<ICIMGraphic> cim = ComPtr<IUnknown>(graphic).As<ICIMGraphic>();
  if (!cim) return Fail(E_INVALIDARG, L"A custom graphic must be a CIM graphic.");
  HRESULT hr = servimo::CheckCustomGraphic(cim);
  // Returned as it is, because the check has already posted its own error info and Fail would
  // replace it.
  if (FAILED(hr)) return hr;
  Dynamic().graphics.push_back(cim);
  return S_OK;
}

// Zero while no dynamic state exists; asking does not create it.
size_t DynamicMapService::CustomGraphicCount() const { return dynamic_ ? dynamic_->graphics.size() : 0; }
