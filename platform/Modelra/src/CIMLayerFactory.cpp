// The layer factory: the layer kind follows from the connection's CIM type (and, for a
// service connection, its service type), never from a request; only a WMS layer asks its
// server for the capabilities that name its sublayers. Table in README.md.
#include "Modelra/CIMLayerFactory.h"

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include <Qzbase/BString.h>
#include <Qzbase/Guid.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>

#include "Modelra/CIMObject.h"
#include "WMSCapabilities.h"

namespace {

// Works on its own copy of the text, so the caller's string keeps its case.
std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

// An empty result stands alike for a null object, one without ICIMObject and one that gives no
// type name. No type test in the factory matches an empty name, so such a connection ends as
// S_FALSE.
std::wstring TypeName(IUnknown* object) {
  ComPtr<ICIMObject> cim;
  BString type;
  if (!object || FAILED(object->QueryInterface(IID_ICIMObject, cim.OutVoid())) || !cim ||
      FAILED(cim->get_TypeName(type.Out())) || !type)
    return std::wstring();
  return type.c_str();
}

// Drops the HRESULT: a null object and a refused interface both come back as a null pointer.
// Callers can therefore chain Query calls and test the results once at the end.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

// As with Query, failure shows only as a null pointer, so the result has to be tested before use.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> result;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), result.OutVoid());
  return result;
}

// A copy of the connection for the layer to hold.
ComPtr<ICIMDataConnection> CopyConnection(IUnknown* connection) {
  // Stays null when the connection has no IClone, when cloning fails or when the clone is no
  // ICIMDataConnection; the builders then make nothing.
  ComPtr<ICIMDataConnection> copy;
  ComPtr<IClone> clone = Query<IClone>(connection);
  ComPtr<IClone> cloned;
  if (clone && SUCCEEDED(clone->Clone(&cloned)) && cloned) copy = Query<ICIMDataConnection>(cloned.get());
  return copy;
}

// Splits the path of a URL into its non-empty parts. A scheme and host followed by
// /gis/Roads/MapServer/3?f=json gives gis, Roads, MapServer and 3. A URL without a scheme is split
// from its start.
std::vector<std::wstring> PathElements(const std::wstring& url) {
  // Query and fragment are cut first, since slashes inside them would otherwise count as path
  // separators.
  std::wstring path = url.substr(0, url.find_first_of(L"?#"));
  const size_t scheme = path.find(L"://");
  if (scheme != std::wstring::npos) {
    const size_t slash = path.find(L'/', scheme + 3);
    // With no slash after the host the path is empty; without this case the host would be taken
    // for a path element.
    path = slash == std::wstring::npos ? std::wstring() : path.substr(slash);
  }
  std::vector<std::wstring> elements;
  std::wstring item;
  // The added slash closes the last element, which may have no separator after it.
  for (wchar_t c : path + L"/") {
    if (c == L'/' || c == L'\\') {
      // Leading, doubled and trailing slashes leave an empty item, which is skipped, so the
      // neighbour of an element is always a real name.
      if (!item.empty()) elements.push_back(item);
      item.clear();
    } else {
      item.push_back(c);
    }
  }
  return elements;
}

