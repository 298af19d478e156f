#include <gdal.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include "EMFRecords.h"
#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Servimo/DynamicMapService.h>
#include <ole/numbers.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <Qzbase/GdalDrivers.h>

namespace {

using ovra::test::EMFRecord;

constexpr int kWidth = 1024, kHeight = 512;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

long long CountryCount() {
  QzRegisterGdalDrivers();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(), GDAL_OF_VECTOR));
  OGRLayer* layer = ds ? ds->GetLayerByName("countries") : nullptr;
  return layer ? layer->GetFeatureCount() : -1;
}

// The sample world map exported by the engine as EMF (code 6) and as SVG (code 11),
// with the labels the EMF drawing placed.
class EMFWorldMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ovra::test::TempDir("servimo-emf");
    emf_ = new std::string, svg_ = new std::string, emfPath_ = new std::string, failure_ = new std::string("no map");
    labels_ = new LabelResults;
    ComPtr<IProjectDocument> document;
    ComPtr<IMEMap> map;
    servimotest::OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document, map);
    if (!map) return;
    DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);
    engine.SetPhysicalOutputDirectory(folder_->Path().wstring().c_str());
    for (int code : {11, 6}) {
      _ImageDescriptionDef image;
      image.formatCode = code;
      image.width = kWidth;
      image.height = kHeight;
      _MapImageDef result;
      if (HRESULT hr = engine.ExportMapImage(nullptr, nullptr, image, &result); hr != S_OK) {
        *failure_ = "the export in format " + std::to_string(code) + " gave " + std::to_string(hr);
        return;
      }
      const std::string path = ole::ToUtf8(result.path.c_str());
      *(code == 6 ? emf_ : svg_) = Slurp(path);
      if (code == 6) *emfPath_ = path;
    }
    *labels_ = engine.LastLabels();
    failure_->clear();
  }
  void SetUp() override { ASSERT_EQ("", *failure_); }
  static void TearDownTestSuite() { delete folder_, delete emf_, delete svg_, delete emfPath_, delete labels_, delete failure_; }

  static ovra::test::TempDir* folder_;
  static std::string *emf_, *svg_, *emfPath_, *failure_;
  static LabelResults* labels_;
};
ovra::test::TempDir* EMFWorldMap::folder_ = nullptr;
std::string* EMFWorldMap::emf_ = nullptr;
std::string* EMFWorldMap::svg_ = nullptr;
std::string* EMFWorldMap::emfPath_ = nullptr;
std::string* EMFWorldMap::failure_ = nullptr;
LabelResults* EMFWorldMap::labels_ = nullptr;

}  // namespace

// One fill and one outline per country (the background filled first), one text record per
// label line placed, in placement order and inside the label's box.
TEST_F(EMFWorldMap, RecordsMatchTheDrawnFeaturesAndLabels) {
  std::vector<EMFRecord> records;
  std::string why;
  ASSERT_TRUE(ovra::test::ReadEMF(*emf_, &records, &why)) << why;
  const U_EMRHEADER& header = records[0].As<U_EMRHEADER>();
  EXPECT_EQ(kWidth - 1, header.rclBounds.right);
  EXPECT_EQ(kHeight - 1, header.rclBounds.bottom);
  EXPECT_NEAR(96.0, header.szlDevice.cx / (header.szlMillimeters.cx / 25.4), 1e-9);
  std::map<uint32_t, int> counts;
  std::vector<const EMFRecord*> texts;
  for (const EMFRecord& r : records) {
    ++counts[r.type];
    if (r.type == U_EMR_EXTTEXTOUTW) texts.push_back(&r);
  }
  const long long countries = CountryCount();
  ASSERT_GT(countries, 100);
  EXPECT_EQ(countries + 1, counts[U_EMR_FILLPATH]);
  EXPECT_EQ(countries, counts[U_EMR_STROKEPATH]);
  EXPECT_EQ(counts[U_EMR_BEGINPATH], counts[U_EMR_ENDPATH]);
  EXPECT_EQ(counts[U_EMR_BEGINPATH], counts[U_EMR_FILLPATH] + counts[U_EMR_STROKEPATH]);

  std::vector<std::string> lines;
  std::vector<const LabelRecord*> owners;
  ASSERT_FALSE(labels_->placed.empty());
  for (const LabelRecord& label : labels_->placed) {
    std::istringstream split(label.text);
    for (std::string line; std::getline(split, line);) lines.push_back(line), owners.push_back(&label);
  }
  ASSERT_EQ(lines.size(), texts.size());
  EXPECT_EQ(int(labels_->placed.size()), counts[U_EMR_EXTCREATEFONTINDIRECTW]);  // one font per label
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(lines[i], ovra::test::TextOf(*texts[i]));
    const U_POINTL at = texts[i]->As<U_EMREXTTEXTOUTW>().emrtext.ptlReference;
    const LabelRecord& box = *owners[i];
    EXPECT_TRUE(at.x >= box.xmin - 1 && at.x <= box.xmax + 1 && at.y >= box.ymin - 1 && at.y <= box.ymax + 1)
        << lines[i] << " at " << at.x << "," << at.y;
  }
}

