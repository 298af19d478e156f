// Map service sublayer trees: the service description's tree, the dynamic tree of the web map's
// layer list, the visibility list, the per-sublayer overrides, and the description fetched
// over HTTP only from allowed hosts; cycles in "subLayerIds" and "parentLayerId" end.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/MapServerREST.h>

#include "LocalSiteTest.h"
#include "PortalTestSupport.h"
#include "WebMapTestSupport.h"
#include "webmap/MapServiceSublayers.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;
using ovra::CreateAs;
using webmaptest::ParseObject;

struct Sublayer {
  std::wstring id, name;
  bool visible = false;
  double minScale = -1, maxScale = -1;
  bool group = false;
  std::vector<Sublayer> children;
};

std::vector<Sublayer> Tree(IArrayOfCIMSubLayerBase* list) {
  std::vector<Sublayer> result;
  LONG count = 0;
  if (!list) return result;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> item;
    list->get_Item(i, item.GetAddressOf());
    Sublayer s;
    BString id, name;
    VARIANT_BOOL visible = VARIANT_FALSE;
    item->get_Id(id.Out());
    item->get_Name(name.Out());
    item->get_Visible(&visible);
    s.id = id.str();
    s.name = name.str();
    s.visible = visible != VARIANT_FALSE;
    if (auto service = Kesh::As<ICIMServiceSubLayer>(item.get())) {
      service->get_MinScale(&s.minScale);
      service->get_MaxScale(&s.maxScale);
    }
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(item.get())) {
      s.group = true;
      ComPtr<IArrayOfCIMSubLayerBase> children;
      composite->get_SubLayers(children.GetAddressOf());
      s.children = Tree(children.get());
    }
    result.push_back(s);
  }
  return result;
}

// "id:name[v]" for each sublayer, children in parentheses.
std::wstring Outline(const std::vector<Sublayer>& tree) {
  std::wstring text;
  for (const Sublayer& s : tree) {
    if (!text.empty()) text += L" ";
    text += s.id + L":" + s.name + (s.visible ? L"[v]" : L"[-]");
    if (s.group) text += L"(" + Outline(s.children) + L")";
  }
  return text;
}

ComPtr<ICIMSubLayer> FindSublayer(IArrayOfCIMSubLayerBase* list, const std::wstring& id) {
  LONG count = 0;
  if (!list) return nullptr;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> item;
    list->get_Item(i, item.GetAddressOf());
    BString text;
    item->get_Id(text.Out());
    if (text.str() == id) return item;
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(item.get())) {
      ComPtr<IArrayOfCIMSubLayerBase> children;
      composite->get_SubLayers(children.GetAddressOf());
      if (auto found = FindSublayer(children.get(), id)) return found;
    }
  }
  return nullptr;
}

// A map image layer over a map service connection.
ComPtr<ICIMServiceLayerDefinition> NewMapImageLayer() {
  auto layer = CreateAs<ICIMServiceLayerDefinition>(CLSID_CIMMapImageLayer);
  auto connection = CreateAs<ICIMDataConnection>(CLSID_CIMQVSServiceConnection);
  Kesh::As<ICIMQVSServiceConnection>(connection.get())->put_URL(L"https://maps.invalid/rest/services/S/MapServer");
  layer->putref_DataConnection(connection.get());
  return layer;
}

// A description of layers given as (id, parent, children, name, default visibility).
struct DescribedLayer {
  LONG id, parent;
  std::vector<LONG> children;
  std::wstring name;
  bool visible = true;
};

std::wstring LayersJSON(const std::vector<DescribedLayer>& layers, bool withScales) {
  std::wstring text = L"[";
  for (const DescribedLayer& l : layers) {
    if (text.size() > 1) text += L",";
    std::wstring children = L"null";
    if (!l.children.empty()) {
      children = L"[";
      for (LONG c : l.children) children += (children.size() > 1 ? L"," : L"") + std::to_wstring(c);
      children += L"]";
    }
    text += L"{\"id\":" + std::to_wstring(l.id) + L",\"name\":\"" + l.name + L"\",\"parentLayerId\":" +
            std::to_wstring(l.parent) + L",\"subLayerIds\":" + children + L",\"defaultVisibility\":" +
            (l.visible ? L"true" : L"false") +
            (withScales ? L",\"minScale\":" + std::to_wstring(100000 * (l.id + 1)) + L",\"maxScale\":10" : L"") + L"}";
  }
  return text + L"]";
}

