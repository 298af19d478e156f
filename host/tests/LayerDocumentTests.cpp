// The layer and table resources end to end: the host serves the sample service over HTTP
// and the documents of the "Countries" layer and the "Country facts" table are compared,
// member order included, with the golden texts beside this file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/reader.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace {

using Reply = ovra::test::HttpReply;
using ovra::test::HttpGet;

// A SAX handler that refuses an object naming one member twice.
struct StrictHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StrictHandler> {
  // One set of member names for each object still open, the innermost at the back. A nested object
  // may therefore reuse a name of its parent: {"a":{"a":1}} passes, while {"a":1,"a":2} does not.
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  bool StartObject() {
    keys.emplace_back();
    return true;
  }
  // Returning false makes the reader stop at once with a termination error. The name is kept
  // first, so that StrictParseError can tell a repeated member from malformed text.
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    if (keys.back().insert(std::string(text, length)).second) return true;
    duplicate.assign(text, length);
    return false;
  }
  bool EndObject(rapidjson::SizeType) {
    keys.pop_back();
    return true;
  }
};

// Empty when `text` is one valid UTF-8 JSON value without duplicate member names.
std::string StrictParseError(const std::string& text) {
  StrictHandler handler;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text.c_str());
  // The reader does not check string encoding unless this flag is given. No flag for stopping
  // after the first value is set, so text that follows the value is an error too.
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler);
  if (result) return {};
  return handler.duplicate.empty() ? "parse error at " + std::to_string(result.Offset())
                                   : "duplicate member \"" + handler.duplicate + "\"";
}

// Reads the file as bytes and drops trailing line ends, which the host's answer does not carry. A
// file that cannot be opened yields an empty string, so the comparison with a real document then
// fails.
std::string Golden(const char* name) {
  std::ifstream file(ovra::test::SourceDir() / "host" / "tests" / "golden" / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Each test gets a fresh directory and a host of its own. dir_ is declared before server_ and so
// is destroyed after it, which keeps the directory in place for as long as the server object
// lives.
class LayerDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string output = (dir_ / "output").string();
    // The stream is a temporary that ends with this statement, so the configuration is flushed and
    // closed before Start is given its path. The raw string is interrupted twice to splice in the
    // two paths.
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}}]})";
    // A fatal failure in SetUp keeps the test body from running, so no request goes out with port_
    // still 0.
    ASSERT_TRUE(server_.Start((dir_ / "serve.json").string())) << server_.Output();
    port_ = server_.Port();
  }

  ovra::test::TempDir dir_{"ovra-layer-documents"};
  ovra::test::HostServer server_;
  unsigned short port_ = 0;
};

TEST_F(LayerDocumentTest, LayerAndTableDocumentsEqualTheGoldenTexts) {
  // The first two targets share one golden text: the short address /1 and /layers/1 must answer
  // with the same bytes.
  struct Case {
    const char* target;
    const char* golden;
  } cases[] = {
      {"/rest/services/Countries/MapServer/1?f=json", "countries-layer.json"},
      {"/rest/services/Countries/MapServer/layers/1?f=json", "countries-layer.json"},
      {"/rest/services/Countries/MapServer/1?f=json&returnDomainNames=true", "countries-layer-domain-names.json"},
      {"/rest/services/Countries/MapServer/2?f=json", "country-facts-table.json"},
      {"/rest/services/Countries/MapServer/0?f=json", "cities-layer.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = HttpGet(port_, c.target);
    EXPECT_EQ(200u, reply.status);
    // Equality with the golden text alone would not notice a repeated member if the golden text
    // held it as well.
    EXPECT_EQ("", StrictParseError(reply.body));
    EXPECT_EQ(Golden(c.golden), reply.body);
  }
}

TEST_F(LayerDocumentTest, UnknownIdsAreRefused) {
  // An id that is no number, or one that names nothing, is the client's mistake.
  struct Case {
    const char* target;
    unsigned status;
  } cases[] = {
      {"/rest/services/Countries/MapServer/7?f=json", 400},
      {"/rest/services/Countries/MapServer/99?f=json", 400},
      {"/rest/services/Countries/MapServer/-1?f=json", 400},
      {"/rest/services/Countries/MapServer/layers/99?f=json", 400},
      {"/rest/services/Countries/MapServer/layers/x1?f=json", 400},
      {"/rest/services/Countries/MapServer/layers/99999999999?f=json", 400},
  };
  // 7 and 99 are well-formed ids that name nothing, and 99999999999 does not fit in 32 bits. All
  // of them must give the same 400, as HTTP status and as "code" in the body, and no "name" member
  // that would show a document was written after all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = HttpGet(port_, c.target);
    EXPECT_EQ(c.status, reply.status);
    EXPECT_NE(std::string::npos, reply.body.find("\"code\":" + std::to_string(c.status))) << reply.body;
    EXPECT_EQ(std::string::npos, reply.body.find("\"name\"")) << reply.body;
  }
}

}  // namespace
