/*
 * Runs the scene service lookup against a small web site on this machine, served from files in a
 * temporary directory. SetUp writes one JSON answer for each address and starts the site; Read
 * then sends a URI through a scene data connection and brings back the profile and layer type.
 * Allow sets the hosts that may be asked, so a test calls it before Read. The recorded requests
 * show whether a refused host was contacted after all.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/SceneServiceInfo.h>
#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "LocalSiteTest.h"

namespace {

namespace fs = std::filesystem;

// An output stream creates no directories, so the parents come first. The last part of the path,
// such as 0 or SceneServer, is itself the file that holds the answer.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An empty text leaves the URI unset, which gives the failure test a connection without a URL. The
// result is the general connection interface, as GetLayerProfile takes that one.
ComPtr<ICIMDataConnection> SceneConnection(const std::wstring& uri) {
  ComPtr<ICIMSceneDataConnection> scene;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSceneDataConnection, nullptr, CLSCTX_ALL, IID_ICIMSceneDataConnection,
                                   scene.OutVoid()));
  if (!scene) return nullptr;
  if (!uri.empty()) scene->put_URI(uri.c_str());
  ComPtr<ICIMDataConnection> connection;
  scene->QueryInterface(IID_ICIMDataConnection, connection.OutVoid());
  return connection;
}

class SceneServiceInfoTest : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    root_ = fs::temp_directory_path() / ("scene-info-" + std::to_string(getpid()));
    const fs::path services = root_ / "site" / "rest" / "services";
    Write(services / "Mesh" / "SceneServer" / "layers" / "0",
          R"({"id":0,"layerType":"IntegratedMesh","store":{"profile":"meshpyramids","version":"1.7"}})");
    // This store has no version, so a profile has to be found without one.
    Write(services / "Objects" / "SceneServer" / "layers" / "2",
          R"({"id":2,"layerType":"3DObject","store":{"profile":"meshpyramids"}})");
    // Here SceneServer is a file, while for Mesh it is a directory. A service in this tree can
    // thus answer at its root or at its layers, but not at both.
    Write(services / "Root" / "SceneServer",
          R"({"serviceName":"Root","layers":[{"id":5,"layerType":"Point","store":{"profile":"points"}}]})");
    Write(services / "Empty" / "SceneServer", R"({"serviceName":"Empty","layers":[]})");
    Write(services / "Bad" / "SceneServer" / "layers" / "0", R"({"layerType":"IntegratedMesh",)");
    // The 600 brackets are balanced, so this text is well formed and differs from the cut-off one
    // above by its depth.
    Write(services / "Deep" / "SceneServer" / "layers" / "0", std::string(600, '[') + std::string(600, ']'));
    Write(services / "List" / "SceneServer" / "layers" / "0", R"(["meshpyramids"])");
    // The site picks its port, and Url builds addresses from it, so Url gives usable ones only
    // after this.
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_NE(port_, 0);
    ASSERT_EQ(S_OK, QzCreateInstance(CLSID_SceneServiceInfo, nullptr, CLSCTX_ALL, IID_ISceneServiceInfo,
                                     info_.OutVoid()));
  }

  std::wstring Url(const std::wstring& path) const {
    return L"http://127.0.0.1:" + std::to_wstring(port_) + L"/rest/services/" + path;
  }

  // Both texts are overwritten on failure too, so the failure test can check that an error leaves
  // nothing in them.
  HRESULT Read(const std::wstring& uri, std::wstring& profile, std::wstring& layerType) {
    ComPtr<ICIMDataConnection> connection = SceneConnection(uri);
    BString p, t;
    const HRESULT hr = info_->GetLayerProfile(connection.get(), p.Out(), t.Out());
    profile = p.str();
    layerType = t.str();
    return hr;
  }

  ComPtr<ISceneServiceInfo> info_;
};

TEST_F(SceneServiceInfoTest, AnswersTheLayersProfileAndType) {
  Allow(Site());
  // SetUp writes no file for Mesh/SceneServer/0, so the short form is answered only if the lookup
  // turns it into layers/0. For a service root the layer comes from the list in the root's own
  // answer.
  struct Case {
    const char* name;
    std::wstring path;
    const wchar_t* profile;
    const wchar_t* layerType;
  } cases[] = {
      {"mesh layer by id", L"Mesh/SceneServer/layers/0", L"meshpyramids", L"IntegratedMesh"},
      {"short layer form", L"Mesh/SceneServer/0", L"meshpyramids", L"IntegratedMesh"},
      {"3D object layer", L"Objects/SceneServer/layers/2", L"meshpyramids", L"3DObject"},
      {"service root: its first layer", L"Root/SceneServer", L"points", L"Point"},
  };
  for (const Case& c : cases) {
    std::wstring profile, layerType;
    EXPECT_EQ(S_OK, Read(Url(c.path), profile, layerType)) << c.name;
    EXPECT_EQ(profile, c.profile) << c.name;
    EXPECT_EQ(layerType, c.layerType) << c.name;
  }
}

TEST_F(SceneServiceInfoTest, FailuresAreReported) {
  Allow(Site());
  // The codes tell two stages apart. E_INVALIDARG means that the URI names no scene service, so
  // there is nothing to ask; E_FAIL means that the address was fine but gave no usable layer.
  struct Case {
    const char* name;
    std::wstring uri;
    HRESULT expected;
  } cases[] = {
      {"no URL", L"", E_INVALIDARG},
      {"a scene layer package", L"file:///data/city.slpk", E_INVALIDARG},
      {"not a scene service", Url(L"Mesh/MapServer/0"), E_INVALIDARG},
      {"missing layer", Url(L"Mesh/SceneServer/layers/9"), E_FAIL},
      {"bad JSON", Url(L"Bad/SceneServer/layers/0"), E_FAIL},
      {"nesting too deep", Url(L"Deep/SceneServer/layers/0"), E_FAIL},
      {"an array, not an object", Url(L"List/SceneServer/layers/0"), E_FAIL},
      {"service without layers", Url(L"Empty/SceneServer"), E_FAIL},
  };
  for (const Case& c : cases) {
    std::wstring profile, layerType;
    EXPECT_EQ(c.expected, Read(c.uri, profile, layerType)) << c.name;
    EXPECT_TRUE(profile.empty() && layerType.empty()) << c.name;
  }
  BString p, t;
  EXPECT_EQ(E_INVALIDARG, info_->GetLayerProfile(nullptr, p.Out(), t.Out()));
  // The URL is good here, so the null profile pointer alone causes E_POINTER.
  EXPECT_EQ(E_POINTER, info_->GetLayerProfile(SceneConnection(Url(L"Mesh/SceneServer/0")).get(), nullptr, t.Out()));
}

TEST_F(SceneServiceInfoTest, AHostNotListedIsNotAsked) {
  Allow(L"s.test");
  std::wstring profile, layerType;
  EXPECT_EQ(E_ACCESSDENIED, Read(Url(L"Mesh/SceneServer/layers/0"), profile, layerType));
  Allow(L"");
  EXPECT_EQ(E_ACCESSDENIED, Read(Url(L"Mesh/SceneServer/layers/0"), profile, layerType));
  // The refusal has to come before any request goes out, so the layer's path must not appear among
  // the recorded ones.
  EXPECT_EQ(Requests().find("/layers/0"), std::string::npos);
}

}  // namespace