// Empty text does not count as a number. Accepting only 0 to 9, and no other Unicode digits, keeps
// the text fit for std::stol in OptionBands.
bool AllDigits(const std::wstring& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The platform's dataset kind of a table (a feature class is 5).
constexpr LONG kTableDatasetType = 10;

// What a connection says about itself, read without contacting anything.
struct ConnectionFacts {
  std::wstring type;         // CIM type of the connection
  std::wstring url;          // service URL or scene URI
  std::wstring serviceType;  // lower case: "mapserver", "sceneserver" ...
  std::wstring name;         // the name the layer gets
  bool namesLayer = false;   // the URL ends in a layer index
  // Read only for a CIMStandardDataConnection; otherwise it stays -1.
  LONG workspaceFactory = -1;
  // Read from any connection that answers ICIMDataConnection; otherwise it stays -1.
  LONG datasetType = -1;
  // Filled only for a CIMStandardDataConnection, and empty when that names no dataset.
  std::wstring dataset;
};

// The CIM type picks the branch that reads the connection's own properties, then the URL fills in
// what is still empty. The name comes from the first source that has one: the WMTS layer name or
// the dataset, the element before the service type, the last path element, the host. Getter
// results are not checked here; a text that was not delivered ends up empty.
ConnectionFacts ReadFacts(IUnknown* connection) {
  ConnectionFacts facts;
  facts.type = TypeName(connection);
  if (facts.type == L"CIMQVSServiceConnection") {
    ComPtr<ICIMQVSServiceConnection> service = Query<ICIMQVSServiceConnection>(connection);
    BString url, serviceType;
    if (service) {
      service->get_URL(url.Out());
      service->get_ServiceType(serviceType.Out());
    }
    facts.url = url ? url.c_str() : L"";
    // IsServiceOf and the other comparisons are exact, so they count on the lower case made here.
    facts.serviceType = Lower(serviceType ? serviceType.c_str() : L"");
  } else if (facts.type == L"CIMSceneDataConnection") {
    ComPtr<ICIMSceneDataConnection> scene = Query<ICIMSceneDataConnection>(connection);
    BString uri;
    if (scene) scene->get_URI(uri.Out());
    facts.url = uri ? uri.c_str() : L"";
    // No service type is read from a scene data connection, so it is fixed here. The URL loop
    // below leaves a type that is already set alone.
    facts.serviceType = L"sceneserver";
  } else if (facts.type == L"CIMWMSServiceConnection" || facts.type == L"CIMWMTSServiceConnection") {
    // For both kinds the URL sits one level down, in the server connection they hold.
    ComPtr<ICIMServerConnection> server;
    if (facts.type == L"CIMWMSServiceConnection") {
      if (auto wms = Query<ICIMWMSServiceConnection>(connection)) wms->get_ServerConnection(&server);
    } else {
      ComPtr<ICIMWMTSServiceConnection> wmts = Query<ICIMWMTSServiceConnection>(connection);
      BString layerName;
      if (wmts) {
        wmts->get_ServerConnection(&server);
        wmts->get_LayerName(layerName.Out());
      }
      // Set before the URL is looked at, so the WMTS layer's own name wins over the service name
      // in the URL.
      if (layerName) facts.name = layerName.c_str();
    }
    BString url;
    if (server) server->get_URL(url.Out());
    facts.url = url ? url.c_str() : L"";
  } else if (facts.type == L"CIMStandardDataConnection") {
    ComPtr<ICIMDataConnection> data = Query<ICIMDataConnection>(connection);
    BString dataset;
    if (data) {
      data->get_WorkspaceFactory(&facts.workspaceFactory);
      data->get_Dataset(dataset.Out());
    }
    facts.dataset = dataset ? dataset.c_str() : L"";
    // This branch sets no URL, so the URL steps below add nothing and the dataset stays the name.
    facts.name = facts.dataset;
  }

  // The dataset kind says whether a connection names a table, for any connection kind.
  if (ComPtr<ICIMDataConnection> data = Query<ICIMDataConnection>(connection)) data->get_DatasetType(&facts.datasetType);

  // A service URL names its service by the element before the service type, and a layer by
  // a trailing index.
  const std::vector<std::wstring> elements = PathElements(facts.url);
  // Stops at the first element that ends in "server". Roads/MapServer/3 gives the name Roads and
  // sets namesLayer, and the type becomes mapserver if the connection stated none; Roads/MapServer
  // leaves namesLayer false.
  for (size_t i = 0; i < elements.size(); ++i) {
    const std::wstring element = Lower(elements[i]);
    // At least one letter has to stand before the suffix, so a folder called just "server" is not
    // taken for a service type. The length test also keeps the subtraction from wrapping.
    const bool isType = element.size() > 6 && element.compare(element.size() - 6, 6, L"server") == 0 &&
                        element != L"server";
    if (!isType) continue;
    if (facts.serviceType.empty()) facts.serviceType = element;
    // When the service type is the first element there is nothing before it, and the name is left
    // to the fallbacks below.
    if (facts.name.empty() && i > 0) facts.name = elements[i - 1];
    // The index has to be the last element of the path: Roads/MapServer/3/query does not name a
    // layer here.
    facts.namesLayer = i + 1 < elements.size() && AllDigits(elements.back());
    // A map service's dynamic layer (its definition travels in the query) is one layer too.
    if (i + 1 < elements.size() && elements.back() == L"dynamicLayer") facts.namesLayer = true;
    break;
  }
  // Reached for a URL without a service type element, or with nothing in front of it.
  if (facts.name.empty() && !elements.empty()) facts.name = elements.back();
  if (facts.name.empty()) {
    const size_t scheme = facts.url.find(L"://");
    // Left for a URL without path elements. With the scheme mark at position 5 the host starts at
    // 8 and runs to the next slash. If there is none, the count comes out larger than the text and
    // substr stops at its end.
    if (scheme != std::wstring::npos) facts.name = facts.url.substr(scheme + 3, facts.url.find(L'/', scheme + 3) - scheme - 3);
  }
  return facts;
}

// A layer of `clsid` named after the connection, holding a copy of it.
template <class Holder>
ComPtr<ICIMLayerDefinition> MakeLayer(REFCLSID clsid, IUnknown* connection, const ConnectionFacts& facts) {
  // Holder is the interface through which this class of layer takes its connection. A failure up
  // to that point gives a null layer, which Hand turns into S_FALSE.
  ComPtr<ICIMLayerDefinition> layer = Make<ICIMLayerDefinition>(clsid);
  ComPtr<Holder> holder = Query<Holder>(layer.get());
  ComPtr<ICIMDataConnection> copy = CopyConnection(connection);
  // The null tests stand first because holder and copy are used in the last condition.
  if (!layer || !holder || !copy || FAILED(holder->putref_DataConnection(copy.get()))) return nullptr;
  // A connection without a name leaves the layer's name as created. The results of both puts are
  // ignored, so a refused name or visibility does not cost the caller the layer.
  if (!facts.name.empty()) layer->put_Name(facts.name.c_str());
  layer->put_Visibility(VARIANT_TRUE);
  return layer;
}

// The copy goes into a CIMFeatureTable and the layer holds that table, where MakeLayer puts the
// connection on the layer itself.
ComPtr<ICIMLayerDefinition> MakeFeatureLayer(IUnknown* connection, const ConnectionFacts& facts) {
  ComPtr<ICIMLayerDefinition> layer = Make<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  ComPtr<ICIMFeatureLayerDefinition> feature = Query<ICIMFeatureLayerDefinition>(layer.get());
  ComPtr<ICIMDisplayTableDefinition> table = Make<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ComPtr<ICIMDataConnection> copy = CopyConnection(connection);
  if (!layer || !feature || !table || !copy || FAILED(table->putref_DataConnection(copy.get())) ||
      FAILED(feature->putref_FeatureTable(table.get())))
    return nullptr;
  if (!facts.name.empty()) layer->put_Name(facts.name.c_str());
  layer->put_Visibility(VARIANT_TRUE);
  return layer;
}

// A standalone table over a copy of the connection, named like a layer, with a URI of its own.
ComPtr<ICIMDefinition> MakeStandaloneTable(IUnknown* connection, const ConnectionFacts& facts) {
  ComPtr<ICIMStandaloneTableDefinition> table = Make<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ComPtr<ICIMDataConnection> copy = CopyConnection(connection);
  // A fresh GUID for each call keeps two tables over the same dataset apart.
  const std::wstring uri = L"CIMPATH=standalone_table/" + Lower(Guid::Create().ToCompactString()) + L".json";
  if (!table || !copy || FAILED(table->putref_DataConnection(copy.get())) || FAILED(table->put_URI(uri.c_str())))
    return nullptr;
  // Stricter than the layer builders: a refused name means no table.
  if (!facts.name.empty() && FAILED(table->put_Name(facts.name.c_str()))) return nullptr;
  return Query<ICIMDefinition>(table.get());
}

// The comparison is exact, so serviceType has to be passed in lower case. Connections of another
// CIM type do not match, even when their URL names such a service.
bool IsServiceOf(const ConnectionFacts& facts, const wchar_t* serviceType) {
  return facts.type == L"CIMQVSServiceConnection" && facts.serviceType == serviceType;
}

// A scene service can arrive as its own connection type or as a general service connection of type
// sceneserver.
bool IsSceneConnection(const ConnectionFacts& facts) {
  return facts.type == L"CIMSceneDataConnection" || IsServiceOf(facts, L"sceneserver");
}

// Only the text is lowered, so the suffix has to be passed in lower case. The size test comes
// first because the start position would wrap for a text shorter than the suffix.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
  const std::wstring lower = Lower(text), end = suffix;
  return lower.size() >= end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
}

