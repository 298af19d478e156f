// A folder portal in a temporary folder, installed as the host's portal for the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>

#include "TestSupport.h"
#include "WebMapTestSupport.h"

namespace webmaptest {

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    std::filesystem::create_directories(dir_ / "portal");
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"PortalItemsFolder",
                                   Variant((dir_ / "portal").wstring().c_str()));
    QzInstallHostConfiguration(configuration);
  }
  void TearDown() override { QzInstallHostConfiguration(nullptr); }

  static void WriteFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // An item folder of the portal (or any folder below the test's) with its item and data files.
  void WriteItem(const std::filesystem::path& folder, const std::string& data) {
    WriteFile(folder / "item.json", R"({"type": "Feature Service"})");
    WriteFile(folder / "data.json", data);
  }
  std::filesystem::path Item(const std::string& id) const { return dir_ / "portal" / id; }
  std::wstring PortalURL() const { return L"file://" + (dir_ / "portal").wstring() + L"/"; }

  std::vector<std::wstring> MessageTexts() const {
    std::vector<std::wstring> texts;
    for (const auto& message : converter_->Messages()) texts.push_back(message.text.str());
    return texts;
  }

  ovra::test::TempDir dir_{"webmap-portal"};
  Converter converter_;
};

}  // namespace webmaptest
