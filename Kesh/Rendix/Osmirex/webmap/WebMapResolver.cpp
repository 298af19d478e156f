/*
 * Stands in for a running map when only a CIM map document is at hand, answering the questions a
 * converter would put to live maps and layers. The resolver turns a map definition into an engine
 * map, which it keeps for later calls, and a layer definition into a small adapter that reads its
 * answers from the definition and, for fields and WMTS details, from the data or service behind
 * it. The resolver also finds definitions by URI and passes repository calls on to the repository
 * it was given. Results follow one pattern: S_OK with an object, S_FALSE with null when there is
 * nothing to give, and E_POINTER for a missing output argument.
 */
#include "webmap/WebMapResolver.h"

#include <string>
#include <utility>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/FieldDescriptionDefaults.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/WMTSLayerInfo.h>
#include <Qzbase/BString.h>
#include <Servimo/MEMap.h>
#include <Tabulon/Table.h>
#include <ole/refcounted.h>

#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// The type argument chooses which base interface the pointer is converted to. That matters with
// several bases, because each may sit at a different address in the object and `out` is untyped.
// The added reference belongs to the caller.
template <class I>
HRESULT AnswerAs(I* object, void** out) {
  *out = object;
  object->AddRef();
  return S_OK;
}

// A null list and a failed count both read as 0, so callers can pass on whatever a getter left.
LONG CountOf(IArrayOfCIMLayerRange* ranges) {
  LONG count = 0;
  if (ranges && FAILED(ranges->get_Count(&count))) count = 0;
  return count;
}

// Null for a layer that is not a feature layer. S_OK is required rather than mere success, so
// S_FALSE also means no table.
ComPtr<ICIMDisplayTableDefinition> FeatureTableOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  if (ComPtr<ICIMFeatureLayerDefinition> feature = Kesh::As<ICIMFeatureLayerDefinition>(layer))
    if (feature->get_FeatureTable(table.GetAddressOf()) != S_OK) table = nullptr;
  return table;
}

// A layer definition seen as the engine sees it: time from its time dimension, ranges from its own and its
// table's range lists, floors from its floor settings, fields from the data its connection names; a WMTS
// layer's service description from its service's capabilities.
class DefinitionLiveLayer final : public ole::RefCounted<IWebMapLiveLayer, IWMTSLayer> {
 public:
  // `layer` must not be null, as the methods use it without a test; the resolver creates this
  // object only after the definition has proved to be a layer.
  DefinitionLiveLayer(ICIMLayerDefinition* layer, std::wstring folder) : layer_(layer), folder_(std::move(folder)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is answered with the same pointer as the main interface, because COM compares
    // objects by their IUnknown address.
    if (iid == IID_IUnknown || iid == IID_IWebMapLiveLayer) return AnswerAs<IWebMapLiveLayer>(this, out);
    // The WMTS interface is offered only when the layer's connection is a WMTS one, so a caller
    // can use this query to tell WMTS layers from others.
    if (iid == IID_IWMTSLayer && WMTSConnection()) return AnswerAs<IWMTSLayer>(this, out);
    return E_NOINTERFACE;
  }

