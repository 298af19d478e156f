// The engine's map, layers and standalone tables over a document's CIM definitions.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>

#include <Formix/GeometryTypes.h>
#include <Formix/OgrBridge.h>
#include <Krgapi/KRGCanvas.h>
#include <ole/errorinfo.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/ConnectString.h>
#include <Tabulon/Workspace.h>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ItemCollection.h>
#include <Mervel/MultidimensionalSource.h>
#include "ExtentProjection.h"
#include "FeatureLayerGrids.h"
#include "ItemSlice.h"
#include <Servimo/ItemSource.h>
#include "RasterDrawer.h"
#include "XYEventLayers.h"
#include "Servimo/LayerData.h"
#include "Servimo/LayerLegend.h"
#include "Servimo/MEMap.h"
#include "Servimo/TableDataSource.h"
#include <Formix/ClassIds.h>

namespace servimo {
using namespace Kesh;

// Takes the path out of a connection string: "DATABASE=data/roads.gpkg;X=1" with the folder
// "/maps" gives "/maps/data/roads.gpkg". Text without the key is taken as a path itself.
std::wstring WorkspacePathOf(const wchar_t* connection, const std::filesystem::path& folder) {
  std::wstring text = connection ? connection : L"";
  for (const wchar_t* key : {L"DATABASE=", L"database="}) {
    size_t at = text.find(key);
    if (at != std::wstring::npos) {
      text = text.substr(at + wcslen(key));
      // Without a semicolon find gives npos, and substr then keeps the whole rest.
      text = text.substr(0, text.find(L';'));
    }
  }
  std::filesystem::path path(text);
  // An empty path is not joined to the folder: callers test for empty to report that the
  // connection names no workspace, and would otherwise get the document's folder.
  if (!text.empty() && path.is_relative() && !folder.empty()) path = folder / path;
  return path.wstring();
}

namespace {

// Reports a failure in two ways: in the caller's text, when it keeps one, and in the COM error
// info. Its result is returned directly as the caller's HRESULT.
HRESULT Fail(HRESULT hr, const std::wstring& message, std::wstring* error) {
  if (error) *error = message;
  return ole::PostErrorInfo(GUID_NULL, L"Servimo", message.c_str(), hr);
}

// The workspace path of the connection's connection string, taken relative to the
// document's folder.
std::wstring WorkspacePath(ICIMDataConnection* connection, const std::wstring& folder) {
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  return WorkspacePathOf(TextOf(raw).c_str(), folder);
}

// The workspaces a map's layers and tables opened, by path: layers over one GeoPackage or
// folder share its workspace object, as they share the data.
using WorkspaceShare = std::shared_ptr<std::map<std::wstring, ComPtr<IWorkspace>>>;

// Opens the workspace a connection names, or hands out the one already opened for the same path.
// The steps run from the connection's text, through in-memory workspaces, to the shared ones and
// then the disk; each failure leaves its own message in `error`.
HRESULT OpenWorkspace(ICIMDataConnection* connection, const std::wstring& folder, IWorkspace** out,
                      std::wstring* error, const WorkspaceShare& share = {}) {
  // A connection's properties must read, and its password decrypt, before it opens.
  BSTR raw = nullptr;
  connection->get_WorkspaceConnectionString(&raw);
  const std::wstring text = TextOf(raw);
  // Text without an equals sign is a bare path and has no properties to check. The parsed
  // properties themselves are not used further; only the success of the parsing counts.
  if (text.find(L'=') != std::wstring::npos) {
    ComPtr<IPropertySet> properties;
    const HRESULT parsed = tabulon::ParseConnectString(text.c_str(), &properties);
    if (FAILED(parsed)) return Fail(parsed, L"The data connection's connection string cannot be used.", error);
  }
  // In-memory workspaces are the process's, opened by name.
  if (Kesh::IsInMemoryDataConnection(connection)) {
    // Handled before the path is looked at, since the checks below ask for something that exists
    // on disk.
    const HRESULT opened = Kesh::OpenInMemoryWorkspace(connection, out);
    if (FAILED(opened)) return Fail(opened, L"The in-memory workspace of the data connection could not be opened.", error);
    return S_OK;
  }
  std::wstring path = WorkspacePath(connection, folder);
  if (path.empty()) return Fail(E_INVALIDARG, L"The data connection names no workspace.", error);
  // Normalizing lets different spellings share one workspace: "/maps/a/../roads.gpkg" and
  // "/maps/roads.gpkg" give the same key. It works on the text alone and does not follow links.
  const std::wstring key = std::filesystem::path(path).lexically_normal().wstring();
  if (share) {
    auto found = share->find(key);
    if (found != share->end() && found->second) return ComPtr<IWorkspace>(found->second).CopyTo(out);
  }
  // The overloads with an error code do not throw, so a path that cannot be examined ends as "does
  // not exist" and no exception crosses the COM methods that call this.
  std::error_code ec;
  bool isFolder = std::filesystem::is_directory(path, ec);
  if (!isFolder && !std::filesystem::exists(path, ec))
    return Fail(E_INVALIDARG, L"The workspace " + path + L" does not exist.", error);
  ComPtr<IWorkspaceFactory> factory;
  // A folder is opened as shapefiles and an existing file as a GeoPackage; the file's extension is
  // not looked at.
  HRESULT hr = QzCreateInstance(isFolder ? tabulon::CLSID_ShapefileWorkspaceFactory : tabulon::CLSID_GeoPackageWorkspaceFactory,
                                nullptr, CLSCTX_ALL, IID_IWorkspaceFactory, factory.OutVoid());
  if (FAILED(hr)) return Fail(hr, L"No workspace factory for " + path + L".", error);
  BString bpath(path.c_str());
  hr = factory->OpenFromFile(bpath, out);
  if (FAILED(hr)) return Fail(hr, L"The workspace " + path + L" could not be opened.", error);
  // Entered only after a successful opening, so a failed one is tried afresh next time. The entry
  // holds a reference: the workspace stays open as long as the map or a layer or table keeps the
  // share.
  if (share && *out) (*share)[key] = ComPtr<IWorkspace>(*out);
  return S_OK;
}

std::wstring DatasetName(ICIMDataConnection* connection) {
  BSTR raw = nullptr;
  connection->get_Dataset(&raw);
  return TextOf(raw);
}

// Walks its own copy of the list, each layer held by a reference, so changes to the container
// after GetLayers do not disturb a walk under way.
class LayerEnum : public QzObject<IEnumMELayer> {
 public:
  explicit LayerEnum(std::vector<ComPtr<IMELayer>> layers) : layers_(std::move(layers)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Next(IMELayer** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    // The end is S_FALSE with a null layer, which is a success code; a loop must test for S_OK or
    // for the null.
    if (next_ >= layers_.size()) return S_FALSE;
    return layers_[next_++].CopyTo(layer);
  }

 private:
  std::vector<ComPtr<IMELayer>> layers_;
  size_t next_ = 0;
};

// Members listed top first; GetLayers walks them depth first.
class LayerList : public IMELayerContainer {
 public:
  HRESULT get_LayerCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(members_.size());
    return S_OK;
  }
  HRESULT get_Layer(LONG index, IMELayer** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    // The sign is tested before the conversion, since a negative index would turn into a huge
    // size_t.
    if (index < 0 || size_t(index) >= members_.size()) return E_INVALIDARG;
    return members_[size_t(index)].CopyTo(layer);
  }
  // A null filter takes every layer. When nothing matches, the caller still gets an enumerator, an
  // empty one, and S_OK.
  HRESULT GetLayers(const IID* filter, VARIANT_BOOL recursive, IEnumMELayer** layers) override {
    if (!layers) return E_POINTER;
    std::vector<ComPtr<IMELayer>> found;
    Collect(filter, recursive != VARIANT_FALSE, &found);
    *layers = QzMakeObject<LayerEnum, IEnumMELayer>(std::move(found)).Detach();
    return *layers ? S_OK : E_OUTOFMEMORY;
  }
  // A group comes before its members: for a list of the group G with A and B, then C, a recursive
  // walk gives G, A, B, C and a flat one G, C.
  void Collect(const IID* filter, bool recursive, std::vector<ComPtr<IMELayer>>* out) const {
    for (const auto& layer : members_) {
      ComPtr<IUnknown> probe;
      // The filter decides only whether this layer is listed. A group that fails it is still
      // entered below, so matching layers inside it are found.
      if (!filter || SUCCEEDED(layer->QueryInterface(*filter, probe.OutVoid()))) out->push_back(layer);
      ComPtr<IMELayerContainer> group = layer.As<IMELayerContainer>();
      // The cast relies on each container in the list being a LayerList. That holds for MELayer,
      // the class LoadLayers fills the lists with; another class offering IMELayerContainer would
      // break it.
      if (recursive && group) static_cast<LayerList*>(group.get())->Collect(filter, true, out);
    }
  }
  // Public because MEMap::LoadLayers fills a group's members from outside once the layer has been
  // made.
  std::vector<ComPtr<IMELayer>> members_;