// The band indexes of colorizer options ("BandIds", decimal texts joined with ",").
std::vector<LONG> OptionBands(IPropertySet* options) {
  // "4,3,2" gives the bands 4, 3 and 2. An item that is not plain digits is left out and keeps no
  // gap: "4,,2" gives two bands, and so a stretch colorizer, not an RGB one.
  std::vector<LONG> bands;
  VARIANT value;
  VariantInit(&value);
  BString name(L"BandIds");
  // Missing options, a missing property and a value that is not text all mean "no bands", not an
  // error.
  if (!options || options->GetProperty(name.get(), &value) != S_OK || value.vt != VT_BSTR || !value.bstrVal) {
    // A value of another type may own memory too, so it is cleared on this path as well.
    VariantClear(&value);
    return bands;
  }
  std::wstring item;
  // The loop also handles the terminating zero, which closes the last item before it breaks out.
  for (const wchar_t* c = value.bstrVal;; ++c) {
    if (*c == L',' || *c == 0) {
      // Five digits limit an index to 99999, which fits a LONG; a much longer item would make
      // std::stol throw.
      if (AllDigits(item) && item.size() <= 5) bands.push_back(std::stol(item));
      item.clear();
      if (*c == 0) break;
    } else {
      item.push_back(*c);
    }
  }
  VariantClear(&value);
  return bands;
}