ComPtr<IMapServerRESTImpl> Service(const std::vector<DescribedLayer>& layers, bool dynamic = false) {
  const std::wstring root = L"{\"supportsDynamicLayers\":" + std::wstring(dynamic ? L"true" : L"false") +
                            L",\"layers\":" + LayersJSON(layers, false) + L"}";
  const std::wstring described = L"{\"layers\":" + LayersJSON(layers, true) + L"}";
  return Kesh::CreateMapServerRESTFromJSON(ParseObject(root.c_str()).get(), ParseObject(described.c_str()).get());
}

const std::vector<DescribedLayer> kGroupService = {
    {2, -1, {5, 6}, L"Roads"}, {5, 2, {}, L"Highways"}, {6, 2, {}, L"Streets"}, {7, -1, {}, L"Rivers", false}};

class MapServiceSublayersTest : public ::testing::Test {
 protected:
  std::vector<Sublayer> Read(const wchar_t* json, IMapServerRESTImpl* rest) {
    layer_ = NewMapImageLayer();
    layerJSON_ = ParseObject(json);
    ovra::ReadMapServiceLayerPropertiesWith(*converter_.object, JSONObj(layerJSON_.get()), layer_.get(), rest);
    return Tree(Sublayers().get());
  }
  ComPtr<IArrayOfCIMSubLayerBase> Sublayers() {
    ComPtr<IArrayOfCIMSubLayerBase> list;
    layer_->get_SubLayers(list.GetAddressOf());
    return list;
  }
  std::wstring DynamicDefinition(const std::wstring& id) {
    auto service = Kesh::As<ICIMServiceSubLayer>(FindSublayer(Sublayers().get(), id).get());
    BString text;
    if (service) service->get_DynamicLayerDefinition(text.Out());
    return text.str();
  }

  webmaptest::Converter converter_;
  ComPtr<ICIMServiceLayerDefinition> layer_;
  ComPtr<IJSONObject> layerJSON_;
};

TEST_F(MapServiceSublayersTest, TheServiceTreeFollowsTheDescription) {
  auto tree = Read(L"{}", Service(kGroupService).get());
  EXPECT_EQ(L"2:Roads[v](5:Highways[v] 6:Streets[v]) 7:Rivers[-]", Outline(tree));
  ASSERT_EQ(2u, tree.size());
  EXPECT_EQ(300000, tree[0].minScale);
  EXPECT_EQ(10, tree[0].maxScale);
  EXPECT_EQ(600000, tree[0].children[0].minScale);
}

