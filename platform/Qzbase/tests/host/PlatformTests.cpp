/*
 * Checks how a host configuration written as JSON reaches its users, namely the platform object
 * with its container flag and uploads directory, and the downloader that copies uploaded files.
 * Each test installs a configuration globally, walks from the connection factory to the platform
 * object and works on that. The fixture supplies a fresh temporary directory and takes the
 * configuration down again afterwards. Failures are judged by HRESULT and, where callers get a
 * text, by the thread's error info.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/ContainerPlatform.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/InputFolderDownloader.h"
#include "Qzbase/ServerAdmin.h"

namespace {
namespace fs = std::filesystem;

// GetErrorInfo hands over the thread's error object and clears it, so this must run once, directly
// after the failing call; a second call gives an empty text.
std::wstring ErrorText() {
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, &info) == S_OK) info->GetDescription(&text);
  return text.str();
}

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why the pattern is a writable
    // string and becomes the directory name afterwards.
    std::string pattern = (fs::temp_directory_path() / "qz-platform-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    dir_ = pattern;
    fs::create_directory(dir_ / "uploads");
    std::ofstream(dir_ / "uploads" / "u1", std::ios::binary) << "PK archive bytes";
    // Sits beside uploads so that "../secret" names a file that exists; its refusal below
    // therefore cannot come from a missing file.
    std::ofstream(dir_ / "secret", std::ios::binary) << "not an upload";
  }
  void TearDown() override {
    // The installed configuration is global and would otherwise outlive the test and reach the
    // next one.
    QzInstallHostConfiguration(nullptr);
    fs::remove_all(dir_);
  }

  // The platform object the admin of the installed configuration hands out.
  ComPtr<IUnknown> InstallAndGetPlatform(const std::string& json) {
    auto c = std::make_shared<HostConfiguration>();
    EXPECT_EQ(S_OK, HostConfiguration::Parse(json, c.get()));
    QzInstallHostConfiguration(c);
    ComPtr<IServerConnectionFactory> factory;
    QzCreateInstance(CLSID_ServerConnectionFactory, nullptr, CLSCTX_ALL, IID_IServerConnectionFactory, factory.OutVoid());
    ComPtr<IUnknown> connection, manager, admin, platform;
    factory->Open(&connection);
    connection.As<IServerConnection>()->get_ServerObjectManager(&manager);
    manager.As<IServerObjectAdminAccess>()->get_ServerObjectAdmin(&admin);
    EXPECT_EQ(S_OK, admin.As<IServerObjectAdmin>()->get_Platform(&platform));
    return platform;
  }

  fs::path dir_;
};

TEST_F(PlatformTest, PlatformSectionGivesContainerAndUploads) {
  ComPtr<IUnknown> platform = InstallAndGetPlatform(
      R"({"platform": {"container": "Kubernetes", "uploadsDirectory": "/srv/up", "dataWarehouseDirectory": "/srv/w"}})");
  EXPECT_EQ(L"/srv/w", QzGetHostConfiguration()->platform.dataWarehouseDirectory);
  ComPtr<IContainerPlatform> container = platform.As<IContainerPlatform>();
  ASSERT_TRUE(container);
  VARIANT_BOOL kubernetes = VARIANT_FALSE;
  EXPECT_EQ(S_OK, container->get_IsKubernetes(&kubernetes));
  EXPECT_EQ(VARIANT_TRUE, kubernetes);
  BString uploads;
  EXPECT_EQ(S_OK, container->get_UploadsDirectory(&uploads));
  EXPECT_EQ(L"/srv/up", uploads.str());

  // The variable still holds VARIANT_TRUE from above, so the VARIANT_FALSE expected next must have
  // been written by this second platform.
  container = InstallAndGetPlatform("{}").As<IContainerPlatform>();
  EXPECT_EQ(S_OK, container->get_IsKubernetes(&kubernetes));
  EXPECT_EQ(VARIANT_FALSE, kubernetes);

  HostConfiguration c;
  // A wrong JSON type, an array for the section or a number for a path, fails the whole parse
  // instead of falling back to a default.
  EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse(R"({"platform": []})", &c));
  EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse(R"({"platform": {"uploadsDirectory": 3}})", &c));
}

TEST_F(PlatformTest, DownloaderCopiesOnlyUploadsNamedByAPlainId) {
  ComPtr<IUnknown> platform =
      InstallAndGetPlatform(R"({"platform": {"uploadsDirectory": ")" + (dir_ / "uploads").string() + R"("}})");
  ComPtr<IUnknown> object;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_InputFolderDownloader, nullptr, CLSCTX_ALL, IID_IUnknown, object.OutVoid()));
  ComPtr<IInputFolderDownloaderInit> init = object.As<IInputFolderDownloaderInit>();
  ComPtr<IInputFolderDownloader> downloader = object.As<IInputFolderDownloader>();
  ASSERT_TRUE(init && downloader);
  BString target((dir_ / "target.zip").wstring());
  // The order matters here: Download is tried while no platform is set, and the two refused Init
  // calls come before the one that succeeds.
  EXPECT_EQ(E_UNEXPECTED, downloader->Download(BString(L"u1"), target));
  EXPECT_EQ(E_INVALIDARG, init->Init(nullptr));
  EXPECT_EQ(E_NOINTERFACE, init->Init(object));
  ASSERT_EQ(S_OK, init->Init(platform));

  // These 24 characters are replaced by 16, so a copy that did not truncate the target would leave
  // 8 old ones at the end.
  std::ofstream(dir_ / "target.zip") << "older and longer content";
  ASSERT_EQ(S_OK, downloader->Download(BString(L"u1"), target));
  std::ostringstream copied;
  copied << std::ifstream(dir_ / "target.zip", std::ios::binary).rdbuf();
  EXPECT_EQ("PK archive bytes", copied.str());

  // An id must be a plain name: empty, parent, relative, absolute and backslash forms are refused
  // as arguments, before the question whether a file exists.
  for (const wchar_t* id : {L"", L"..", L"../secret", L"/etc/passwd", L"a\\b"})
    EXPECT_EQ(E_INVALIDARG, downloader->Download(BString(id), target)) << id;
  EXPECT_EQ(E_INVALIDARG, downloader->Download(BString(L"u1"), BString(L"")));
  EXPECT_EQ(E_FAIL, downloader->Download(BString(L"u2"), target));
  EXPECT_EQ(L"The upload \"u2\" is not found.", ErrorText());

  ComPtr<IUnknown> bare = InstallAndGetPlatform("{}");
  // A second Init replaces the platform, so the id that worked above now fails for want of an
  // uploads directory.
  ASSERT_EQ(S_OK, init->Init(bare));
  EXPECT_EQ(E_FAIL, downloader->Download(BString(L"u1"), target));
  EXPECT_EQ(L"The platform keeps no uploads.", ErrorText());
}

}  // namespace