// Where Debian's converter is installed, its SVG of the EMF and the engine's own SVG
// export show the same shapes: as many outlines, filled areas of each colour and texts.
TEST_F(EMFWorldMap, ConvertedSVGMatchesTheEnginesSVG) {
  const char* tool = "/usr/bin/emf2svg-conv";
  if (access(tool, X_OK) != 0) GTEST_SKIP() << "emf2svg-conv is not installed";
  ASSERT_FALSE(emf_->empty());
  ASSERT_FALSE(svg_->empty());
  const std::string converted = (folder_->Path() / "converted.svg").string();
  ASSERT_EQ(0, std::system((std::string(tool) + " -i '" + *emfPath_ + "' -o '" + converted + "' >/dev/null 2>&1").c_str()));
  const std::string fromEMF = Slurp(converted);
  // Counted by hand: std::regex recurses per character on documents this long.
  auto count = [](const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  };
  // The opening tags of the path elements.
  auto paths = [](const std::string& text) {
    std::vector<std::string> tags;
    for (size_t at = text.find("<path"); at != std::string::npos; at = text.find("<path", at + 1))
      tags.push_back(text.substr(at, text.find('>', at) - at));
    return tags;
  };
  // Outlines: Cairo writes a fill followed by the stroke of the same path as one element.
  EXPECT_EQ(CountryCount(), count(fromEMF, "stroke-width="));
  EXPECT_EQ(count(*svg_, "stroke-width:"), count(fromEMF, "stroke-width="));
  // Texts: a glyph group per label line in Cairo's, a text element in the converter's.
  EXPECT_EQ(count(*svg_, "<g style=\"fill:rgb"), count(fromEMF, "<text "));
  // Filled areas by colour (Cairo's percentages as bytes); the background is a rectangle
  // in Cairo's and a path in the converter's.
  std::map<std::string, int> cairoFills, emfFills;
  for (const std::string& tag : paths(*svg_)) {
    size_t at = tag.find("fill:rgb(");
    if (at == std::string::npos) continue;
    char* next = const_cast<char*>(tag.c_str() + at + 9);
    int bytes[3];
    for (int& b : bytes) {
      b = int(std::lround(ole::ParseDouble(next, &next) * 2.55));
      next += 2;  // "%," or "%)"
    }
    char hex[8];
    snprintf(hex, sizeof hex, "#%02X%02X%02X", bytes[0], bytes[1], bytes[2]);
    ++cairoFills[hex];
  }
  for (const std::string& tag : paths(fromEMF)) {
    size_t at = tag.find("fill=\"#");
    if (at != std::string::npos) ++emfFills[tag.substr(at + 6, 7)];
  }
  long filled = 0;
  for (const auto& [colour, n] : cairoFills) filled += n;
  EXPECT_EQ(CountryCount(), filled);
  ASSERT_GT(cairoFills.size(), 3u);
  EXPECT_EQ(1, emfFills["#FDFDFD"]);  // the map's background colour
  emfFills.erase("#FDFDFD");
  EXPECT_EQ(cairoFills, emfFills);
}

// A drawing file ("ai") is written in its PostScript form: an encapsulated PostScript
// page of the image's size named .ai; a code without an encoder is refused by number.
TEST(EMFExport, DrawingFilesAreEncapsulatedPostScript) {
  ComPtr<IProjectDocument> document;
  ComPtr<IMEMap> map;
  servimotest::OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document, map);
  ASSERT_TRUE(map);
  ovra::test::TempDir folder("servimo-ai");
  DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);
  engine.SetPhysicalOutputDirectory(folder.Path().wstring().c_str());
  _ImageDescriptionDef image;
  image.formatCode = 9;
  image.width = 64;
  image.height = 32;
  image.dpi = 72.0;
  _MapImageDef result;
  ASSERT_EQ(S_OK, engine.ExportMapImage(nullptr, nullptr, image, &result));
  const std::filesystem::path written(result.path.str());
  EXPECT_EQ(".ai", written.extension().string());
  std::ifstream in(written, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0u, text.rfind("%!PS-Adobe-3.0 EPSF-3.0", 0));
  EXPECT_NE(std::string::npos, text.find("%%BoundingBox: 0 0 64 32"));

  image.formatCode = 99;
  _MapImageDef refused;
  EXPECT_EQ(E_INVALIDARG, engine.ExportMapImage(nullptr, nullptr, image, &refused));
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  BSTR message = nullptr;
  info->GetDescription(&message);
  EXPECT_EQ(L"The image format ? (code 99) is not supported.", std::wstring(message ? message : L""));
  SysFreeString(message);
}
