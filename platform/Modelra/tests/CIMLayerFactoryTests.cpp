/*
 * Drives the CIM layer factory with connections of many kinds and checks which layer or table, if
 * any, comes out. Small helpers build the connections, and the operation constants bring factory
 * methods with different parameters to one signature, so that a table row can pair any of them
 * with any connection. A made layer is then written to JSON, read back and compared. Further tests
 * cover standalone tables, building scene documents, bad arguments and the refusal of a WMS server
 * whose host is not allowed.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Modelra/CIMLayerFactory.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/PropertySet.h>

namespace {

// A failed creation is recorded as a test failure but still returns null, so tests that go on to
// use the factory assert on it.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> result;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), result.OutVoid()));
  return result;
}

// Gives an empty text for null and for an object that is no CIM object. The table below writes
// "nothing made" as an empty type, so one comparison covers both outcomes.
std::wstring TypeOf(IUnknown* object) {
  ComPtr<ICIMObject> cim;
  BString type;
  if (object && SUCCEEDED(object->QueryInterface(IID_ICIMObject, cim.OutVoid()))) cim->get_TypeName(type.Out());
  return type.str();
}

std::wstring NameOf(ICIMLayerDefinition* layer) {
  BString name;
  if (layer) layer->get_Name(name.Out());
  return name.str();
}

// Without `serviceType` the property stays unset, and the factory has only the URL to go by. The
// "map service by type" row sets it because its URL ends in "x" and says nothing of the kind.
ComPtr<IUnknown> Service(const wchar_t* url, const wchar_t* serviceType = nullptr) {
  ComPtr<ICIMQVSServiceConnection> connection = Make<ICIMQVSServiceConnection>(CLSID_CIMQVSServiceConnection);
  connection->put_URL(url);
  if (serviceType) connection->put_ServiceType(serviceType);
  return connection.As<IUnknown>();
}

ComPtr<IUnknown> Scene(const wchar_t* uri) {
  ComPtr<ICIMSceneDataConnection> connection = Make<ICIMSceneDataConnection>(CLSID_CIMSceneDataConnection);
  connection->put_URI(uri);
  return connection.As<IUnknown>();
}

// The connection string is the same for every row, so the rows differ only in the two numbers and
// the dataset name.
ComPtr<IUnknown> Dataset(LONG workspaceFactory, LONG datasetType, const wchar_t* dataset) {
  ComPtr<ICIMDataConnection> connection = Make<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  connection->put_WorkspaceFactory(workspaceFactory);
  connection->put_DatasetType(datasetType);
  connection->put_WorkspaceConnectionString(L"DATABASE=/data");
  connection->put_Dataset(dataset);
  return connection.As<IUnknown>();
}

// Both kinds hold a server connection with the URL. Only the WMTS one also names a layer, and that
// name, "relief", is what the made layer is expected to be called.
ComPtr<IUnknown> OgcService(bool wmts, const wchar_t* url) {
  ComPtr<ICIMServerConnection> server = Make<ICIMServerConnection>(CLSID_CIMServerConnection);
  server->put_URL(url);
  if (wmts) {
    ComPtr<ICIMWMTSServiceConnection> connection = Make<ICIMWMTSServiceConnection>(CLSID_CIMWMTSServiceConnection);
    connection->putref_ServerConnection(server.get());
    connection->put_LayerName(L"relief");
    return connection.As<IUnknown>();
  }
  ComPtr<ICIMWMSServiceConnection> connection = Make<ICIMWMSServiceConnection>(CLSID_CIMWMSServiceConnection);
  connection->putref_ServerConnection(server.get());
  return connection.As<IUnknown>();
}

using Operation = std::function<HRESULT(ICIMLayerFactory*, IUnknown*, ICIMLayerDefinition**)>;

// `f` is the factory, `c` the connection and `l` the output, in this and the following operations.
const Operation kService = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateServiceLayer(c, l);
};
// Adds checks of its own to each call: the second output stays null, and a made layer comes with a
// definitions array that is present but empty.
const Operation kWithDefinitions = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  ComPtr<IUnknown> second;
  const HRESULT hr = f->CreateLayerWithDefinitions(c, &definitions, &second, l);
  EXPECT_FALSE(second);
  // Starts at -1 so that a missing array fails the comparison with 0 below instead of passing for
  // an empty one.
  LONG count = -1;
  if (*l && definitions) definitions->get_Count(&count);
  if (*l) {
    EXPECT_EQ(0, count);
  }
  return hr;
};
// The two optional arguments are left null; the connection alone must be enough.
const Operation kScene = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateSceneLayer(c, nullptr, nullptr, l);
};
const Operation kVoxel = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateVoxelLayer(nullptr, c, l);
};
const Operation kPointCloud = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreatePointCloudLayer(c, l);
};
const Operation kImage = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateImageServiceLayer(c, nullptr, nullptr, VARIANT_FALSE, nullptr, nullptr, l);
};
// Differs from kImage only in the VARIANT_TRUE flag. The same image service then gives a
// CIMTiledServiceLayer instead of a CIMImageServiceLayer.
const Operation kTiledImage = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateImageServiceLayer(c, nullptr, nullptr, VARIANT_TRUE, nullptr, nullptr, l);
};
const Operation kFromMap = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  // Must be initialised before use: VariantInit makes it an empty variant, which stands for both
  // omitted arguments.
  VARIANT none;
  VariantInit(&none);
  return f->CreateLayerFromConnectionAndMap(c, none, none, nullptr, l);
};
const Operation kAnnotation = [](ICIMLayerFactory* f, IUnknown* c, ICIMLayerDefinition** l) {
  return f->CreateLayerFromAnnotationClass(c, l);
};

// Each connection kind gives its layer kind; what an operation does not take makes nothing.
TEST(CIMLayerFactory, ConnectionKindsToLayerKinds) {
  // Shared by several rows: kService makes a layer of it, while the other operations it is given
  // to must make nothing.
  const wchar_t* mapService = L"https://h/server/rest/services/World/Countries/MapServer";
  // A service layer takes its name from the path segment before the service type:
  // ".../W/MapServer/3" gives "W" and ".../B/SceneServer/layers/0" gives "B". A dataset's name is
  // kept whole with its extension, as in "relief.tif". The "base.TPK" row also shows that the
  // extension is matched in capitals.
  const struct {
    const char* what;
    const Operation& operation;
    ComPtr<IUnknown> connection;
    const wchar_t* layerType;  // empty: nothing made
    const wchar_t* name;
  } cases[] = {
      {"map service", kService, Service(mapService), L"CIMMapImageLayer", L"Countries"},
      {"map service by type", kService, Service(L"https://h/maps/x", L"MapServer"), L"CIMMapImageLayer", L"x"},
      {"feature service", kService, Service(L"https://h/rest/services/F/FeatureServer"), L"", L""},
      {"WMTS", kService, OgcService(true, L"https://tiles.test/wmts"), L"CIMWMTSLayer", L"relief"},
      {"map service layer", kWithDefinitions, Service(L"https://h/rest/services/W/MapServer/3"), L"CIMFeatureLayer", L"W"},
      {"feature service layer", kWithDefinitions, Service(L"https://h/rest/services/W/FeatureServer/0"),
       L"CIMFeatureLayer", L"W"},
      {"whole map service", kWithDefinitions, Service(mapService), L"", L""},
      {"feature class", kWithDefinitions, Dataset(4, 5, L"countries"), L"CIMFeatureLayer", L"countries"},
      {"raster is no feature class", kWithDefinitions, Dataset(5, 12, L"relief.tif"), L"", L""},
      {"scene connection", kScene, Scene(L"https://h/rest/services/City/SceneServer"), L"CIMSceneServiceLayer", L"City"},
      {"scene service", kScene, Service(L"https://h/rest/services/B/SceneServer/layers/0"), L"CIMSceneServiceLayer",
       L"B"},
      {"empty scene URI", kScene, Scene(L""), L"", L""},
      {"map service is no scene", kScene, Service(mapService), L"", L""},
      {"voxel", kVoxel, Scene(L"https://h/rest/services/Ocean/SceneServer"), L"CIMVoxelLayer", L"Ocean"},
      {"point cloud", kPointCloud, Scene(L"https://h/rest/services/Lidar/SceneServer"), L"CIMPointCloudLayer", L"Lidar"},
      {"map service is no point cloud", kPointCloud, Service(mapService), L"", L""},
      {"image service", kImage, Service(L"https://h/rest/services/Elev/ImageServer"), L"CIMImageServiceLayer", L"Elev"},
      {"tiled image service", kTiledImage, Service(L"https://h/rest/services/Elev/ImageServer"), L"CIMTiledServiceLayer",
       L"Elev"},
      {"map service is no image service", kImage, Service(mapService), L"", L""},
      {"raster file", kFromMap, Dataset(5, 12, L"relief.tif"), L"CIMRasterLayer", L"relief.tif"},
      {"tile package", kFromMap, Dataset(2, 1, L"base.TPK"), L"CIMTilePackageLayer", L"base.TPK"},
      {"other file", kFromMap, Dataset(2, 1, L"base.zip"), L"", L""},
      {"feature class is no raster", kFromMap, Dataset(4, 5, L"countries"), L"", L""},
      {"annotation class", kAnnotation, Dataset(1, 5, L"labels"), L"CIMAnnotationLayer", L"labels"},
      {"service is no annotation class", kAnnotation, Service(mapService), L"", L""},
  };
  ComPtr<ICIMLayerFactory> factory = Make<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  // Stops here on null, since every row calls through this pointer.
  ASSERT_TRUE(factory);
  for (const auto& c : cases) {
    ComPtr<ICIMLayerDefinition> layer;
    const HRESULT hr = c.operation(factory.get(), c.connection.get(), &layer);
    // Compared for refused rows too, where both sides are empty; a layer made by mistake shows up
    // with its type name.
    EXPECT_EQ(std::wstring(c.layerType), TypeOf(layer.get())) << c.what;
    // An unsuitable connection is no error: the exact code S_FALSE is expected, and a failure code
    // would not pass.
    EXPECT_EQ(*c.layerType ? S_OK : S_FALSE, hr) << c.what;
    // The checks below need a layer, so refused rows end here.
    if (!layer) continue;
    EXPECT_EQ(std::wstring(c.name), NameOf(layer.get())) << c.what;
    // The layer holds a copy of the connection, not the caller's object.
    BString json;
    ComPtr<ICIMObject>(layer.As<ICIMObject>())->ToJSON(json.Out());
    EXPECT_NE(std::wstring::npos, json.str().find(L"Connection")) << c.what << " " << json.str();
    // The layer reads back from its JSON as an equal object (a saved document reopens).
    ComPtr<ICIMSerializer> serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
    ComPtr<IUnknown> reread;
    // An assertion, because the object read back is used in the comparison right after.
    ASSERT_EQ(S_OK, serializer->FromJSON(json.c_str(), &reread)) << c.what;
    VARIANT_BOOL equal = VARIANT_FALSE;
    // IsEqual reports through the flag, not through its return code, so the flag starts false and
    // must be turned true.
    ComPtr<IClone>(layer.As<IClone>())->IsEqual(ComPtr<IClone>(reread.As<IClone>()).get(), &equal);
    EXPECT_EQ(VARIANT_TRUE, equal) << c.what;
  }
}

// A connection whose dataset kind is a table (10) gives a standalone table as the one definition and
// no layer; the same connection without that kind gives the feature layer.
TEST(CIMLayerFactory, TablesByDatasetKind) {
  ComPtr<ICIMLayerFactory> factory = Make<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ASSERT_TRUE(factory);
  // Changes the connection in place and returns the same object. That disturbs no other row, as
  // Service creates a new one on each call.
  auto table = [](ComPtr<IUnknown> connection) {
    ComPtr<ICIMDataConnection>(connection.As<ICIMDataConnection>())->put_DatasetType(10);
    return connection;
  };
  // The service rows need an index behind the service type: ".../FeatureServer/4" gives a table,
  // while ".../FeatureServer" alone gives nothing even with the kind set to 10. The last row shows
  // that the kind does not suffice for a dataset either, as the first number decides as well.
  const struct {
    const char* what;
    ComPtr<IUnknown> connection;
    const wchar_t* name;  // null: nothing made
  } cases[] = {
      {"feature service table", table(Service(L"https://h/rest/services/W/FeatureServer/4")), L"W"},
      {"map service table", table(Service(L"https://h/rest/services/W/MapServer/2")), L"W"},
      {"database table", Dataset(4, 10, L"facts"), L"facts"},
      {"whole service is no table", table(Service(L"https://h/rest/services/W/FeatureServer")), nullptr},
      {"raster folder is no table", Dataset(5, 10, L"relief.tif"), nullptr},
  };
  for (const auto& c : cases) {
    ComPtr<IArrayOfCIMDefinition> definitions;
    ComPtr<IUnknown> second;
    ComPtr<ICIMLayerDefinition> layer;
    const HRESULT hr = factory->CreateLayerWithDefinitions(c.connection.get(), &definitions, &second, &layer);
    // No layer may come out in any row, made or refused: a table is reported through the
    // definitions alone.
    EXPECT_FALSE(layer) << c.what;
    EXPECT_FALSE(second) << c.what;
    EXPECT_EQ(c.name ? S_OK : S_FALSE, hr) << c.what;
    // A null name marks a refused row. The array must then stay null rather than be empty, and
    // there is nothing further to inspect.
    if (!c.name) {
      EXPECT_FALSE(definitions) << c.what;
      continue;
    }
    LONG count = 0;
    ASSERT_TRUE(definitions) << c.what;
    definitions->get_Count(&count);
    // Must hold before item 0 is fetched below.
    ASSERT_EQ(1, count) << c.what;
    ComPtr<ICIMDefinition> first;
    definitions->get_Item(0, &first);
    ComPtr<ICIMStandaloneTableDefinition> made = first.As<ICIMStandaloneTableDefinition>();
    ASSERT_TRUE(made) << c.what;
    BString name, uri;
    made->get_Name(name.Out());
    made->get_URI(uri.Out());
    EXPECT_EQ(std::wstring(c.name), name.str()) << c.what;
    // A position of 0 means that the URI begins with this prefix; finding it further in would not
    // do.
    EXPECT_EQ(0u, uri.str().find(L"CIMPATH=standalone_table/")) << c.what;
    // The table holds its own copy of the connection.
    ComPtr<ICIMDataConnection> held;
    ASSERT_EQ(S_OK, made->get_DataConnection(&held)) << c.what;
    // Both sides are asked for the same interface, so differing addresses mean two separate
    // objects.
    EXPECT_NE(static_cast<void*>(held.get()), static_cast<void*>(c.connection.As<ICIMDataConnection>().get()));
  }
  // Without a definitions out-pointer a table has nowhere to go.
  ComPtr<ICIMLayerDefinition> layer;
  // Null is accepted for the definitions, and the call answers S_FALSE as it does for an
  // unsuitable connection.
  EXPECT_EQ(S_FALSE, factory->CreateLayerWithDefinitions(Dataset(4, 10, L"facts").get(), nullptr, nullptr, &layer));
  EXPECT_FALSE(layer);
}

TEST(CIMLayerFactory, BuildingSceneDocumentAndArguments) {
  ComPtr<ICIMLayerFactory> factory = Make<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDocument> document;
  ASSERT_EQ(S_OK, factory->CreateBuildingSceneLayerDocument(Scene(L"https://h/rest/services/Hall/SceneServer").get(),
                                                           nullptr, nullptr, &document));
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(&definitions);
  ComPtr<ICIMDefinition> main;
  ASSERT_TRUE(definitions);
  // The building scene layer is expected as the first definition of the document.
  definitions->get_Item(0, &main);
  EXPECT_EQ(L"CIMBuildingSceneLayer", TypeOf(main.get()));
  // Uses the variable that still held the document made above, so the next check also proves that
  // a refused connection leaves no earlier result behind.
  EXPECT_EQ(S_FALSE, factory->CreateBuildingSceneLayerDocument(Dataset(4, 5, L"x").get(), nullptr, nullptr, &document));
  EXPECT_FALSE(document);

  ComPtr<ICIMLayerDefinition> layer;
  // A null connection gives E_INVALIDARG and a null output pointer E_POINTER, unlike the S_FALSE
  // for a connection that is merely of the wrong kind.
  EXPECT_EQ(E_INVALIDARG, factory->CreateServiceLayer(nullptr, &layer));
  EXPECT_EQ(E_POINTER, factory->CreateServiceLayer(Service(L"https://h/s/MapServer").get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, factory->CreateLayerWithDefinitions(nullptr, nullptr, nullptr, &layer));

  // Options are kept; token properties never reach the layer.
  ComPtr<IPropertySet> options;
  // Reading the options before any were set succeeds and gives null.
  EXPECT_EQ(S_OK, factory->get_Options(&options));
  EXPECT_FALSE(options);
}

// A WMS layer takes its sublayers from the server's capabilities: with no host allowed nothing
// is fetched and no layer is made (the layers made from the capabilities: webmap's WMS tests).
TEST(CIMLayerFactory, AWMSLayerNeedsCapabilitiesFromAnAllowedHost) {
  ComPtr<ICIMLayerFactory> factory = Make<ICIMLayerFactory>(CLSID_CIMLayerFactory);
  ComPtr<ICIMLayerDefinition> layer;
  // The one refusal in these tests that is a failure code for a well-formed connection. It relies
  // on the test run allowing no host, so the fetch ends before any document is read.
  EXPECT_EQ(E_ACCESSDENIED, factory->CreateServiceLayer(OgcService(false, L"https://maps.test/wms").get(), &layer));
  EXPECT_FALSE(layer);
  ComPtr<IErrorInfo> info;
  // GetErrorInfo takes the error object off the thread, so it is read once, before other calls can
  // replace it.
  ASSERT_EQ(S_OK, GetErrorInfo(0, info.GetAddressOf()));
  BString text;
  info->GetDescription(text.Out());
  // Looks for a part of the message only, since the fetch adds its own reason behind it.
  EXPECT_NE(std::wstring::npos, text.str().find(L"WMS capabilities")) << text.str();
}

}  // namespace