  // The capabilities are read once, on the first call.
  HRESULT get_ServiceLayerInfo(IUnknown** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (!wmtsRead_) {
      // Marked before the attempt, so a failure or a missing connection is remembered too and the
      // service is not asked again by this object.
      wmtsRead_ = true;
      ComPtr<ICIMWMTSServiceConnection> connection = WMTSConnection();
      if (!connection) return S_FALSE;
      wmtsResult_ = Kesh::FetchWMTSServiceLayerInfo(connection.get(), wmtsInfo_.GetAddressOf());
    }
    // A failed read returns the same error on later calls. Without a WMTS connection the stored
    // result is still its initial S_FALSE, which passes this test and ends at the null check
    // below.
    if (FAILED(wmtsResult_)) return wmtsResult_;
    if (!wmtsInfo_) return S_FALSE;
    return wmtsInfo_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(info));
  }

  HRESULT get_TimeEnabled(VARIANT_BOOL* enabled) override {
    if (!enabled) return E_POINTER;
    ComPtr<ICIMTimeDimension> time = TimeOf();
    VARIANT_BOOL use = VARIANT_FALSE;
    // A layer without a time dimension reports false with S_OK, not S_FALSE. Any nonzero value
    // becomes VARIANT_TRUE, which is -1, so callers may compare against it directly.
    if (time) time->get_UseTime(&use);
    *enabled = use ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Identifier(BSTR* identifier) override {
    if (!identifier) return E_POINTER;
    return layer_->get_URI(identifier);
  }
  // Gives only a regular interval and its units; `stops` stays null in every case, so callers must
  // not expect a list of single time stops.
  HRESULT GetStepSettings(double* interval, LONG* units, SAFEARRAY** stops) override {
    if (!interval || !units || !stops) return E_POINTER;
    *interval = 0.0;
    *units = 0;
    *stops = nullptr;
    ComPtr<ICIMTimeDimension> time = TimeOf();
    if (!time) return S_FALSE;
    time->get_TimeInterval(interval);
    time->get_TimeIntervalUnits(units);
    return S_OK;
  }
  HRESULT get_TimeReference(ICIMTimeReference** reference) override {
    if (!reference) return E_POINTER;
    *reference = nullptr;
    ComPtr<ICIMTimeDimension> time = TimeOf();
    BString zone;
    // Without a zone name there is no time reference, even when the layer has a time dimension.
    if (!time || FAILED(time->get_TimeZone(zone.Out())) || zone.IsEmpty()) return S_FALSE;
    ComPtr<ICIMTimeReference> made = CreateAs<ICIMTimeReference>(CLSID_CIMTimeReference);
    if (!made) return E_OUTOFMEMORY;
    // Stays false if the time dimension gives no daylight saving value.
    VARIANT_BOOL daylight = VARIANT_FALSE;
    time->get_RespectsDaylightSavingTime(&daylight);
    made->put_TimeZone(zone.c_str());
    made->put_RespectsDaylightSaving(daylight);
    *reference = made.Detach();
    return S_OK;
  }
  HRESULT get_HasRange(VARIANT_BOOL* hasRange) override {
    if (!hasRange) return E_POINTER;
    // Ranges may be defined on the layer or on its feature table, and one entry in either list is
    // enough. A layer without a feature table is judged by its own list alone.
    ComPtr<IArrayOfCIMLayerRange> own, table;
    layer_->get_LayerRanges(own.GetAddressOf());
    if (ComPtr<ICIMDisplayTableDefinition> featureTable = FeatureTableOf(layer_.get()))
      featureTable->get_LayerRanges(table.GetAddressOf());
    *hasRange = CountOf(own.get()) > 0 || CountOf(table.get()) > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_FloorSettings(ICIMLayerFloorFilterSettings** settings) override {
    if (!settings) return E_POINTER;
    *settings = nullptr;
    ComPtr<ICIMLayerFloorFilterSettings> found;
    // The scene layer test comes first and is final: a scene layer without floor settings gives
    // S_FALSE and its feature table is not tried.
    if (ComPtr<ICIMIndexedSceneLayerDefinition> scene = Kesh::As<ICIMIndexedSceneLayerDefinition>(layer_.get()))
      scene->get_LayerFloorFilterSettings(found.GetAddressOf());
    else if (ComPtr<ICIMDisplayTableDefinition> table = FeatureTableOf(layer_.get()))
      table->get_LayerFloorFilterSettings(found.GetAddressOf());
    if (!found) return S_FALSE;
    *settings = found.Detach();
    return S_OK;
  }
  HRESULT GetFieldDescriptions(IArrayOfCIMFieldDescription** descriptions) override {
    if (!descriptions) return E_POINTER;
    *descriptions = nullptr;
    ComPtr<ICIMDataConnection> connection;
    ComPtr<ITable> table;
    ComPtr<IFields> fields;
    // Each step needs the result of the one before: connection, then table, then fields. The chain
    // stops at the first step that gives nothing, and all of these cases return S_FALSE, so a
    // layer whose data cannot be opened looks the same as one without fields.
    if (Kesh::GetDataConnectionFromDataElement(layer_.get(), connection.GetAddressOf()) != S_OK || !connection ||
        FAILED(Kesh::GetTableFromDataConnection(connection.get(), table.GetAddressOf(),
                                                folder_.empty() ? nullptr : folder_.c_str())) ||
        !table || FAILED(table->get_Fields(fields.GetAddressOf())) || !fields)
      return S_FALSE;
    ComPtr<IArrayOfCIMFieldDescription> made = Kesh::CreateFieldDescriptionsFromFields(fields.get());
    if (!made) return S_FALSE;
    *descriptions = made.Detach();
    return S_OK;
  }

 private:
  // A WMTS layer is a service layer: its connection is the service layer's.
  ComPtr<ICIMWMTSServiceConnection> WMTSConnection() const {
    ComPtr<ICIMDataConnection> connection;
    if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer_.get()))
      if (service->get_DataConnection(connection.GetAddressOf()) != S_OK) connection = nullptr;
    return Kesh::As<ICIMWMTSServiceConnection>(connection.get());
  }
  // Read from the definition on each call and not kept, so a later change to the layer's time
  // settings is seen.
  ComPtr<ICIMTimeDimension> TimeOf() const {
    ComPtr<ICIMTimeDimension> time;
    if (layer_->get_TimeDimension(time.GetAddressOf()) != S_OK) time = nullptr;
    return time;
  }

  ComPtr<ICIMLayerDefinition> layer_;
  // Handed on when the layer's table is opened; empty means no folder, and null is passed instead.
  std::wstring folder_;
  // These three members hold the outcome of the single capabilities read: whether it was tried,
  // its result and the information itself.
  bool wmtsRead_ = false;
  HRESULT wmtsResult_ = S_FALSE;
  ComPtr<IWMTSServiceLayerInfo> wmtsInfo_;
};

