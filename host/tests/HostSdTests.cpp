// ovra-host sd json over the sample document, against what ovra-host serve answers.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "HostTestServer.h"
#include "TestSupport.h"

namespace ovra::test {
namespace {

namespace fs = std::filesystem;

// Runs the host's sd json command in a child shell and checks its exit code, standard output and
// error text. Each test builds an argument string, passes it to the runner with the fixture's
// temporary folder, and parses the captured text strictly before comparing members. One test also
// starts a server on the same sample and expects equal JSON from both routes. Refused input is
// judged by exit code, and scene service failures also by the reason given on the error stream.
struct SdRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The arguments enter the shell command as they are, so callers must quote paths themselves. Both
// streams go to fixed names in the folder, so a later run overwrites the files of an earlier one;
// the text is read back before returning.
SdRun Sd(const fs::path& folder, const std::string& arguments) {
  const fs::path out = folder / "sd.out", err = folder / "sd.err";
  const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' sd json " + arguments +
                              " >'" + out.string() + "' 2>'" + err.string() + "'";
  SdRun run;
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code: on Linux an exit code of 2 arrives as 512.
  // If the shell cannot start or is ended by a signal, status stays -1, which no test expects.
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = FileText(out.string());
  run.err = FileText(err.string());
  if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// The flag makes badly encoded UTF-8 a parse error too. A failure is recorded without ending the
// test, and the caller then gets a null document, so it must check IsObject before looking up
// members.
rapidjson::Document Strict(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
  EXPECT_FALSE(doc.HasParseError()) << text.substr(0, 200);
  return doc;
}

class HostSdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder_ = fs::temp_directory_path() / ("host-sd-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    // The quotes are part of the value, so it can be appended directly to a shell command.
    document_ = "'" + (SamplesDir() / "countries.msd").string() + "'";
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
  std::string document_;
};

TEST_F(HostSdTest, MapServerRootIsWhatServeAnswers) {
  const SdRun run = Sd(folder_, "--type MapServer " + document_);
  ASSERT_EQ(0, run.status);
  HostServer server;
  ASSERT_TRUE(server.Start(WriteCountriesSettings(folder_))) << server.Output();
  const HttpReply reply = HttpGet(server.Port(), "/rest/services/Countries/MapServer?f=json");
  ASSERT_EQ(200u, reply.status);
  // The generator answers the aggregate form: the root's description is its "contents".
  rapidjson::Document aggregate = Strict(run.out);
  ASSERT_TRUE(aggregate.IsObject() && aggregate.HasMember("contents") && aggregate.HasMember("resources"));
  // Objects compare equal whatever the order of their members, but array elements must match in
  // order.
  EXPECT_EQ(Strict(reply.body), aggregate["contents"]);
}

TEST_F(HostSdTest, FeatureAndSceneServices) {
  const SdRun map = Sd(folder_, "--type MapServer " + document_);
  const SdRun feature = Sd(folder_, "--type featureserver " + document_);
  const SdRun scene = Sd(folder_, "--type SceneServer " + document_);
  ASSERT_EQ(0, map.status);
  ASSERT_EQ(0, feature.status);
  ASSERT_EQ(0, scene.status);
  rapidjson::Document aggregate = Strict(map.out), f = Strict(feature.out), s = Strict(scene.out);
  // This refers into aggregate, which must outlive it.
  const rapidjson::Value& m = aggregate["contents"];
  EXPECT_STREQ("Query,Editing", f["capabilities"].GetString());
  for (const char* list : {"layers", "tables"}) {
    // Stops on a size mismatch, since the loop below indexes both arrays with one counter.
    ASSERT_EQ(m[list].Size(), f[list].Size());
    for (rapidjson::SizeType i = 0; i < m[list].Size(); ++i) EXPECT_EQ(m[list][i]["name"], f[list][i]["name"]);
  }
  rapidjson::SizeType featureLayers = 0;
  // With three layers of which two have a geometryType, the scene service must list two.
  for (const auto& layer : m["layers"].GetArray()) featureLayers += layer.HasMember("geometryType") ? 1 : 0;
  EXPECT_EQ(featureLayers, s["layers"].Size());
  const SdRun layer = Sd(folder_, "--type FeatureServer --layer " + std::to_string(m["layers"][0]["id"].GetInt()) + " " + document_);
  ASSERT_EQ(0, layer.status);
  EXPECT_STREQ("Query,Editing", Strict(layer.out)["capabilities"].GetString());
}

TEST_F(HostSdTest, RefusedInput) {
  struct Case {
    std::string arguments;
    int status;
  };
  // Layer 0 with SceneServer expects 1 but layer 99 expects 2, so an absent layer must be reported
  // ahead of the refusal by service type.
  const Case cases[] = {
      {"--type MapServer '" + (folder_ / "missing.msd").string() + "'", 1},
      {"--type SceneServer --layer 0 " + document_, 1},
      {"--type GeocodeServer " + document_, 1},
      {document_, 2},
      {"--type MapServer --layer x " + document_, 2},
      // A layer the document does not have is a bad command line, for every service type.
      {"--type MapServer --layer 99 " + document_, 2},
      {"--type FeatureServer --layer 99 " + document_, 2},
      {"--type SceneServer --layer 99 " + document_, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, Sd(folder_, c.arguments).status) << c.arguments;
}

// The scene service of a document that cannot give one fails with the module's reason: the layer it stops at,
// or what the map lacks.
TEST_F(HostSdTest, SceneServiceFailureNamesTheReason) {
  struct Case {
    const char* document;
    const char* reason;
  };
  for (const Case& c : {Case{"scene.msd", "The map Scene has no spatial reference."},
                        Case{"wms-world.msd", "The layer Land (id 1) has no data source"}}) {
    const SdRun run = Sd(folder_, "--type SceneServer '" + (SamplesDir() / c.document).string() + "'");
    EXPECT_EQ(1, run.status) << c.document;
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
}

// A raster layer of a multidimensional file opens as its variable's raster: the scene service of the depths
// sample is written, with no scene layer for a layer without features.
TEST_F(HostSdTest, SceneServiceOfARasterMapHasNoLayers) {
  const SdRun run = Sd(folder_, "--type SceneServer '" + (SamplesDir() / "depths.msd").string() + "'");
  ASSERT_EQ(0, run.status) << run.err;
  const rapidjson::Document scene = Strict(run.out);
  ASSERT_TRUE(scene.IsObject() && scene.HasMember("layers") && scene["layers"].IsArray()) << run.out;
  EXPECT_EQ(0u, scene["layers"].Size()) << run.out;
}

}  // namespace
}  // namespace ovra::test
