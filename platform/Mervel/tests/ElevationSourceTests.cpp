#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Formix/SpatialReference.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/ServiceConnections.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/Table.h>
#include <ole/errorinfo.h>

#include "LocalSiteTest.h"

namespace {

namespace fs = std::filesystem;

std::wstring ErrorText() {
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.GetAddressOf()) != S_OK || !info) return L"";
  BString text;
  info->GetDescription(text.Out());
  return text.str();
}

class ElevationSourceTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("elevation-source-" + std::to_string(getpid()));
    const fs::path services = root_ / "site" / "rest" / "services";
    Write(services / "Terrain" / "ImageServer",
          R"({"name":"Terrain","bandCount":1,"pixelType":"F32","extent":{"xmin":-10,"ymin":40,"xmax":5,"ymax":52,)"
          R"("spatialReference":{"wkid":4326}}})");
    Write(services / "Unnamed" / "ImageServer",
          R"({"bandCount":1,"extent":{"xmin":0,"ymin":0,"xmax":100,"ymax":50,"spatialReference":{"wkid":102100,"latestWkid":3857}}})");
    Write(services / "Map" / "ImageServer", R"({"layers":[],"fullExtent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1}})");
    Write(services / "Broken" / "ImageServer", R"({"bandCount":1,"extent":)");
    Write(services / "Denied" / "ImageServer", R"({"error":{"code":499,"message":"Token Required"}})");
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_NE(port_, 0);
    Allow(Site());
  }
  static void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::wstring Url(const std::wstring& service, int port = 0) const {
    return L"http://127.0.0.1:" + std::to_wstring(port ? port : port_) + L"/rest/services/" + service + L"/ImageServer";
  }
  HRESULT Open(const std::wstring& url, ComPtr<IUnknown>& source) {
    ComPtr<ICIMDataConnection> connection = Kesh::CreateServiceConnectionForPortalItem(url.c_str());
    EXPECT_TRUE(connection);
    source = nullptr;
    return Kesh::GetElevationSourceFromDataConnection(connection.get(), source.GetAddressOf());
  }
};

// The service's description gives the source its name, extent and spatial reference.
TEST_F(ElevationSourceTest, OpensTheImageServiceDescription) {
  struct Case {
    const wchar_t* service;
    const wchar_t* name;
    double xmin, ymin, xmax, ymax;
    LONG code;
  };
  for (const Case& c : {Case{L"Terrain", L"Terrain", -10, 40, 5, 52, 4326}, Case{L"Unnamed", L"Unnamed", 0, 0, 100, 50, 3857}}) {
    ComPtr<IUnknown> source;
    ASSERT_EQ(Open(Url(c.service), source), S_OK) << ErrorText();
    auto dataset = source.As<IDataset>();
    auto geo = source.As<IGeoDataset>();
    ASSERT_TRUE(dataset && geo);
    BString name;
    dataset->get_Name(name.Out());
    EXPECT_EQ(name.str(), c.name);
    LONG type = 0;
    dataset->get_Type(&type);
    EXPECT_EQ(type, tabulon::kDatasetRasterDataset);
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(geo->get_Extent(extent.GetAddressOf()), S_OK);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    extent->QueryCoords(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x0, c.xmin);
    EXPECT_EQ(y0, c.ymin);
    EXPECT_EQ(x1, c.xmax);
    EXPECT_EQ(y1, c.ymax);
    ComPtr<ISpatialReference> sr;
    ASSERT_EQ(geo->get_SpatialReference(sr.GetAddressOf()), S_OK);
    LONG code = 0;
    sr->get_FactoryCode(&code);
    EXPECT_EQ(code, c.code);
  }
}

// A service that cannot be reached or is no image service fails with a reason; nothing else is asked.
TEST_F(ElevationSourceTest, FailuresAreReported) {
  struct Case {
    std::wstring url;
    HRESULT expected;
    const wchar_t* says;
  };
  const Case cases[] = {
      {Url(L"Terrain", ovra::test::FreePort()), E_FAIL, L"cannot be reached"},
      {Url(L"Missing"), E_FAIL, L"cannot be reached"},
      {Url(L"Map"), E_FAIL, L"does not describe an image service"},
      {Url(L"Denied"), E_FAIL, L"does not describe an image service"},
      {Url(L"Broken"), E_FAIL, L"answers no JSON description"},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> source;
    EXPECT_EQ(Open(c.url, source), c.expected);
    EXPECT_FALSE(source);
    EXPECT_NE(ErrorText().find(c.says), std::wstring::npos);
  }
  Allow(L"s.test");
  ComPtr<IUnknown> source;
  EXPECT_EQ(Open(Url(L"Terrain"), source), E_FAIL);
  EXPECT_EQ(Requests().find("Terrain"), std::string::npos);

  ComPtr<ICIMDataConnection> file;
  ASSERT_EQ(QzCreateInstance(CLSID_CIMStandardDataConnection, nullptr, CLSCTX_ALL, IID_ICIMDataConnection, file.OutVoid()),
            S_OK);
  EXPECT_EQ(Kesh::GetElevationSourceFromDataConnection(file.get(), source.GetAddressOf()), E_INVALIDARG);
  EXPECT_EQ(Kesh::GetElevationSourceFromDataConnection(nullptr, source.GetAddressOf()), E_POINTER);
  EXPECT_EQ(Kesh::GetElevationSourceFromDataConnection(file.get(), nullptr), E_POINTER);
}

}  // namespace
