// The layer and table resources end to end: the host serves the sample service over HTTP
// and the documents of the "Countries" layer and the "Country facts" table are compared,
// member order included, with the golden texts beside this file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <rapidjson/reader.h>

#include "TestSupport.h"

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

struct Reply {
  unsigned status = 0;
  std::string body;
};

Reply Get(unsigned short port, const std::string& target) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  tcp::resolver resolver(io);
  stream.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::string_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  return Reply{response.result_int(), response.body()};
}

// A SAX handler that refuses an object naming one member twice.
struct StrictHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StrictHandler> {
  std::vector<std::set<std::string>> keys;
  std::string duplicate;
  bool StartObject() {
    keys.emplace_back();
    return true;
  }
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
  rapidjson::ParseResult result = reader.Parse<rapidjson::kParseValidateEncodingFlag>(stream, handler);
  if (result) return {};
  return handler.duplicate.empty() ? "parse error at " + std::to_string(result.Offset())
                                   : "duplicate member \"" + handler.duplicate + "\"";
}

std::string Golden(const char* name) {
  std::ifstream file(ovra::test::SourceDir() / "host" / "tests" / "golden" / name, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class LayerDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    const std::string document = (ovra::test::SamplesDir() / "countries.msd").string();
    const std::string output = (dir_ / "output").string();
    std::ofstream(dir_ / "serve.json") << R"({"logLevel": 1, "services": [
        {"name": "Countries", "type": "MapServer", "capabilities": "Map,Query,Data", "instances": 1,
         "properties": {"FilePath": ")" << document << R"(", "OutputDir": ")" << output << R"("}}]})";
    int pipes[2];
    ASSERT_EQ(0, pipe(pipes));
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(pipes[1], STDOUT_FILENO);
      close(pipes[0]);
      close(pipes[1]);
      const std::string config = (dir_ / "serve.json").string();
      execl(OVRA_HOST, OVRA_HOST, "--module", OVRA_MODULE, "serve", config.c_str(), "--port", "0",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipes[1]);
    out_ = fdopen(pipes[0], "r");
    ASSERT_TRUE(out_);
    char line[1024];
    const std::string mark = "listening on http://127.0.0.1:";
    while (std::fgets(line, sizeof line, out_)) {
      const std::string text = line;
      if (text.rfind(mark, 0) == 0) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(mark.size())));
        break;
      }
    }
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) std::fclose(out_);
  }

  ovra::test::TempDir dir_{"ovra-layer-documents"};
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  unsigned short port_ = 0;
};

TEST_F(LayerDocumentTest, LayerAndTableDocumentsEqualTheGoldenTexts) {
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
    const Reply reply = Get(port_, c.target);
    EXPECT_EQ(200u, reply.status);
    EXPECT_EQ("", StrictParseError(reply.body));
    EXPECT_EQ(Golden(c.golden), reply.body);
  }
}

TEST_F(LayerDocumentTest, UnknownIdsAreRefused) {
  for (const char* target : {"/rest/services/Countries/MapServer/7?f=json", "/rest/services/Countries/MapServer/-1?f=json",
                             "/rest/services/Countries/MapServer/layers/x1?f=json",
                             "/rest/services/Countries/MapServer/layers/99999999999?f=json"}) {
    SCOPED_TRACE(target);
    const Reply reply = Get(port_, target);
    EXPECT_EQ(400u, reply.status);
    EXPECT_NE(std::string::npos, reply.body.find("\"code\":400")) << reply.body;
  }
}

}  // namespace