TEST_F(MapServiceSublayersTest, VisibilityListShowsTheLayersAndTheirAncestors) {
  struct Case {
    const wchar_t* json;
    const wchar_t* outline;
  } cases[] = {
      {L"{\"visibleLayers\": [5]}", L"2:Roads[v](5:Highways[v] 6:Streets[-]) 7:Rivers[-]"},
      {L"{\"visibleLayers\": [7, 99]}", L"2:Roads[-](5:Highways[-] 6:Streets[-]) 7:Rivers[v]"},
      {L"{\"visibleLayers\": []}", L"2:Roads[v](5:Highways[v] 6:Streets[v]) 7:Rivers[-]"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.outline, Outline(Read(c.json, Service(kGroupService).get()))) << c.json;
}

TEST_F(MapServiceSublayersTest, ALayerWithSublayersKeepsThemAndTakesOnlyTimeAndVersion) {
  layer_ = NewMapImageLayer();
  auto list = CreateAs<IArrayOfCIMSubLayerBase>(CLSID_ArrayOfCIMSubLayerBase);
  auto only = CreateAs<ICIMSubLayer>(CLSID_CIMMapServiceSubLayer);
  only->put_Id(L"0");
  list->Add(only.get());
  layer_->putref_SubLayers(list.get());
  layerJSON_ = ParseObject(LR"({"timeAnimation": false, "gdbVersion": "v1", "visibleLayers": [5],
      "layers": [{"id": 5, "layerDefinition": {"definitionExpression": "A=1"}}]})");
  ovra::ReadMapServiceLayerPropertiesWith(*converter_.object, JSONObj(layerJSON_.get()), layer_.get(),
                                          Service(kGroupService).get());
  EXPECT_EQ(L"0:[-]", Outline(Tree(Sublayers().get())));
  VARIANT_BOOL animation = VARIANT_TRUE;
  EXPECT_EQ(S_OK, Kesh::As<ICIMMapServiceLayerDefinition>(layer_.get())->get_TimeAnimation(&animation));
  EXPECT_EQ(VARIANT_FALSE, animation);
  ComPtr<ICIMDataConnection> connection;
  layer_->get_DataConnection(connection.GetAddressOf());
  BString version;
  Kesh::As<ICIMQVSServiceConnection>(connection.get())->get_GDBVersion(version.Out());
  EXPECT_EQ(L"v1", version.str());
}

TEST_F(MapServiceSublayersTest, TimeAnimationNegatesTheRefreshRateOnlyWithoutARefreshInterval) {
  struct Case {
    const wchar_t* json;
    double rate, expectedRate;
    bool flagSet;
  } cases[] = {
      {L"{\"timeAnimation\": false}", 2, -2, true},
      {L"{\"timeAnimation\": false, \"refreshInterval\": 0}", 0.5, -0.5, true},
      {L"{\"timeAnimation\": true, \"refreshInterval\": 0.5}", 2, 2, false},
      {L"{\"timeAnimation\": true}", -3, -3, true},
      {L"{\"refreshInterval\": 0}", 2, 2, false},
  };
  for (const Case& c : cases) {
    layer_ = NewMapImageLayer();
    auto common = Kesh::As<ICIMLayerDefinition>(layer_.get());
    common->put_RefreshRate(c.rate);
    layerJSON_ = ParseObject(c.json);
    ovra::ReadMapServiceLayerPropertiesWith(*converter_.object, JSONObj(layerJSON_.get()), layer_.get(), nullptr);
    double rate = 0;
    common->get_RefreshRate(&rate);
    EXPECT_EQ(c.expectedRate, rate) << ole::ToUtf8(c.json);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(c.flagSet, Kesh::As<ICIMMapServiceLayerDefinition>(layer_.get())->get_TimeAnimation(&flag) == S_OK)
        << ole::ToUtf8(c.json);
  }
}

TEST_F(MapServiceSublayersTest, AServiceWithoutDescriptionGetsNoSublayers) {
  EXPECT_TRUE(Read(L"{\"visibleLayers\": [1], \"layers\": [{\"id\": 1, \"popupInfo\": {\"title\": \"t\"}}]}", nullptr)
                  .empty());
}

