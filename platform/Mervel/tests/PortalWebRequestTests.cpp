/*
 * Serves portal item data from a local folder named in the installed host configuration, and
 * checks which URLs are answered and which are refused. The fixture writes one item into a
 * temporary folder and installs a configuration that points to it; the URLs are then built from
 * the active portal URL. The configuration is state shared by the whole process, so teardown
 * removes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <Mervel/PortalWebRequest.h>
#include <Qzbase/HostConfiguration.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class PortalWebRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a folder the writes below would land relative to the working directory.
    ASSERT_FALSE(dir_.Path().empty());
    Write(dir_ / "portal" / "item1" / "item.json", "{}");
    Write(dir_ / "portal" / "item1" / "data.json", R"({"layers": []})");
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"PortalItemsFolder",
                                   Variant((dir_ / "portal").wstring().c_str()));
    QzInstallHostConfiguration(configuration);
  }
  void TearDown() override { QzInstallHostConfiguration(nullptr); }
  static void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Reads the active portal on each call, so it gives a usable base only while the configuration
  // is installed.
  std::wstring Items() const { return PortalHelper::GetActivePortalURL() + L"sharing/rest/content/items/"; }

  ovra::test::TempDir dir_{"mervel-portal"};
};

TEST_F(PortalWebRequest, OnlyItemDataURLsOfThePortalAreAnswered) {
  EXPECT_EQ(L"file://" + (dir_ / "portal").wstring() + L"/", PortalHelper::GetActivePortalURL());
  std::string body;
  EXPECT_EQ(S_OK, PortalHelper::FetchPortalItemDataText(Items() + L"item1/data?", &body, nullptr));
  EXPECT_EQ(R"({"layers": []})", body);
  EXPECT_EQ(S_OK, PortalHelper::FetchPortalItemDataText(Items() + L"item1/data", &body, nullptr));

  const std::wstring refused[] = {
      Items() + L"item1/datax",
      Items() + L"item1/data/../item.json",
      Items() + L"item1",
      Items() + L"../item1/data",
      L"file:///etc/sharing/rest/content/items/item1/data",
      L"https://portal.example/sharing/rest/content/items/item1/data?",
  };
  for (const std::wstring& url : refused) {
    SCOPED_TRACE(ole::ToUtf8(url));
    // Starts with text in it, so the check below proves that a refusal empties the body.
    body = "left";
    std::wstring reason;
    EXPECT_EQ(E_INVALIDARG, PortalHelper::FetchPortalItemDataText(url, &body, &reason));
    EXPECT_TRUE(body.empty());
    EXPECT_FALSE(reason.empty());
  }
  // The URL is well formed but the item has no files: a failed read, not an invalid argument.
  EXPECT_EQ(E_FAIL, PortalHelper::FetchPortalItemDataText(Items() + L"item2/data", &body, nullptr));
  EXPECT_EQ(E_POINTER, PortalHelper::FetchPortalItemDataText(Items() + L"item1/data", nullptr, nullptr));

  QzInstallHostConfiguration(nullptr);
  EXPECT_TRUE(PortalHelper::GetActivePortalURL().empty());
  // With an empty portal URL this relative path equals base plus item path, and it must still
  // fail.
  EXPECT_EQ(E_FAIL, PortalHelper::FetchPortalItemDataText(L"sharing/rest/content/items/item1/data", &body, nullptr));
}

}  // namespace