 protected:
  // Protected, so that nothing can delete a layer or a map through this base; their lifetime
  // belongs to QzObject's reference count.
  ~LayerList() = default;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// One class serves every kind of layer. The constructor settles the kind from the definition's
// interfaces, and QueryOther then offers only the interfaces that fit it, so callers learn what a
// layer can do by asking for them. A layer whose data does not open still exists: it reports
// itself invalid and keeps the reason as text.
class MELayer : public QzObject<IMELayer, IMEDataReconnect, IDataset>,
                public LayerList,
                public IMERasterLayer,
                public IMEItemSlice,
                public IMEItemSource,
                public IMELayerDataObject,
                public IMENoLayerData,
                public IMENoGeometryType,
                public IMEDynamicLegend,
                public IMEBinningLayer {
 public:
  MELayer(ICIMLayerDefinition* definition, std::wstring folder, WorkspaceShare workspaces = {})
      : definition_(definition), folder_(std::move(folder)), workspaces_(std::move(workspaces)) {
    ComPtr<IUnknown> probe;
    // A definition that matches none of these, such as a service layer's, stays Kind::Other and
    // opens no data.
    if (definition_.As<ICIMGroupLayerDefinition>()) kind_ = Kind::Group;
    else if (definition_.As<ICIMFeatureLayerDefinition>()) kind_ = Kind::Feature;
    else if (definition_.As<ICIMRasterLayerDefinition>()) kind_ = Kind::Raster;
    // Annotation draws from its feature class, as feature layers do.
    else if (definition_.As<ICIMAnnotationLayerDefinition>()) kind_ = Kind::Feature;
    // The result is dropped on purpose of the design seen in get_Valid and get_ConnectionError:
    // one broken source must not keep the layer out of the map. The members used here are set by
    // now, which Reconnect needs.
    if (kind_ == Kind::Feature || kind_ == Kind::Raster) Reconnect();
  }
  // Several bases bring their own IUnknown methods. Sending them all to QzObject gives the object
  // one reference count and one set of interfaces, whichever base a caller holds.
  HRESULT QueryInterface(REFIID iid, void** out) override { return QzObject::QueryInterface(iid, out); }
  ULONG AddRef() override { return QzObject::AddRef(); }
  ULONG Release() override { return QzObject::Release(); }

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return definition_->get_Name(name);
  }
  HRESULT get_Valid(VARIANT_BOOL* valid) override {
    if (!valid) return E_POINTER;
    bool ok = kind_ == Kind::Group || (kind_ == Kind::Feature && featureClass_) || (kind_ == Kind::Raster && !Raster().empty());
    // A group is valid when all its members are, nested groups included; one without members
    // counts as valid.
    if (kind_ == Kind::Group)
      for (const auto& member : members_) {
        VARIANT_BOOL v = VARIANT_FALSE;
        member->get_Valid(&v);
        ok = ok && v != VARIANT_FALSE;
      }
    *valid = ok ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    if (!definition) return E_POINTER;
    return definition_.CopyTo(definition);
  }
  HRESULT get_TypeText(BSTR* text) override {
    if (!text) return E_POINTER;
    // Indexed by Kind, so the texts must keep the order of that enum. Annotation layers have
    // Kind::Feature and read "Feature Layer".
    static const wchar_t* kTexts[] = {L"Layer", L"Feature Layer", L"Group Layer", L"Raster Layer"};
    *text = SysAllocString(kTexts[int(kind_)]);
    return S_OK;
  }
  HRESULT get_Capabilities(LONG* flags) override {
    if (!flags) return E_POINTER;
    *flags = kind_ == Kind::Feature ? ovraMELayerCanDraw | ovraMELayerCanQuery | ovraMELayerCanIdentify | ovraMELayerHasLabels
             : kind_ == Kind::Group || kind_ == Kind::Raster ? ovraMELayerCanDraw : 0;
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    if (kind_ == Kind::Group) {
      for (const auto& member : members_) {
        ComPtr<IEnvelope> part;
        if (member->get_Extent(&part) != S_OK || !part) continue;
        if (!*extent) *extent = part.Detach();
        else (*extent)->Union(part);
      }
      return *extent ? S_OK : S_FALSE;
    }
    if (kind_ == Kind::Raster) {
      // Keeps ReconnectRaster from replacing the extent while a reference to it is being taken.
      std::lock_guard<std::mutex> lock(rasterLock_);
      return rasterExtent_ ? rasterExtent_.CopyTo(extent) : S_FALSE;
    }
    ComPtr<IGeoDataset> geo = featureClass_.As<IGeoDataset>();
    if (!geo) return S_FALSE;
    return geo->get_Extent(extent);
  }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    if (!featureClass) return E_POINTER;
    *featureClass = nullptr;
    if (!featureClass_) return S_FALSE;
    return featureClass_.CopyTo(featureClass);
  }
  // While no feature class is open the type is the null geometry and the result S_FALSE.
  HRESULT get_GeometryType(LONG* type) override {
    if (!type) return E_POINTER;
    *type = formix::kGeometryNull;
    return featureClass_ ? featureClass_->get_ShapeType(type) : S_FALSE;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    return definition_->get_TimeDimension(time);
  }
  // Where the connection sits depends on the definition: in a feature layer's table, on a raster
  // layer itself, or in the service part of an annotation layer.
  HRESULT get_DataConnection(ICIMDataConnection** connection) override {
    if (!connection) return E_POINTER;
    *connection = nullptr;
    ComPtr<ICIMFeatureLayerDefinition> feature = definition_.As<ICIMFeatureLayerDefinition>();
    ComPtr<ICIMDisplayTableDefinition> table;
    if (feature) feature->get_FeatureTable(&table);
    if (table) table->get_DataConnection(connection);
    ComPtr<ICIMRasterLayerDefinition> raster = definition_.As<ICIMRasterLayerDefinition>();
    if (raster) raster->get_DataConnection(connection);
    // Limited to annotation. Other service layers get S_FALSE here, and their connection is handed
    // out through get_DataObject instead.
    ComPtr<ICIMServiceLayerDefinition> annotation =
        definition_.As<ICIMAnnotationLayerDefinition>() ? definition_.As<ICIMServiceLayerDefinition>() : nullptr;
    if (annotation && !*connection) annotation->get_DataConnection(connection);
    return *connection ? S_OK : S_FALSE;
  }
  // The text of the last failed connection; empty once a connection succeeds, and for kinds that
  // open no data.
  HRESULT get_ConnectionError(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocString(error_.c_str());
    return S_OK;
  }
  // IDataset: the layer's name; a layer has no workspace of its own.
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = 0;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return S_FALSE;
  }
  HRESULT get_RasterName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    const std::string raster = Raster();
    if (raster.empty()) return S_FALSE;
    *name = SysAllocString(ole::FromUtf8(raster).c_str());
    return S_OK;
  }
  // Opens the layer's data again from its definition. For features the new class replaces the old
  // one only when it is open, so after a failure the earlier class stays in use beside the new
  // error text. A raster is cleared first instead.
  HRESULT Reconnect() override {
    if (kind_ == Kind::Raster) return ReconnectRaster();
    if (kind_ != Kind::Feature) return S_OK;
    // The remembered answer belongs to the old connection, so get_ItemCollection must ask again.
    overItems_ = -1;
    ComPtr<ICIMDataConnection> connection;
    if (get_DataConnection(&connection) != S_OK) return Fail(E_FAIL, L"The layer has no data connection.", &error_);
    ComPtr<IFeatureClass> opened;
    // A CSV file's rows drawn as points.
    HRESULT hr = OpenXYEventFeatureClass(connection, folder_, &opened, &error_);
    if (FAILED(hr)) return hr;
    // S_FALSE means that the connection is not to rows drawn as points, so its dataset is opened
    // from a workspace. S_OK has filled `opened` already.
    if (hr == S_FALSE) {
    ComPtr<IWorkspace> workspace;
    hr = OpenWorkspace(connection, folder_, &workspace, &error_, workspaces_);
    if (FAILED(hr)) return hr;
    std::wstring dataset = DatasetName(connection);
    BString name(dataset.c_str());
    hr = workspace->OpenFeatureClass(name, &opened);
    // A success code without a feature class is treated as a failure too, and then needs a failing
    // code of its own.
    if (FAILED(hr) || !opened) return Fail(FAILED(hr) ? hr : E_FAIL, L"The dataset " + dataset + L" could not be opened.", &error_);
    }
    featureClass_ = opened;
    error_.clear();
    // The feature table's definition reaches its data through the engine's data source.
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition_.As<ICIMFeatureLayerDefinition>()) {
      // An annotation layer has no feature layer definition and so skips this, though its feature
      // class is open.
      ComPtr<ICIMDisplayTableDefinition> table;
      if (SUCCEEDED(feature->get_FeatureTable(&table)) && table)
        servimo::AttachTableDataSource(table, ComPtr<IFeatureClass>(opened).As<ITable>());
    }
    return S_OK;
  }

 protected:
  // The class inherits all these interfaces, but each is offered only where it means something for
  // the layer's kind. The reference added in each branch is the caller's to release.
  HRESULT QueryOther(REFIID iid, void** out) override {
    // Collect takes a layer that answers this as a group and enters it, so other kinds must not
    // offer it although they have a member list.
    if (iid == IID_IMELayerContainer && kind_ == Kind::Group) {
      *out = static_cast<IMELayerContainer*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMERasterLayer && kind_ == Kind::Raster) {
      *out = static_cast<IMERasterLayer*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMEItemSlice && kind_ == Kind::Feature) {
      *out = static_cast<IMEItemSlice*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMEItemSource && kind_ == Kind::Feature) {
      *out = static_cast<IMEItemSource*>(this);
      AddRef();
      return S_OK;
    }
    // Layers the engine reads nothing from: their connection when they have one, else the
    // mark of no data (group layers too).
    if (iid == IID_IMELayerDataObject && kind_ == Kind::Other && ServiceConnection()) {
      *out = static_cast<IMELayerDataObject*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMENoLayerData && (kind_ == Kind::Group || (kind_ == Kind::Other && !ServiceConnection()))) {
      *out = static_cast<IMENoLayerData*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMENoGeometryType && definition_.As<ICIMAnnotationLayerDefinition>()) {
      *out = static_cast<IMENoGeometryType*>(this);
      AddRef();
      return S_OK;
    }
    if (iid == IID_IMEDynamicLegend && kind_ == Kind::Feature) {
      *out = static_cast<IMEDynamicLegend*>(this);
      AddRef();
      return S_OK;
    }
    // A feature layer's features are put into the cells of its grids.
    if (iid == IID_IMEBinningLayer && kind_ == Kind::Feature && definition_.As<ICIMFeatureLayerDefinition>()) {
      *out = static_cast<IMEBinningLayer*>(this);
      AddRef();
      return S_OK;
    }
    return QzObject::QueryOther(iid, out);
  }

 public:
  HRESULT get_DataObject(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<ICIMDataConnection> connection = ServiceConnection();
    if (!connection) return S_FALSE;
    *object = connection.As<IUnknown>().Detach();
    return S_OK;
  }
  HRESULT get_SupportsDynamicLegends(VARIANT_BOOL* supports) override {
    if (!supports) return E_POINTER;
    *supports = featureClass_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_BinningCapabilities(IMEBinningCapabilities** capabilities) override {
    return Grids(IID_IMEBinningCapabilities, reinterpret_cast<void**>(capabilities));
  }
  HRESULT get_AggregationSource(IMEAggregationSource** source) override {
    return Grids(IID_IMEAggregationSource, reinterpret_cast<void**>(source));
  }
  HRESULT get_Table(ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    ComPtr<IFeatureClass> featureClass;
    // Goes through the feature class, so only layers with an open one have a table. QueryInterface
    // already adds the caller's reference.
    if (get_FeatureClass(&featureClass) != S_OK || !featureClass) return S_FALSE;
    return featureClass->QueryInterface(IID_ITable, reinterpret_cast<void**>(table));
  }

 public:
  HRESULT get_SliceWhereClause(BSTR* where) override {
    if (!where) return E_POINTER;
    *where = nullptr;
    // The clause is worked out from the connection at each call, so it follows a change of the
    // definition without a reconnect.
    ComPtr<ICIMDataConnection> connection;
    if (get_DataConnection(&connection) != S_OK) return S_FALSE;
    return Kesh::GetItemSliceWhereClause(connection, folder_.c_str(), where);
  }
  HRESULT get_ItemCollection(IUnknown** collection) override {
    if (!collection) return E_POINTER;
    *collection = nullptr;
    // Most layers are over no items: that answer is kept until the layer reconnects.
    if (overItems_ == 0) return S_FALSE;
    ComPtr<ICIMDataConnection> connection;
    if (get_DataConnection(&connection) != S_OK) return S_FALSE;
    const HRESULT hr = Kesh::GetItemCollectionFromDataConn(connection, folder_.c_str(), collection);
    // Only S_FALSE is remembered. A failure may pass, so it is tried again, and a collection that
    // was found is fetched anew each time.
    if (hr == S_FALSE) overItems_ = 0;
    return hr;
  }

 private:
  // The data connection of a service layer (WMS, map image and tiled layers).
  ComPtr<ICIMDataConnection> ServiceConnection() const {
    ComPtr<ICIMDataConnection> connection;
    if (ComPtr<ICIMServiceLayerDefinition> service = definition_.As<ICIMServiceLayerDefinition>())
      service->get_DataConnection(&connection);
    return connection;
  }
  // Both binning interfaces come from this one object, so they work on the same grids.
  HRESULT Grids(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // call_once lets two threads ask at the same time and still makes a single object; the later
    // one waits until it is there.
    std::call_once(gridsMade_, [this] { grids_ = servimo::CreateFeatureLayerGrids(); });
    return grids_ ? grids_->QueryInterface(iid, out) : E_OUTOFMEMORY;
  }
  // The raster of a folder's file, or of a GeoPackage's raster table, opened once to
  // check it and to take its extent; the drawer opens it again for each drawing.
  std::string Raster() const {
    // A copy is returned, so the lock is held just for the copying and a reconnect cannot change
    // the text under the caller.
    std::lock_guard<std::mutex> lock(rasterLock_);
    return raster_;
  }
  // Opens the raster once to prove that it can be read and to take its extent. The state is
  // cleared first and set again at the very end, so each early return leaves the layer invalid
  // with its reason in error_.
  HRESULT ReconnectRaster() {
    {
      // The lock ends with this block: opening files can be slow, and get_Valid or get_Extent
      // should not wait for it.
      std::lock_guard<std::mutex> lock(rasterLock_);
      raster_.clear();
      rasterExtent_ = nullptr;
    }
    ComPtr<ICIMDataConnection> connection;
    if (get_DataConnection(&connection) != S_OK) return Fail(E_FAIL, L"The layer has no data connection.", &error_);
    std::wstring path = WorkspacePath(connection, folder_), dataset = DatasetName(connection);
    if (path.empty()) return Fail(E_INVALIDARG, L"The data connection names no workspace.", &error_);
    std::error_code ec;
    std::wstring name;
    // The name GDAL gets depends on the path: a folder "/data" with "dem.tif" gives
    // "/data/dem.tif", a file "/data/a.gpkg" with "dem" gives "GPKG:/data/a.gpkg:dem", and other
    // files stand for themselves.
    if (std::filesystem::is_directory(path, ec)) {
      if (dataset.empty()) return Fail(E_INVALIDARG, L"The data connection names no raster.", &error_);
      name = (std::filesystem::path(path) / dataset).wstring();
    } else if (!std::filesystem::exists(path, ec)) {
      return Fail(E_INVALIDARG, L"The workspace " + path + L" does not exist.", &error_);
    } else if (!dataset.empty() && std::filesystem::path(path).extension() == L".gpkg") {
      name = L"GPKG:" + path + L":" + dataset;
    } else {
      name = path;
    }
    // A multidimensional raster draws one slice: the one its connection is pointed at,
    // else the first. A file that is no multidimensional raster is drawn as it is.
    const std::map<std::wstring, std::wstring> slice = Kesh::DimensionValuesOfConnection(connection);
    // Equal names mean that the connection points at a single file, neither in a folder nor a
    // GeoPackage's table; only such a file is looked at for slices.
    if (name == path && std::filesystem::path(path).extension() != L".gpkg") {
      std::string sliceName;
      std::wstring reason;
      // A failure counts only when the connection asks for a slice, as drawing the plain file
      // would then show something other than what was asked. Without one, the file is opened under
      // its own name.
      HRESULT hr = Kesh::RasterSliceName(path, dataset, slice, &sliceName, &reason);
      if (SUCCEEDED(hr)) name = ole::FromUtf8(sliceName);
      else if (!slice.empty()) return Fail(hr, reason, &error_);
    }
    std::wstring problem;
    GDALDatasetH ds = OpenRaster(ole::ToUtf8(name), nullptr, &problem);
    if (!ds) return Fail(E_FAIL, problem, &error_);
    double g[6];
    GDALGetGeoTransform(ds, g);
    const double w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    // All four corners are needed because the transform may turn the raster, and its rows usually
    // run downwards. With g = {100, 2, 0, 500, 0, -2} and 50 by 30 pixels the corners span 100 to
    // 200 in x and 440 to 500 in y.
    double xs[4] = {g[0], g[0] + w * g[1], g[0] + h * g[2], g[0] + w * g[1] + h * g[2]};
    double ys[4] = {g[3], g[3] + w * g[4], g[3] + h * g[5], g[3] + w * g[4] + h * g[5]};
    ComPtr<IEnvelope> extent;
    if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, extent.OutVoid())) && extent) {
      extent->PutCoords(*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                        *std::max_element(ys, ys + 4));
      ComPtr<ISpatialReference> sr;
      // The reference belongs to the open dataset, so the engine's own is made from it before
      // GDALClose.
      if (OGRSpatialReferenceH own = GDALGetSpatialRef(ds)) formix::CreateSpatialReference(OGRSpatialReference::FromHandle(own), &sr);
      if (sr) extent->putref_SpatialReference(sr);
    }
    GDALClose(ds);
    // Done before the raster's name is set: when the attribute table fails, the name is still
    // empty and get_Valid says no.
    const HRESULT attributes = ConnectAttributeTable();
    if (FAILED(attributes)) return attributes;
    // Name and extent are set under one lock, so a reader never finds the new extent while the
    // raster's name is still empty.
    std::lock_guard<std::mutex> lock(rasterLock_);
    raster_ = ole::ToUtf8(name);
    rasterExtent_ = extent;
    error_.clear();
    return S_OK;
  }

  // The raster's attribute table reaches its rows through the engine's data source, as a feature
  // layer's table does. A table that does not open leaves the layer invalid.
  HRESULT ConnectAttributeTable() {
    ComPtr<ICIMRasterLayerDefinition> raster = definition_.As<ICIMRasterLayerDefinition>();
    ComPtr<ICIMDisplayTableDefinition> table;
    // Having no attribute table is the usual case and counts as success.
    if (!raster || raster->get_AttributeTable(&table) != S_OK || !table) return S_OK;
    // The definition is handed a null table before anything below can fail; the real one follows
    // only when it has opened.
    servimo::AttachTableDataSource(table, nullptr);
    ComPtr<ICIMDataConnection> connection;
    if (table->get_DataConnection(&connection) != S_OK || !connection)
      return Fail(E_FAIL, L"The attribute table has no data connection.", &error_);
    ComPtr<IWorkspace> workspace;
    HRESULT hr = OpenWorkspace(connection, folder_, &workspace, &error_, workspaces_);
    if (FAILED(hr)) return hr;
    const std::wstring dataset = DatasetName(connection);
    ComPtr<ITable> opened;
    hr = workspace->OpenTable(BString(dataset.c_str()), &opened);
    if (FAILED(hr) || !opened)
      return Fail(FAILED(hr) ? hr : E_FAIL, L"The attribute table " + dataset + L" could not be opened.", &error_);
    if (FAILED(hr = servimo::AttachTableDataSource(table, opened)))
      return Fail(hr, L"The attribute table " + dataset + L" could not be given to the layer.", &error_);
    return S_OK;
  }

  // The order is tied to the texts in get_TypeText, which uses the value as an index.
  enum class Kind { Other, Feature, Group, Raster };
  ComPtr<ICIMLayerDefinition> definition_;
  std::wstring folder_;
  // Empty for a layer made by CreateMELayer; OpenWorkspace then opens a workspace without sharing
  // it.
  WorkspaceShare workspaces_;
  Kind kind_ = Kind::Other;
  ComPtr<IFeatureClass> featureClass_;
  // A raster layer's raster (its GDAL name; empty while invalid) and extent, reconnected
  // while drawings read them.
  std::atomic<int> overItems_{-1};  // over an item collection: -1 not known yet, 0 no
  // Guards the two members below. It is mutable because Raster() is const and must still lock.
  mutable std::mutex rasterLock_;
  std::string raster_;
  ComPtr<IEnvelope> rasterExtent_;
  std::wstring error_;
  // A feature layer's level-of-detail grids, made on first use.
  std::once_flag gridsMade_;
  ComPtr<IUnknown> grids_;
};