// Returns the first definition whose URI matches. Entries that cannot be read or have no readable
// URI are passed over rather than ending the search.
ComPtr<ICIMDefinition> FindIn(IArrayOfCIMDefinition* definitions, const wchar_t* uri) {
  LONG count = 0;
  if (!definitions || FAILED(definitions->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDefinition> definition;
    BString own;
    if (SUCCEEDED(definitions->get_Item(i, definition.GetAddressOf())) && definition &&
        SUCCEEDED(definition->get_URI(own.Out())) && own == uri)
      return definition;
  }
  return nullptr;
}

// One object serves as map resolver, element source resolver and repository, so a host can pass a
// single pointer and let each user query for the part it needs.
class DocumentMapResolver final
    : public ole::RefCounted<IWebMapResolver, IWebMapElementSourceResolver, ICIMRepository> {
 public:
  DocumentMapResolver(ICIMMapDocument* document, ICIMRepository* repository, std::wstring folder)
      : document_(document), repository_(repository), folder_(std::move(folder)) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IWebMapResolver) return AnswerAs<IWebMapResolver>(this, out);
    if (iid == IID_IWebMapElementSourceResolver) return AnswerAs<IWebMapElementSourceResolver>(this, out);
    // The forwarding methods further down use `repository_` without a test; this condition keeps
    // callers from getting that interface when there is none.
    if (iid == IID_ICIMRepository && repository_) return AnswerAs<ICIMRepository>(this, out);
    return E_NOINTERFACE;
  }

  HRESULT ResolveDefinition(IUnknown* definition, IUnknown** live) override {
    if (!live) return E_POINTER;
    *live = nullptr;
    if (ComPtr<ICIMMapDefinition> map = Kesh::As<ICIMMapDefinition>(definition)) {
      // Only maps need the repository; layers are still resolved without one.
      if (!repository_) return S_FALSE;
      // One engine map per definition: it opens the map's data once.
      for (auto& [known, opened] : maps_)
        if (known.get() == map.get()) {
          *live = ComPtr<IMEMap>(opened).Detach();
          return S_OK;
        }
      ComPtr<IMEMap> opened;
      // A map that fails to open is not stored, so the next call for it tries again.
      if (FAILED(CreateMEMap(map.get(), repository_.get(), opened.GetAddressOf())) || !opened) return S_FALSE;
      // Storing the definition as well as the map keeps it alive, so its address cannot be reused
      // by another definition and match this entry wrongly. The entry copies `opened` before
      // Detach empties it below.
      maps_.emplace_back(map, opened);
      *live = opened.Detach();
      return S_OK;
    }
    // Unlike maps, layers get a new adapter on each call. What an adapter has read from a WMTS
    // service is therefore shared only by users of that same adapter.
    ComPtr<ICIMLayerDefinition> layer = Kesh::As<ICIMLayerDefinition>(definition);
    if (!layer) return S_FALSE;
    *live = static_cast<IWebMapLiveLayer*>(new DefinitionLiveLayer(layer.get(), folder_));
    return S_OK;
  }
  HRESULT FindDefinition(const wchar_t* uri, ICIMDefinition** definition) override {
    if (!definition) return E_POINTER;
    *definition = nullptr;
    if (!uri || !*uri) return S_FALSE;
    // Searched in this order: maps, layers, tables. If a URI occurs in more than one list, the
    // earlier list wins. A list the document does not give stays null, and FindIn treats it as
    // having no match.
    ComPtr<IArrayOfCIMDefinition> lists[3];
    document_->get_MapDefinitions(lists[0].GetAddressOf());
    document_->get_LayerDefinitions(lists[1].GetAddressOf());
    document_->get_TableDefinitions(lists[2].GetAddressOf());
    for (auto& list : lists)
      if (ComPtr<ICIMDefinition> found = FindIn(list.get(), uri)) {
        *definition = found.Detach();
        return S_OK;
      }
    return S_FALSE;
  }

  // A graphics source is one of the document's definitions, named by its URI.
  HRESULT GetElementSource(const wchar_t* reference, IUnknown** source) override {
    if (!source) return E_POINTER;
    *source = nullptr;
    ComPtr<ICIMDefinition> definition;
    // A definition that exists but is not a graphics source is treated as not found, so the caller
    // gets S_FALSE and null instead of an object it cannot use.
    if (FindDefinition(reference, definition.GetAddressOf()) != S_OK || !definition ||
        !Kesh::As<ICIMGraphicsSource>(definition.get()))
      return S_FALSE;
    *source = definition.Detach();
    return S_OK;
  }

  // ICIMRepository, answered only with a repository: the document's own.
  HRESULT GetDefinition(const wchar_t* uri, ICIMDefinition** definition) override {
    return repository_->GetDefinition(uri, definition);
  }
  HRESULT AddDefinition(const wchar_t* uri, ICIMDefinition* definition, ICIMDefinition** stored) override {
    return repository_->AddDefinition(uri, definition, stored);
  }
  HRESULT MakeURI(const wchar_t* baseName, VARIANT_BOOL forMap, BSTR* uri) override {
    return repository_->MakeURI(baseName, forMap, uri);
  }
  HRESULT GetMap(ICIMMapDefinition* definition, ICIMMap** map) override { return repository_->GetMap(definition, map); }
  HRESULT GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) override {
    return repository_->GetBinaryReference(uri, reference);
  }
  HRESULT AddBinaryReference(ICIMBinaryReference* reference) override {
    return repository_->AddBinaryReference(reference);
  }

 private:
  ComPtr<ICIMMapDocument> document_;
  ComPtr<ICIMRepository> repository_;
  std::wstring folder_;
  // Matched by the address of the definition object, not by its URI, so two objects for the same
  // map get an engine map each. The maps stay open as long as the resolver lives.
  std::vector<std::pair<ComPtr<ICIMMapDefinition>, ComPtr<IMEMap>>> maps_;
};

}  // namespace

