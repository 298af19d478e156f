// A fixture that serves the sample document as "Countries" (Map, Query and Data, one
// instance, output below its own temporary folder) and reads JSON answers of GETs.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace ovra::test {

class CountriesServerTest : public ::testing::Test {
 protected:
  explicit CountriesServerTest(const std::string& folderPrefix) : dir_(folderPrefix) {}

  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (document_.empty() ? SamplesDir() / "countries.msd" : document_).string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << (dir_ / "output").string() << R"("}}]})";
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  // The answer to `target`, expected to be 200 with a JSON body.
  rapidjson::Document Get(const std::string& target) {
    const HttpReply reply = HttpGet(port_, target);
    EXPECT_EQ(200u, reply.status) << reply.body;
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
  }

  TempDir dir_;
  // The document served, when not the sample itself (set before SetUp).
  std::filesystem::path document_;
  HostServer server_;
  unsigned short port_ = 0;
};

}  // namespace ovra::test