// A standalone table opens its data when it is made, as a layer does. If that fails the table
// still stands in the map, and get_DataSource answers S_FALSE until a Reconnect succeeds.
class MEStandaloneTable : public QzObject<IMEStandaloneTable, IMEDataReconnect> {
 public:
  MEStandaloneTable(ICIMStandaloneTableDefinition* definition, std::wstring folder, WorkspaceShare workspaces = {})
      : definition_(definition), folder_(std::move(folder)), workspaces_(std::move(workspaces)) {
    Reconnect();
  }
  HRESULT get_DataSource(ITable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    return table_ ? table_.CopyTo(table) : S_FALSE;
  }
  HRESULT get_Definition(ICIMStandaloneTableDefinition** definition) override {
    if (!definition) return E_POINTER;
    return definition_.CopyTo(definition);
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return definition_->get_Name(name);
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    return definition_->get_TimeDimension(time);
  }
  HRESULT Reconnect() override {
    ComPtr<ICIMDataConnection> connection;
    definition_->get_DataConnection(&connection);
    // No text is kept for tables, hence the null: the reason goes only into the COM error info.
    if (!connection) return Fail(E_FAIL, L"The table has no data connection.", nullptr);
    ComPtr<IWorkspace> workspace;
    HRESULT hr = OpenWorkspace(connection, folder_, &workspace, nullptr, workspaces_);
    if (FAILED(hr)) return hr;
    std::wstring dataset = DatasetName(connection);
    BString name(dataset.c_str());
    ComPtr<ITable> opened;
    hr = workspace->OpenTable(name, &opened);
    if (FAILED(hr) || !opened) return Fail(FAILED(hr) ? hr : E_FAIL, L"The table " + dataset + L" could not be opened.", nullptr);
    // Replaced only once the new table is open, so a failed reconnect leaves the earlier one in
    // use.
    table_ = opened;
    servimo::AttachTableDataSource(definition_, opened);
    return S_OK;
  }

