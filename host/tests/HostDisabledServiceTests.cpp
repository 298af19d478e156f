// A service the host configuration marks "enabled": false is not served: its REST and WMS URLs
// answer exactly as those of a service the configuration does not name.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using ovra::test::HttpGet;
using ovra::test::HttpReply;

// Each test has its own directory and server, and must call Start before it uses the port, because
// the configuration is written there.
class HostDisabledServiceTest : public ::testing::Test {
 protected:
  // Serve.json with "Countries" and, over the same document, "Resting" with `enabled`.
  bool Start(const std::string& enabled) {
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    std::string services;
    // `enabled` is pasted in as raw JSON and only for "Resting", so the argument false gives a
    // boolean, while "false" with its own quotes gives a string. "Countries" carries no such key.
    for (const char* name : {"Countries", "Resting"})
      services += std::string(services.empty() ? "" : ",") + R"({"name": ")" + name +
                  R"(", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,)" +
                  (std::string(name) == "Resting" ? R"( "enabled": )" + enabled + "," : "") +
                  R"( "extensions": [{"name": "WMSServer"}],)" +
                  R"( "properties": {"FilePath": ")" + document + R"(", "OutputDir": ")" +
                  (dir_ / name).string() + R"("}})";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server reads it.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [)" << services << "]}";
    return server_.Start((dir_ / "serve.json").string());
  }

  // Declared before the server so that it is destroyed after it.
  ovra::test::TempDir dir_{"host-disabled"};
  ovra::test::HostServer server_;
};

TEST_F(HostDisabledServiceTest, ADisabledServiceAnswersAsAnUnknownOne) {
  ASSERT_FALSE(dir_.Path().empty());
  ASSERT_TRUE(Start("false")) << server_.Output();
  const unsigned short port = server_.Port();
  // Each path is a printf format with exactly one %s; any other percent sign would have to be
  // doubled.
  const char* paths[] = {
      "/rest/services/%s/MapServer?f=json",
      "/rest/services/%s/MapServer/0?f=json",
      "/services/%s/MapServer/WMSServer?service=WMS&request=GetCapabilities",
      "/soap/services/%s/MapServer?wsdl",
  };
  for (const char* path : paths) {
    auto target = [&](const char* name) {
      char text[256];
      std::snprintf(text, sizeof text, path, name);
      return std::string(text);
    };
    SCOPED_TRACE(path);
    const HttpReply disabled = HttpGet(port, target("Resting"));
    const HttpReply unknown = HttpGet(port, target("Nowhere"));
    // Without this check, two equal 200 answers would pass the comparison below.
    EXPECT_NE(200u, disabled.status);
    EXPECT_EQ(unknown.status, disabled.status);
    // The answers differ only in the path they name.
    std::string named = disabled.body;
    // 7 is the length of "Resting"; the replacement does not contain that word, so the search from
    // the start ends.
    for (size_t at; (at = named.find("Resting")) != std::string::npos;) named.replace(at, 7, "Nowhere");
    EXPECT_EQ(unknown.body, named);
    // The same document served under an enabled name shows that the path itself is valid.
    EXPECT_EQ(200u, HttpGet(port, target("Countries")).status);
  }
  const HttpReply directory = HttpGet(port, "/rest/services?f=json");
  // Finding "Countries" first keeps an empty or failed listing from passing the absence check.
  EXPECT_NE(std::string::npos, directory.body.find("Countries"));
  EXPECT_EQ(std::string::npos, directory.body.find("Resting")) << directory.body;
}

TEST_F(HostDisabledServiceTest, AnEnabledFlagThatIsNoBooleanStopsTheHost) {
  ASSERT_FALSE(dir_.Path().empty());
  EXPECT_FALSE(Start("\"false\"")) << server_.Output();
}

}  // namespace