TEST_F(MapServiceSublayersTest, OverridesReachTheSublayersOfTheirIds) {
  Read(LR"({"layers": [
      {"id": 5, "popupInfo": {"title": "Highway {NAME}"},
       "layerDefinition": {"definitionExpression": "LANES > 2",
                           "layerTimeOptions": {"useTime": true, "timeOffset": 2, "timeOffsetUnits": "ovraTimeUnitsDays"},
                           "floorInfo": {"floorField": "LEVEL"}}},
      {"id": 6, "layerDefinition": {"drawingInfo": {}}},
      {"id": 42, "layerDefinition": {"definitionExpression": "X=1"}}]})",
       Service(kGroupService).get());
  auto highways = Kesh::As<ICIMServiceSubLayer>(FindSublayer(Sublayers().get(), L"5").get());
  ASSERT_TRUE(highways);
  VARIANT_BOOL show = VARIANT_FALSE;
  highways->get_ShowPopups(&show);
  EXPECT_EQ(VARIANT_TRUE, show);
  ComPtr<ICIMPopupInfo> popup;
  ASSERT_EQ(S_OK, highways->get_PopupInfo(popup.GetAddressOf()));
  BString title, expression, field;
  popup->get_Title(title.Out());
  EXPECT_EQ(L"Highway {NAME}", title.str());
  highways->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(L"LANES > 2", expression.str());
  ComPtr<ICIMServiceLayerTimeOptions> time;
  ASSERT_EQ(S_OK, highways->get_TimeOptions(time.GetAddressOf()));
  double offset = 0;
  LONG units = 0;
  time->get_TimeOffset(&offset);
  time->get_TimeOffsetUnits(&units);
  EXPECT_EQ(2, offset);
  EXPECT_EQ(5, units);
  ComPtr<ICIMLayerFloorFilterSettings> floor;
  ASSERT_EQ(S_OK, highways->get_FloorInfo(floor.GetAddressOf()));
  floor->get_FloorField(field.Out());
  EXPECT_EQ(L"LEVEL", field.str());
  // An empty definition expression is written as well; a sublayer without a popup keeps its flag.
  auto streets = Kesh::As<ICIMServiceSubLayer>(FindSublayer(Sublayers().get(), L"6").get());
  EXPECT_EQ(S_OK, streets->get_DefinitionExpression(expression.Out()));
  EXPECT_EQ(S_FALSE, streets->get_ShowPopups(&show));
}