 private:
  ComPtr<ICIMStandaloneTableDefinition> definition_;
  std::wstring folder_;
  WorkspaceShare workspaces_;
  ComPtr<ITable> table_;
};

// The map owns its top layers, its tables and the share of workspaces they open. Load must run
// before any other method, since these use the definition without testing it; CreateMEMap hands
// out only maps that are loaded.
class MEMap : public QzObject<IMEMap, IMEStandaloneTableContainer, IDataset>, public LayerList {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override { return QzObject::QueryInterface(iid, out); }
  ULONG AddRef() override { return QzObject::AddRef(); }
  ULONG Release() override { return QzObject::Release(); }

  // The folder has to be known first, because layers and tables open their data while they are
  // constructed and take relative paths from it.
  HRESULT Load(ICIMMapDefinition* definition, ICIMRepository* repository) {
    definition_ = definition;
    repository_ = repository;
    ComPtr<IProjectDocument> document = ComPtr<ICIMRepository>(repository).As<IProjectDocument>();
    ComPtr<IProjectDocumentProperties> properties;
    // A repository that is no project document leaves the folder empty, and relative paths are
    // then used as they stand.
    if (document && SUCCEEDED(document->get_DocumentProperties(&properties)) && properties) {
      BSTR path = nullptr;
      properties->get_Path(&path);
      folder_ = std::filesystem::path(TextOf(path)).parent_path().wstring();
    }
    SAFEARRAY* uris = nullptr;
    definition->get_Layers(&uris);
    // Layers come before the tables, which can then reuse the workspaces the layers opened.
    members_ = LoadLayers(TextsOf(uris), 0);
    uris = nullptr;
    definition->get_StandaloneTables(&uris);
    for (const std::wstring& uri : TextsOf(uris)) {
      ComPtr<ICIMDefinition> item;
      if (repository_) repository_->GetDefinition(uri.c_str(), &item);
      ComPtr<ICIMStandaloneTableDefinition> table = item.As<ICIMStandaloneTableDefinition>();
      // A URI that resolves to nothing, or to something other than a standalone table, is left out
      // without failing the map.
      if (table) tables_.push_back(QzMakeObject<MEStandaloneTable, IMEStandaloneTable>(table.get(), folder_, workspaces_));
    }
    return S_OK;
  }

  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    return definition_->get_Name(name);
  }
  HRESULT get_MapDefinition(ICIMMapDefinition** definition) override {
    if (!definition) return E_POINTER;
    return definition_.CopyTo(definition);
  }
  HRESULT get_SpatialReference(ISpatialReference** sr) override;
  HRESULT get_DefaultExtent(IEnvelope** extent) override;
  HRESULT get_FullExtent(IEnvelope** extent) override {
    if (!extent) return E_POINTER;
    *extent = nullptr;
    ComPtr<ISpatialReference> own;
    // The result is not tested: a map without a reference passes a null one on to JoinExtents.
    get_SpatialReference(&own);
    // Each layer's extent is taken into the map's reference before they are joined.
    return JoinExtents(members_, own, extent);
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    if (!time) return E_POINTER;
    return definition_->get_TimeDimension(time);
  }
  HRESULT get_Repository(ICIMRepository** repository) override {
    if (!repository) return E_POINTER;
    return repository_.CopyTo(repository);
  }
  HRESULT get_StandaloneTableCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = LONG(tables_.size());
    return S_OK;
  }
  HRESULT get_StandaloneTable(LONG index, IMEStandaloneTable** table) override {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (index < 0 || size_t(index) >= tables_.size()) return E_INVALIDARG;
    return tables_[size_t(index)].CopyTo(table);
  }
  // IDataset
  HRESULT get_Type(LONG* type) override {
    if (!type) return E_POINTER;
    *type = 0;
    return S_OK;
  }
  HRESULT get_Workspace(IWorkspace** workspace) override {
    if (!workspace) return E_POINTER;
    *workspace = nullptr;
    return S_FALSE;
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid == IID_IMELayerContainer) {
      *out = static_cast<IMELayerContainer*>(this);
      AddRef();
      return S_OK;
    }
    return QzObject::QueryOther(iid, out);
  }

 private:
  // Group layers nest at most this deep (a document naming a group inside itself stops).
  static constexpr int kMaxDepth = 32;
  // Turns URIs into layers, calling itself for the members of groups. Order is kept, so lists stay
  // top first.
  std::vector<ComPtr<IMELayer>> LoadLayers(const std::vector<std::wstring>& uris, int depth) {
    std::vector<ComPtr<IMELayer>> layers;
    // Calls at depths 0 to 32 load their layers, and one at 33 returns an empty list. A group that
    // names itself is thus repeated down to that depth and then ends without members.
    if (depth > kMaxDepth || !repository_) return layers;
    for (const std::wstring& uri : uris) {
      ComPtr<ICIMDefinition> item;
      repository_->GetDefinition(uri.c_str(), &item);
      ComPtr<ICIMLayerDefinition> definition = item.As<ICIMLayerDefinition>();
      if (!definition) continue;
      // Held by its concrete type for now, because the member list filled below is not reachable
      // through IMELayer.
      MELayer* layer = new MELayer(definition.get(), folder_, workspaces_);
      ComPtr<ICIMGroupLayerDefinition> group = definition.As<ICIMGroupLayerDefinition>();
      if (group) {
        SAFEARRAY* members = nullptr;
        group->get_Layers(&members);
        layer->members_ = LoadLayers(TextsOf(members), depth + 1);
      }
      ComPtr<IMELayer> held;
      // Attach adds no reference, so `held` takes over the one the new object came with; a plain
      // assignment would leave one too many and the layer would never be freed.
      held.Attach(static_cast<IMELayer*>(layer));
      layers.push_back(held);
    }
    return layers;
  }

  ComPtr<ICIMMapDefinition> definition_;
  ComPtr<ICIMRepository> repository_;
  std::wstring folder_;
  // Made with the map and handed to each layer and table as a shared pointer, so a layer kept
  // after the map is gone still has its workspaces.
  WorkspaceShare workspaces_ = std::make_shared<std::map<std::wstring, ComPtr<IWorkspace>>>();
  std::vector<ComPtr<IMEStandaloneTable>> tables_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace servimo