// An image service layer's display: a copy of the rendering rule, and a colorizer of the
// bands the options name (three or more: red, green and blue; one or two: a stretch of the
// first; none: the service's own bands, left unset).
bool DressImageServiceLayer(ICIMLayerDefinition* layer, IUnknown* renderingRule, IPropertySet* colorizerOptions) {
  ComPtr<ICIMImageServiceLayerDefinition> image = Query<ICIMImageServiceLayerDefinition>(layer);
  if (!image) return false;
  // An absent rule, or an object of another kind, is passed over and the layer still gets its
  // colorizer. A rule that is given but cannot be copied or set fails the whole step.
  if (ComPtr<ICIMRenderingRule> rule = Query<ICIMRenderingRule>(renderingRule)) {
    ComPtr<IClone> clone = Query<IClone>(rule.get());
    ComPtr<IClone> cloned;
    ComPtr<ICIMRenderingRule> copy;
    if (clone && SUCCEEDED(clone->Clone(&cloned)) && cloned) copy = Query<ICIMRenderingRule>(cloned.get());
    if (!copy || FAILED(image->putref_RenderingRule(copy.get()))) return false;
  }
  const std::vector<LONG> bands = OptionBands(colorizerOptions);
  ComPtr<ICIMRasterColorizer> colorizer;
  // Only the first three count: "4,3,2,1" gives red 4, green 3 and blue 2.
  if (bands.size() >= 3) {
    ComPtr<ICIMRasterRGBColorizer> rgb = Make<ICIMRasterRGBColorizer>(CLSID_CIMRasterRGBColorizer);
    if (!rgb || FAILED(rgb->put_RedBandIndex(bands[0])) || FAILED(rgb->put_GreenBandIndex(bands[1])) ||
        FAILED(rgb->put_BlueBandIndex(bands[2])))
      return false;
    colorizer = Query<ICIMRasterColorizer>(rgb.get());
  } else if (!bands.empty()) {
    // "7,8" gives a stretch of band 7.
    ComPtr<ICIMRasterStretchColorizer> stretch = Make<ICIMRasterStretchColorizer>(CLSID_CIMRasterStretchColorizer);
    if (!stretch || FAILED(stretch->put_BandIndex(bands[0]))) return false;
    colorizer = Query<ICIMRasterColorizer>(stretch.get());
  } else {
    // A colorizer is made even without bands, because the resampling type set below needs one to
    // sit on.
    colorizer = Make<ICIMRasterColorizer>(CLSID_CIMRasterRGBColorizer);
  }
  return colorizer && SUCCEEDED(colorizer->put_ResamplingType(ovraCIMRasterResamplingNearestNeighbor)) &&
         SUCCEEDED(image->putref_Colorizer(colorizer.get()));
}