TEST_F(MapServiceSublayersTest, DynamicSublayersTakeIdsNoServiceLayerHas) {
  const std::vector<DescribedLayer> service = {{1000, -1, {}, L"Parcels"}, {1001, -1, {}, L"Zoning"}};
  auto tree = Read(LR"({"layers": [
      {"id": 0, "name": "PARCELS", "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 1000}}},
      {"id": 1, "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 1001}}},
      {"id": 2, "name": "Own name", "defaultVisibility": false,
       "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 1001}}}]})",
                   Service(service, true).get());
  // Names: a name that differs only in case, or none, gives the service name; top level shown.
  EXPECT_EQ(L"1000:Parcels[v] 1001:Zoning[v] 1001:Own name[v]", Outline(tree));
  EXPECT_EQ(LR"({"id":1002,"source":{"type":"mapLayer","mapLayerId":1000},"clientSubLayerId":0})",
            DynamicDefinition(L"1000"));
  EXPECT_NE(std::wstring::npos, DynamicDefinition(L"1001").find(L"\"id\":1003,"));
  EXPECT_EQ(1005, converter_->SublayerIdCounter());
}

TEST_F(MapServiceSublayersTest, DynamicChildrenKeepTheirOwnVisibility) {
  auto tree = Read(LR"({"layers": [
      {"id": 10, "name": "Group", "subLayerIds": [11, 12], "defaultVisibility": false,
       "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 2}}},
      {"id": 11, "name": "A", "parentLayerId": 10, "defaultVisibility": false,
       "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 5}}},
      {"id": 12, "name": "B", "parentLayerId": 10,
       "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 6}}}]})",
                   Service(kGroupService, true).get());
  EXPECT_EQ(L"2:Group[v](5:A[-] 6:B[v])", Outline(tree));
}

// The visibility list of a dynamic tree names the web map's own entry ids, as the export writes them,
// and a shown entry shows its web map parents.
TEST_F(MapServiceSublayersTest, TheVisibilityListOfADynamicTreeNamesTheEntries) {
  const wchar_t* layers = LR"("layers": [
      {"id": 5, "name": "A", "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 6}}},
      {"id": 6, "name": "B", "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 5}}},
      {"id": 30, "name": "C", "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 5}}},
      {"id": 40, "name": "G", "subLayerIds": [41], "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 2}}},
      {"id": 41, "name": "H", "parentLayerId": 40,
       "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 7}}}])";
  struct Case {
    const wchar_t* visible;
    const wchar_t* outline;
  } cases[] = {
      {L"[5]", L"6:A[v] 5:B[-] 5:C[-] 2:G[-](7:H[-])"},
      {L"[30]", L"6:A[-] 5:B[-] 5:C[v] 2:G[-](7:H[-])"},
      {L"[41, 6]", L"6:A[-] 5:B[v] 5:C[-] 2:G[v](7:H[v])"},
  };
  for (const Case& c : cases) {
    const std::wstring json = L"{\"visibleLayers\": " + std::wstring(c.visible) + L", " + layers + L"}";
    EXPECT_EQ(c.outline, Outline(Read(json.c_str(), Service(kGroupService, true).get()))) << ole::ToUtf8(c.visible);
  }
}

TEST_F(MapServiceSublayersTest, ADynamicEntryWithoutSourceGivesTheServiceTree) {
  auto tree = Read(LR"({"layers": [
      {"id": 0, "layerDefinition": {"source": {"type": "mapLayer", "mapLayerId": 5}}},
      {"id": 1, "layerDefinition": {"definitionExpression": "A=1"}}]})",
                   Service(kGroupService, true).get());
  EXPECT_EQ(L"2:Roads[v](5:Highways[v] 6:Streets[v]) 7:Rivers[-]", Outline(tree));
  EXPECT_EQ(1000, converter_->SublayerIdCounter());
}

class MapServiceItemTest : public webmaptest::PortalTest {};

TEST_F(MapServiceItemTest, AnItemLayerWithoutLayerListTakesTheItemsAndNoVisibilityList) {
  WriteItem(Item("item55"), R"({"layers": [{"id": 5, "layerDefinition": {"definitionExpression": "FROM_ITEM"}}]})");
  auto layer = NewMapImageLayer();
  auto json = ParseObject(LR"({"itemId": "item55", "visibleLayers": [7]})");
  ovra::ReadMapServiceLayerPropertiesWith(*converter_.object, JSONObj(json.get()), layer.get(),
                                          Service(kGroupService).get());
  ComPtr<IArrayOfCIMSubLayerBase> list;
  layer->get_SubLayers(list.GetAddressOf());
  EXPECT_EQ(L"2:Roads[v](5:Highways[v] 6:Streets[v]) 7:Rivers[-]", Outline(Tree(list.get())));
  BString expression, item;
  Kesh::As<ICIMServiceSubLayer>(FindSublayer(list.get(), L"5").get())->get_DefinitionExpression(expression.Out());
  EXPECT_EQ(L"FROM_ITEM", expression.str());
  Kesh::As<ICIMLayerDefinition>(layer.get())->get_SourceItemID(item.Out());
  EXPECT_EQ(L"item55", item.str());
}

// Cycles of a description or a web map end: each id once per tree, the parent walk stops.
TEST_F(MapServiceSublayersTest, CyclesOfIdsAndParentsEnd) {
  EXPECT_EQ(L"1:A[v](2:B[v]())", Outline(Read(L"{}", Service({{1, -1, {2}, L"A"}, {2, 1, {1, 2}, L"B"}}).get())));
  EXPECT_EQ(L"3:Self[v]()", Outline(Read(L"{}", Service({{3, -1, {3}, L"Self"}}).get())));
  // 8 and 9 name each other as parents; 4 is top level and holds 8, which holds 9.
  EXPECT_EQ(L"4:Top[-](8:P[v](9:Q[v]()))",
            Outline(Read(L"{\"visibleLayers\": [9]}",
                         Service({{4, -1, {8}, L"Top"}, {8, 9, {9}, L"P"}, {9, 8, {8}, L"Q"}}).get())));
  auto dynamic = Read(LR"({"layers": [
      {"id": 20, "name": "A", "subLayerIds": [21], "layerDefinition": {"source": {"mapLayerId": 2}}},
      {"id": 21, "name": "B", "parentLayerId": 20, "subLayerIds": [20, 21], "layerDefinition": {"source": {"mapLayerId": 5}}}]})",
                      Service(kGroupService, true).get());
  EXPECT_EQ(L"2:A[v](5:B[v]())", Outline(dynamic));
}

// A description read over HTTP: only from allowed hosts, only JSON objects of bounded size.
class MapServerRESTFetchTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("webmap-rest-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0);
  }
  void Serve(const std::string& name, const std::string& root, const std::string& layers) {
    fs::create_directories(root_ / "site" / name / "MapServer");
    std::ofstream(root_ / "site" / name / "MapServer" / "index.html", std::ios::binary) << root;
    std::ofstream(root_ / "site" / name / "MapServer" / "layers", std::ios::binary) << layers;
  }
  ComPtr<IMapServerRESTImpl> Obtain(const std::string& name) {
    auto connection = CreateAs<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
    const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/" + name + "/MapServer";
    connection->put_URL(ole::FromUtf8(url).c_str());
    ComPtr<IMapServerRESTImpl> rest;
    long type = -1;
    Kesh::ObtainMapServerREST(true, connection.get(), nullptr, &type, rest.GetAddressOf(), false);
    return rest;
  }
};

TEST_F(MapServerRESTFetchTest, DescriptionsComeOnlyFromAllowedHostsAsJSONObjects) {
  Serve("good", R"({"layers": [{"id": 0, "parentLayerId": -1}]})", R"({"layers": [{"id": 0, "name": "Zero"}]})");
  Serve("text", "not json at all", "{}");
  Serve("array", "[1, 2]", "{}");
  Serve("error", R"({"error": {"code": 500}})", "{}");
  Serve("huge", "{\"pad\": \"" + std::string(Kesh::c_maxServiceDescriptionBytes, 'x') + "\"}", "{}");
  Allow(L"");
  EXPECT_FALSE(Obtain("good"));
  EXPECT_EQ(std::string::npos, Requests().find("GET /good")) << Requests();
  Allow(Site());
  ComPtr<IMapServerRESTImpl> good = Obtain("good");
  ASSERT_TRUE(good);
  ComPtr<IJSONObject> layer;
  ASSERT_EQ(S_OK, good->GetLayerJSON(0, layer.GetAddressOf()));
  EXPECT_EQ(L"Zero", JSONObj(layer.get()).GetString(L"name").str());
  EXPECT_EQ(S_FALSE, good->GetLayerJSON(1, layer.GetAddressOf()));
  for (const char* refused : {"text", "array", "error", "huge", "missing"}) EXPECT_FALSE(Obtain(refused)) << refused;
}

// A layer's token goes with both description fetches, in their query, and nowhere into the
// converted document.
TEST_F(MapServerRESTFetchTest, TheLayersTokenGoesWithTheDescriptionFetches) {
  Serve("secured", R"({"layers": [{"id": 0, "parentLayerId": -1}]})", R"({"layers": [{"id": 0, "name": "Zero"}]})");
  Allow(Site());
  webmaptest::Converter converter;
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(port_) + L"/secured/MapServer";
  const std::wstring json = LR"({"version": "2.31", "operationalLayers": [{"id": "s", "title": "S",
      "layerType": "ZintarMapServiceLayer", "token": "k3y;&=x", "url": ")" + url + L"\"}]}";
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(S_OK, converter.converter->ConvertWebMapToCIM(webmaptest::ParseObject(json.c_str()).get(), nullptr,
                                                          document.GetAddressOf()));
  const std::string requests = Requests();
  EXPECT_NE(std::string::npos, requests.find("GET /secured/MapServer?f=json&token=k3y%3B%26%3Dx ")) << requests;
  EXPECT_NE(std::string::npos, requests.find("GET /secured/MapServer/layers?f=json&token=k3y%3B%26%3Dx ")) << requests;
  const std::string text = webmaptest::StableJSON(document.get());
  EXPECT_NE(std::string::npos, text.find("Zero"));  // the sublayer came from the description
  EXPECT_EQ(std::string::npos, text.find("k3y"));
}

}  // namespace