#include <Qzbase/JSONParse.h>

#include <Formix/OgrBridge.h>
#include <Formix/SpatialReferenceVertical.h>
#include <cpl_error.h>

namespace servimo {

// A spatial reference from CIM JSON ({"wkid": n} / {"latestWkid": n} / {"wkt": "..."}), with
// the vertical system of "latestVcsWkid" or "vcsWkid".
ComPtr<ISpatialReference> SpatialReferenceFromJSON(const std::string& json) {
  ComPtr<ISpatialReference> result;
  rapidjson::Document doc;
  if (json.empty() || !QzParseJSONDocument(json, &doc).Ok() || !doc.IsObject()) return result;
  const rapidjson::Value* node = &doc;
  // Takes the reference itself or an object that carries one, such as an extent: get_DefaultExtent
  // passes its whole JSON here.
  if (doc.HasMember("spatialReference") && doc["spatialReference"].IsObject()) node = &doc["spatialReference"];
  OGRSpatialReference sr;
  // Keeps coordinates in x, y order. Otherwise EPSG codes such as 4326 would expect latitude
  // first.
  sr.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRErr err = OGRERR_FAILURE;
  for (const char* key : {"latestWkid", "wkid"}) {
    // The wkid is read only when latestWkid is missing or does not import: {"wkid": 102100,
    // "latestWkid": 3857} is settled by 3857 alone.
    if (err != OGRERR_NONE && node->HasMember(key) && (*node)[key].IsInt()) {
      int code = (*node)[key].GetInt();
      // 102100 and 102113 are not EPSG codes, so they are read as 3857, Web Mercator.
      err = sr.importFromEPSG(code == 102100 || code == 102113 ? 3857 : code);
    }
  }
  // The WKT is the last resort, used when no code has given a reference.
  if (err != OGRERR_NONE && node->HasMember("wkt") && (*node)["wkt"].IsString()) err = sr.importFromWkt((*node)["wkt"].GetString());
  if (err != OGRERR_NONE || FAILED(formix::CreateSpatialReference(&sr, &result)) || !result) return nullptr;
  // The vertical system rides along; a code that names none is passed over.
  for (const char* key : {"latestVcsWkid", "vcsWkid"}) {
    if (!node->HasMember(key) || !(*node)[key].IsInt()) continue;
    OGRSpatialReference vertical;
    // Keeps an unknown code from being reported as a GDAL error, since it is simply passed over.
    // The handler is popped right after the lookup, before any continue can skip it.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr vertErr = formix::ImportFromCode((*node)[key].GetInt(), &vertical);
    CPLPopErrorHandler();
    // Only a purely vertical system will do. A compound one has a vertical part too, so it is
    // ruled out by a test of its own, and the next key is tried.
    if (vertErr != OGRERR_NONE || !vertical.IsVertical() || vertical.IsCompound()) continue;
    ComPtr<ISpatialReference> vcs;
    ComPtr<ISpatialReferenceVertical> holder;
    if (SUCCEEDED(formix::CreateSpatialReference(&vertical, vcs.GetAddressOf())) && vcs &&
        SUCCEEDED(result->QueryInterface(IID_ISpatialReferenceVertical, holder.OutVoid())) && holder)
      holder->put_VerticalCoordinateSystem(vcs.get());
    // The first key that names a vertical system settles it, so vcsWkid does not replace what
    // latestVcsWkid gave.
    break;
  }
  return result;
}

namespace {

HRESULT MEMap::get_SpatialReference(ISpatialReference** sr) {
  if (!sr) return E_POINTER;
  *sr = nullptr;
  BSTR json = nullptr;
  definition_->get_SpatialReference(&json);
  ComPtr<ISpatialReference> result = SpatialReferenceFromJSON(ole::ToUtf8(TextOf(json)));
  // When the definition gives no usable reference, the first top-level layer whose feature class
  // has one decides. Groups have no feature class here, so their members are not asked.
  for (size_t i = 0; !result && i < members_.size(); ++i) {
    ComPtr<IFeatureClass> fc;
    members_[i]->get_FeatureClass(&fc);
    ComPtr<IGeoDataset> geo = fc.As<IGeoDataset>();
    if (geo) geo->get_SpatialReference(&result);
  }
  if (!result) return S_FALSE;
  *sr = result.Detach();
  return S_OK;
}

// Uses the extent stored with the map when its corners are there, and the joined extent of the
// layers otherwise.
HRESULT MEMap::get_DefaultExtent(IEnvelope** extent) {
  if (!extent) return E_POINTER;
  *extent = nullptr;
  BSTR raw = nullptr;
  definition_->get_DefaultExtent(&raw);
  std::string json = ole::ToUtf8(TextOf(raw));
  rapidjson::Document doc;
  if (!json.empty() && QzParseJSONDocument(json, &doc).Ok() && doc.IsObject() && doc.HasMember("xmin") &&
      doc["xmin"].IsNumber() && doc.HasMember("ymin") && doc.HasMember("xmax") && doc.HasMember("ymax")) {
    ComPtr<IEnvelope> envelope;
    if (SUCCEEDED(QzCreateInstance(formix::CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, envelope.OutVoid()))) {
      envelope->PutCoords(doc["xmin"].GetDouble(), doc["ymin"].GetDouble(), doc["xmax"].GetDouble(), doc["ymax"].GetDouble());
      ComPtr<ISpatialReference> sr = SpatialReferenceFromJSON(json);
      // Corners stored without a reference of their own are taken to be in the map's.
      if (!sr) get_SpatialReference(&sr);
      if (sr) envelope->putref_SpatialReference(sr);
      *extent = envelope.Detach();
      return S_OK;
    }
  }
  return get_FullExtent(extent);
}

}  // namespace
}  // namespace servimo

