// ovra-host webmap convert over a web map naming the sample service that `ovra-host serve`
// answers: the layers' connections name the served URLs, the custom parameters reach the
// connections and no text of the saved document holds an access token.
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CountriesServerFixture.h"

namespace {

using ovra::test::ReadText;

// Collects the strings of every "url" member of a CIM JSON tree.
void CollectURLs(const rapidjson::Value& value, std::vector<std::string>& urls) {
  // A string member is both collected and passed on to the recursion, where it matches neither
  // branch and ends. The urls come out in document order and duplicates are kept.
  if (value.IsObject()) {
    for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
      const std::string name = it->name.GetString();
      // The names are compared exactly, so a member in another spelling, such as "Url", is not
      // collected.
      if (it->value.IsString() && (name == "uRL" || name == "url" || name == "URL"))
        urls.push_back(it->value.GetString());
      CollectURLs(it->value, urls);
    }
  } else if (value.IsArray()) {
    for (const auto& element : value.GetArray()) CollectURLs(element, urls);
  }
}

class HostWebMapServiceTest : public ovra::test::CountriesServerTest {
 protected:
  HostWebMapServiceTest() : CountriesServerTest("host-webmap-service") {}

  // Runs the host through the shell on `webMap` and leaves the result in out.msd in `dir_`. The
  // return value is the host's exit code, or -1 when the shell could not be started or did not
  // exit normally; `err` receives stderr in either case.
  int Convert(const std::string& webMap, std::string& err) {
    const std::filesystem::path in = dir_ / "web.json", errPath = dir_ / "convert.err";
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the host reads it.
    std::ofstream(in, std::ios::binary) << webMap;
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap convert '" +
                                in.string() + "' --out '" + (dir_ / "out.msd").string() + "' >/dev/null 2>'" +
                                errPath.string() + "'";
    const int status = std::system(command.c_str());
    err = ReadText(errPath);
    // std::system gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256,
    // which WEXITSTATUS turns back into 1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(HostWebMapServiceTest, LayersNameTheServedURLsAndTheDocumentKeepsNoToken) {
  const std::string service = "http://127.0.0.1:" + std::to_string(port_) + "/rest/services/Countries/MapServer";
  // The URLs are those the host answers.
  for (const std::string suffix : {"", "/0", "/1"}) {
    const rapidjson::Document answer = Get("/rest/services/Countries/MapServer" + suffix + "?f=json");
    ASSERT_TRUE(answer.IsObject()) << suffix;
    EXPECT_FALSE(answer.HasMember("error")) << suffix;
  }
  // The two tokens differ because they enter by different ways, one in a layer's "token" member
  // and one in the query of a url; a failed check tells which was kept.
  const std::string token = "tok3nS3cret", urlToken = "urlT0kenS3cret";
  const std::string webMap = R"({"version": "2.31", "operationalLayers": [
      {"id": "root", "title": "Countries", "layerType": "ZintarMapServiceLayer",
       "url": ")" + service + "?token=" + urlToken + R"(", "customParameters": {"region": "west"}},
      {"id": "cities", "title": "Cities", "layerType": "ZintarFeatureLayer", "url": ")" +
                             service + R"(/0", "token": ")" + token + R"("},
      {"id": "countries", "title": "Country shapes", "layerType": "ZintarFeatureLayer", "url": ")" +
                             service + R"(/1", "token": ")" + token +
                             R"(", "customParameters": {"lang": "de", "mode": "a b"}}]})";
  std::string err;
  ASSERT_EQ(Convert(webMap, err), 0) << err;

  const std::string saved = ReadText(dir_ / "out.msd");
  // An empty text would pass the three searches below without proving anything.
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.find(token), std::string::npos);
  EXPECT_EQ(saved.find(urlToken), std::string::npos);
  // The parameter's name must be gone too, which catches a "token=" left behind without its value.
  EXPECT_EQ(saved.find("token"), std::string::npos);

  rapidjson::Document document;
  document.Parse(saved.c_str());
  ASSERT_FALSE(document.HasParseError());
  std::vector<std::string> urls;
  CollectURLs(document, urls);
  for (const std::string& expected : {service, service + "/0", service + "/1"}) {
    bool found = false;
    // A url may carry custom parameters after a "?". For the service root,
    // ".../MapServer?region=west" matches, but ".../MapServer/0" does not, so a layer's url cannot
    // stand in for the root's.
    for (const std::string& url : urls) found = found || url == expected || url.rfind(expected + "?", 0) == 0;
    EXPECT_TRUE(found) << expected << " in\n" << saved;
  }
  // Custom parameters travel on the connections.
  for (const char* text : {"\"region\"", "\"west\"", "\"lang\"", "\"de\"", "\"a b\""})
    EXPECT_NE(saved.find(text), std::string::npos) << text << " in\n" << saved;
}

}  // namespace