// Passes the layer's reference on to the caller without another AddRef. A null layer becomes
// S_FALSE with a null pointer, so "no layer for this connection" is not reported as a failure.
HRESULT Hand(ComPtr<ICIMLayerDefinition> layer, ICIMLayerDefinition** out) {
  *out = layer.Detach();
  return *out ? S_OK : S_FALSE;
}

// A WMS layer with the sublayers of the server's capabilities (fetched through the URL fetch
// from an allowed host); no layer when they cannot be read.
HRESULT CreateWMSLayer(IUnknown* connection, const ConnectionFacts& facts, ICIMLayerDefinition** out) {
  ComPtr<ICIMLayerDefinition> layer = MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMWMSLayer, connection, facts);
  ComPtr<ICIMServiceLayerDefinition> service = Query<ICIMServiceLayerDefinition>(layer.get());
  // This also catches a null layer, as Query on null gives null; the server is then not contacted.
  if (!service) return S_FALSE;
  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  // The temporary made by Query lives to the end of this statement, so the raw pointer stays valid
  // during the fetch.
  HRESULT hr = modelra::FetchWMSSublayers(Query<ICIMWMSServiceConnection>(connection).get(), sublayers);
  // From here on failures go out with their own code. The layer is released on return, and the
  // caller's pointer keeps the null set before the call.
  if (FAILED(hr)) return hr;
  if (FAILED(hr = service->putref_SubLayers(sublayers.get()))) return hr;
  return Hand(layer, out);
}

// The creation methods share one pattern: E_POINTER for a null result pointer, then the result is
// cleared, E_INVALIDARG for a null connection, then ReadFacts decides. S_FALSE with a null result
// means the connection is not one the method builds from, or the layer could not be made. They
// keep nothing between calls, so their order does not matter.
class CIMLayerFactory final : public QzObject<ICIMLayerFactory> {
 public:
  HRESULT putref_Options(IPropertySet* options) override {
    options_ = options;
    return S_OK;
  }
  HRESULT get_Options(IPropertySet** options) override {
    if (!options) return E_POINTER;
    *options = options_.get();
    // The caller gets a reference of its own; when no options are set it gets null with S_OK.
    if (*options) (*options)->AddRef();
    return S_OK;
  }