// Makes an empty map and then loads it. Layers whose data cannot be opened do not make this fail;
// they are in the map as invalid ones.
HRESULT CreateMEMap(ICIMMapDefinition* definition, ICIMRepository* repository, IMEMap** map) {
  if (!map) return E_POINTER;
  *map = nullptr;
  if (!definition) return E_INVALIDARG;
  // Fonts get ready while the layers open.
  KRG::PrepareText();
  ComPtr<IMEMap> created = QzMakeObject<servimo::MEMap, IMEMap>();
  if (!created) return E_OUTOFMEMORY;
  // The cast is valid because the object was made as a MEMap just above; Load is not part of
  // IMEMap.
  HRESULT hr = static_cast<servimo::MEMap*>(created.get())->Load(definition, repository);
  if (FAILED(hr)) return hr;
  *map = created.Detach();
  return S_OK;
}

// Makes a single layer outside a map. It succeeds even when the data does not open, so callers
// should ask get_Valid, and get_ConnectionError for the reason.
HRESULT CreateMELayer(ICIMLayerDefinition* definition, const wchar_t* folder, IMELayer** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  ComPtr<ICIMLayerDefinition> own(definition);
  // Just feature and raster layers are taken. A group would stay empty, since its members are
  // loaded by MEMap from a repository and none is given here.
  if (!own || !(own.As<ICIMFeatureLayerDefinition>() || own.As<ICIMRasterLayerDefinition>())) return E_INVALIDARG;
  ComPtr<IMELayer> created = QzMakeObject<servimo::MELayer, IMELayer>(definition, std::wstring(folder ? folder : L""));
  if (!created) return E_OUTOFMEMORY;
  *layer = created.Detach();
  return S_OK;
}