// `repository` may be null, in which case map definitions are not resolved and the repository
// interface is not offered. A null `folder` becomes empty text, since a std::wstring cannot be
// built from a null pointer.
HRESULT CreateDocumentMapResolver(ICIMMapDocument* document, ICIMRepository* repository, const wchar_t* folder,
                                  IUnknown** resolver) {
  if (!document || !resolver) return E_POINTER;
  *resolver = static_cast<IWebMapResolver*>(new DocumentMapResolver(document, repository, folder ? folder : L""));
  return S_OK;
}

// Null stands for every way this can fail: no usable resolver, no definition, nothing resolved, or
// a live object that is not a live layer. Callers need only one test. S_FALSE from the resolver
// counts as nothing resolved, which is why the result is compared with S_OK.
ComPtr<IWebMapLiveLayer> ResolveLiveLayer(IUnknown* mapResolver, IUnknown* definition) {
  ComPtr<IWebMapResolver> resolver = Kesh::As<IWebMapResolver>(mapResolver);
  ComPtr<IUnknown> live;
  if (!resolver || !definition || resolver->ResolveDefinition(definition, live.GetAddressOf()) != S_OK || !live)
    return nullptr;
  return Kesh::As<IWebMapLiveLayer>(live.get());
}

}  // namespace ovra