  // Builds map image, WMTS and WMS layers. Other connections, feature services among them, get
  // S_FALSE.
  HRESULT CreateServiceLayer(IUnknown* connection, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (IsServiceOf(facts, L"mapserver") && !facts.url.empty())
      return Hand(MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMMapImageLayer, connection, facts), layer);
    if (facts.type == L"CIMWMTSServiceConnection")
      return Hand(MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMWMTSLayer, connection, facts), layer);
    if (facts.type == L"CIMWMSServiceConnection") return CreateWMSLayer(connection, facts, layer);
    return S_FALSE;
  }

  // Decides in a fixed order: utility network, then table, then feature layer for what remains.
  // S_OK does not promise a layer, since a table comes back only through definitions.
  HRESULT CreateLayerWithDefinitions(IUnknown* connection, IArrayOfCIMDefinition** definitions, IUnknown** second,
                                     ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    // Both definitions and second may be null; second receives null and nothing else.
    if (definitions) *definitions = nullptr;
    if (second) *second = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    // The service has to be addressed down to one layer: Roads/FeatureServer/0 qualifies,
    // Roads/FeatureServer does not.
    const bool serviceLayer = facts.type == L"CIMQVSServiceConnection" && facts.namesLayer &&
                              (facts.serviceType == L"mapserver" || facts.serviceType == L"featureserver");
    // Raster workspaces are turned down here; CreateLayerFromConnectionAndMap builds their layers.
    const bool dataset = facts.type == L"CIMStandardDataConnection" && !facts.dataset.empty() &&
                         facts.workspaceFactory != ovraCIMWorkspaceFactoryRaster;
    if (!serviceLayer && !dataset) return S_FALSE;
    // Tested before the feature layer, because a utility network service also passes the test
    // above and would otherwise end as a feature layer.
    if (serviceLayer && facts.datasetType == ovraCIMDatasetTypeUtilityNetwork) {
      // A utility network: its layer and an empty definitions array.
      ComPtr<ICIMLayerDefinition> made =
          MakeLayer<ICIMUtilityNetworkLayer>(CLSID_CIMUtilityNetworkLayer, connection, facts);
      if (!made) return S_FALSE;
      if (definitions) {
        ComPtr<IArrayOfCIMDefinition> array = Make<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
        // Nothing has been handed out yet, so made releases the layer and the caller sees only
        // nulls.
        if (!array) return E_FAIL;
        *definitions = array.Detach();
      }
      *layer = made.Detach();
      return S_OK;
    }
    if (facts.datasetType == kTableDatasetType) {
      // A table: its standalone table is the one definition, and no layer is made.
      if (!definitions) return S_FALSE;
      // The table can reach the caller only through definitions, hence the early S_FALSE above
      // when that pointer is null.
      ComPtr<ICIMDefinition> table = MakeStandaloneTable(connection, facts);
      ComPtr<IArrayOfCIMDefinition> array = Make<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
      if (!table) return S_FALSE;
      if (!array || FAILED(array->Add(table.get()))) return E_FAIL;
      *definitions = array.Detach();
      // The layer pointer stays null here although the call succeeded.
      return S_OK;
    }
    // Whatever is left becomes a feature layer, including a connection whose dataset type stayed
    // at -1.
    ComPtr<ICIMLayerDefinition> made = MakeFeatureLayer(connection, facts);
    if (!made) return S_FALSE;
    if (definitions) {
      // A feature layer has no companions: an empty array.
      ComPtr<IArrayOfCIMDefinition> array = Make<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
      // The layer is handed out only after the array exists, so a failure here leaves both results
      // null.
      if (!array) return E_FAIL;
      *definitions = array.Detach();
    }
    return Hand(made, layer);
  }

  // The scene, voxel, building and point cloud methods accept the same connections; the method
  // called, not the service, decides the kind of layer.
  HRESULT CreateSceneLayer(IUnknown* connection, ICIMMap*, IUnknown*, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (!IsSceneConnection(facts) || facts.url.empty()) return S_FALSE;
    ComPtr<ICIMLayerDefinition> made =
        MakeLayer<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer, connection, facts);
    // Which kind of scene layer the service holds is only known to the service: "other".
    if (ComPtr<ICIMIndexedSceneLayerDefinition> scene = Query<ICIMIndexedSceneLayerDefinition>(made.get()))
      scene->put_SceneLayerType(2);
    return Hand(made, layer);
  }

  // The connection is the second argument here, while the other creation methods take it first.
  HRESULT CreateVoxelLayer(IUnknown*, IUnknown* connection, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (!IsSceneConnection(facts) || facts.url.empty()) return S_FALSE;
    return Hand(MakeLayer<ICIMVoxelLayerDefinition>(CLSID_CIMVoxelLayer, connection, facts), layer);
  }

  HRESULT CreateImageServiceLayer(IUnknown* connection, IUnknown* renderingRule, IUnknown*, VARIANT_BOOL tiled,
                                  IPropertySet* colorizerOptions, ICIMMap*, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    // The service type alone decides; an empty URL is not turned down here.
    if (!IsServiceOf(facts, L"imageserver")) return S_FALSE;
    ComPtr<ICIMLayerDefinition> made = MakeLayer<ICIMServiceLayerDefinition>(
        tiled ? CLSID_CIMTiledServiceLayer : CLSID_CIMImageServiceLayer, connection, facts);
    // Only the untiled layer is dressed, so the rendering rule and the colorizer options have no
    // effect on a tiled one. If dressing fails the layer is dropped and the call ends as S_FALSE.
    if (made && !tiled && !DressImageServiceLayer(made.get(), renderingRule, colorizerOptions)) made = nullptr;
    return Hand(made, layer);
  }

  HRESULT CreateLayerFromConnectionAndMap(IUnknown* connection, VARIANT, VARIANT, ICIMMap*,
                                          ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (facts.type != L"CIMStandardDataConnection" || facts.dataset.empty()) return S_FALSE;
    // Both endings have to be tested, as a name ending in ".tpkx" does not end in ".tpk". Case
    // does not matter: City.TPKX passes.
    if (facts.datasetType == 1 && facts.workspaceFactory == 2 &&
        (EndsWithNoCase(facts.dataset, L".tpk") || EndsWithNoCase(facts.dataset, L".tpkx")))
      return Hand(MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMTilePackageLayer, connection, facts), layer);
    if (facts.workspaceFactory == ovraCIMWorkspaceFactoryRaster) {
      // A raster layer's display: bilinear resampling, the background value not drawn.
      ComPtr<ICIMLayerDefinition> made = MakeLayer<ICIMRasterLayerDefinition>(CLSID_CIMRasterLayer, connection, facts);
      if (!made) return Hand(made, layer);
      ComPtr<ICIMRasterLayerDefinition> raster = Query<ICIMRasterLayerDefinition>(made.get());
      // Once the raster layer exists, a refused display setting is a real failure and gives
      // E_FAIL, not S_FALSE.
      if (!raster || FAILED(raster->put_ResamplingType(ovraCIMRasterResamplingBilinearInterpolation)) ||
          FAILED(raster->put_BackgroundTransparent(VARIANT_TRUE)))
        return E_FAIL;
      return Hand(made, layer);
    }
    return S_FALSE;
  }

  HRESULT CreateBuildingSceneLayerDocument(IUnknown* connection, ICIMMap*, IUnknown*,
                                           ICIMLayerDocument** document) override {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (!IsSceneConnection(facts) || facts.url.empty()) return S_FALSE;
    ComPtr<ICIMLayerDefinition> layer =
        MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMBuildingSceneLayer, connection, facts);
    ComPtr<ICIMLayerDocument> made = Make<ICIMLayerDocument>(CLSID_CIMLayerDocument);
    ComPtr<IArrayOfCIMDefinition> definitions = Make<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
    ComPtr<ICIMDefinition> definition = Query<ICIMDefinition>(layer.get());
    // One test covers all four objects, and nothing has been handed out before it.
    if (!layer || !made || !definitions || !definition) return S_FALSE;
    // The same URI goes on the layer and into the document's list of layers, which ties the list
    // entry to the definition added below. The two have to stay identical.
    const std::wstring uri = L"CIMPATH=building_scene/" + Guid::Create().ToCompactString() + L".json";
    layer->put_URI(uri.c_str());
    SAFEARRAY* uris = SafeArrayCreateVector(VT_BSTR, 0, 1);
    if (!uris) return E_OUTOFMEMORY;
    LONG index = 0;
    BString text(uri.c_str());
    // SafeArrayPutElement stores a copy of the string, so text still frees its own.
    HRESULT hr = SafeArrayPutElement(uris, &index, text.get());
    if (SUCCEEDED(hr)) hr = made->put_Layers(uris);
    // The array belongs to this method and is destroyed whether or not the calls before succeeded.
    SafeArrayDestroy(uris);
    // Each step runs only if the one before succeeded, so hr holds the first failure.
    if (SUCCEEDED(hr)) hr = definitions->Add(definition.get());
    if (SUCCEEDED(hr)) hr = made->putref_LayerDefinitions(definitions.get());
    if (FAILED(hr)) return hr;
    *document = made.Detach();
    return S_OK;
  }

  // Takes any standard data connection that names a dataset. The dataset kind is not tested, so
  // the caller has to know that it is an annotation class.
  HRESULT CreateLayerFromAnnotationClass(IUnknown* connection, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (facts.type != L"CIMStandardDataConnection" || facts.dataset.empty()) return S_FALSE;
    return Hand(MakeLayer<ICIMServiceLayerDefinition>(CLSID_CIMAnnotationLayer, connection, facts), layer);
  }

  HRESULT CreatePointCloudLayer(IUnknown* connection, ICIMLayerDefinition** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (!connection) return E_INVALIDARG;
    const ConnectionFacts facts = ReadFacts(connection);
    if (!IsSceneConnection(facts) || facts.url.empty()) return S_FALSE;
    return Hand(MakeLayer<ICIMPointCloudLayerDefinition>(CLSID_CIMPointCloudLayer, connection, facts), layer);
  }

 private:
  ComPtr<IPropertySet> options_;
};

QZ_REGISTER_CLASS(CIMLayerFactory, "{718E8ABA-33EB-4ACC-8E48-EAA8528915D1}");

}  // namespace
