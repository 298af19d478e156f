// ovra-host webmap convert over the sample web maps: the map document written, reopened and opened in the
// map engine, and the refusals of bad input.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Servimo/MEMap.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using ovra::test::ReadText;

struct ConvertRun {
  int status = -1;
  std::string err;
};

// CIM JSON with each repository GUID replaced by its number of first appearance.
std::string StableJSON(const std::string& json) {
  const std::regex guid("[0-9a-f]{32}");
  std::vector<std::string> seen;
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), guid); it != std::sregex_iterator(); ++it) {
    size_t index = std::find(seen.begin(), seen.end(), it->str()) - seen.begin();
    if (index == seen.size()) seen.push_back(it->str());
    out += json.substr(last, static_cast<size_t>(it->position()) - last) + "GUID" + std::to_string(index + 1);
    last = static_cast<size_t>(it->position() + it->length());
  }
  return out + json.substr(last);
}

class HostWebMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("host-webmap-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  ConvertRun Convert(const fs::path& webMap, const std::string& more = "") {
    const fs::path err = folder_ / "convert.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap convert '" +
                                webMap.string() + "' --out '" + (folder_ / "out.msd").string() + "' " + more +
                                " >/dev/null 2>'" + err.string() + "'";
    ConvertRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadText(err);
    return run;
  }

  // webmap export of `document` to out.json; stderr in `err`.
  ConvertRun Export(const fs::path& document) {
    const fs::path err = folder_ / "export.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap export '" +
                                document.string() + "' --out '" + (folder_ / "out.json").string() + "' >/dev/null 2>'" +
                                err.string() + "'";
    ConvertRun run;
    const int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.err = ReadText(err);
    return run;
  }

  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  ComPtr<IProjectDocument> Open() {
    ComPtr<IProjectDocument> project;
    EXPECT_EQ(QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, project.OutVoid()),
              S_OK);
    if (project) {
      EXPECT_EQ(project->Open((folder_ / "out.msd").wstring().c_str(), 0), S_OK);
    }
    return project;
  }

  fs::path folder_;
};

TEST_F(HostWebMapTest, MinimalWebMapIsSavedReopenedAndOpensInTheEngine) {
  const ConvertRun run = Convert(ovra::test::SamplesDir() / "webmaps" / "minimal.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");

  ComPtr<IProjectDocument> first = Open(), second = Open();
  ASSERT_TRUE(first && second);
  ComPtr<ICIMMapDocument> document, again;
  ASSERT_EQ(first->get_Document(document.GetAddressOf()), S_OK);
  ASSERT_EQ(second->get_Document(again.GetAddressOf()), S_OK);
  VARIANT_BOOL equal = VARIANT_FALSE;
  ASSERT_EQ(ComPtr<ICIMMapDocument>(document).As<IClone>()->IsEqual(again.As<IClone>().get(), &equal), S_OK);
  EXPECT_EQ(equal, VARIANT_TRUE);

  BString json;
  ASSERT_EQ(document.As<ICIMObject>()->ToJSON(json.Out()), S_OK);
  EXPECT_EQ(StableJSON(json.ToUtf8()),
            ReadText(fs::path(OVRA_TEST_SOURCE_DIR) / "host/tests/golden/webmap-minimal.json"));

  ComPtr<IUnknown> item;
  ASSERT_EQ(first->GetItem(L"Web Map", item.GetAddressOf()), S_OK);
  ComPtr<IMEMap> map;
  EXPECT_EQ(CreateMEMap(item.As<ICIMMapDefinition>().get(), document.As<ICIMRepository>().get(), &map), S_OK);
  EXPECT_TRUE(map);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The sample document exported and converted again: its local layers come back by a path relative to the
// document's folder, and every layer and table the converter leaves out is named in one warning, so that
// kept and warned entries add up to what the export wrote.
TEST_F(HostWebMapTest, RoundTripOfTheSampleNamesEveryEntryItDrops) {
  ASSERT_EQ(Export(ovra::test::SamplesDir() / "countries.msd").status, 0);
  const std::string webMap = ReadText(folder_ / "out.json");
  EXPECT_EQ(webMap.find(ovra::test::SamplesDir().string()), std::string::npos) << webMap;
  EXPECT_NE(webMap.find("\"path\":\"naturalearth.gpkg?itemId=1\""), std::string::npos) << webMap;
  const size_t written = Count(webMap, "\"title\":\"Countries\"") + Count(webMap, "\"title\":\"Cities\"") +
                         Count(webMap, "\"title\":\"Country facts\"");
  ASSERT_EQ(written, 3u) << webMap;

  const ConvertRun run = Convert(folder_ / "out.json");
  ASSERT_EQ(run.status, 0) << run.err;
  ComPtr<IProjectDocument> project = Open();
  ASSERT_TRUE(project);
  ComPtr<ICIMMapDocument> document;
  ASSERT_EQ(project->get_Document(document.GetAddressOf()), S_OK);
  LONG layers = 0, tables = 0;
  ComPtr<IArrayOfCIMDefinition> definitions;
  if (document->get_LayerDefinitions(definitions.GetAddressOf()) == S_OK && definitions) definitions->get_Count(&layers);
  definitions = nullptr;
  if (document->get_TableDefinitions(definitions.GetAddressOf()) == S_OK && definitions) definitions->get_Count(&tables);
  EXPECT_EQ(Count(run.err, "warning: Skipping unsupported layer.\n") + static_cast<size_t>(layers), 2u) << run.err;
  EXPECT_EQ(Count(run.err, "warning: Skipping unsupported table.\n") + static_cast<size_t>(tables), 1u) << run.err;
}

// A tile package path without a base folder to read it from is left out with the warning.
TEST_F(HostWebMapTest, TilePackageWithoutBaseFolderIsNamed) {
  const ConvertRun run = Convert(ovra::test::SamplesDir() / "webmaps" / "tile-package.json");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "warning: Skipping unsupported layer.\n");
}

TEST_F(HostWebMapTest, RefusesBadInputWithTheReason) {
  struct Case {
    std::string text;
    std::string more;
    int status;
    std::string err;  // a part of stderr
  } cases[] = {
      {"{\"version\": \"2.31\",", "", 1, "Invalid JSON at offset 19"},
      {std::string(600, '[') + std::string(600, ']'), "", 1, "nesting deeper than"},
      {"[1, 2]", "", 1, "not an object"},
      {"{\"version\": \"9.0\"}", "", 1, "error: Web map version 9.0 not supported."},
      {"{}", "--setting =x", 2, "NAME=VALUE expected"},
      {"{}", "--setting BaseUri=file:/data --setting AllowBetaFeatures=true", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40) + " " + c.more);
    const ConvertRun run = Convert(Write("web.json", c.text), c.more);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  EXPECT_EQ(Convert(folder_ / "missing.json").status, 1);
}

}  // namespace
