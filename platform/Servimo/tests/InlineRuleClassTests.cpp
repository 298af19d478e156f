// A rule renderer holding its own classes: each class drawn in order over the features its
// where clause selects, within its scale range; a clause reaching out of its parentheses
// refused.
#include <gdal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Formix/OgrBridge.h>
#include <Servimo/DynamicMapService.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <Qzbase/GdalDrivers.h>

namespace {

using servimotest::FromJson;

// Colours compare exactly, with no tolerance, so probes belong well inside a country, where no
// edge blends two colours.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

class InlineRuleClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time from deleting each other's
    // images.
    out_ = std::filesystem::temp_directory_path() / ("servimo_rule_classes_" + std::to_string(getpid()));
    std::filesystem::create_directories(out_);
    servimotest::OpenFirstMap(ovra::test::SamplesDir().string() + "/countries.msd", document_, map_);
    if (HasFatalFailure()) return;
    engine_ = std::make_unique<DynamicMapService>(map_, ConfigurationParameters{}, nullptr, false);
    engine_->SetPhysicalOutputDirectory(out_.wstring().c_str());
  }
  void TearDown() override { std::filesystem::remove_all(out_); }

  // Draws the countries alone with `renderer` over the world, 360 x 180 (one pixel a
  // degree), their definition expression `definition`; the answer of the export in `hr`.
  std::vector<Rgb> Draw(const ComPtr<IUnknown>& renderer, HRESULT* hr, const wchar_t* definition = L"") {
    // Both descriptions start from the engine's current ones. The cities are hidden and labels
    // switched off so that no marker or text can cover a probed pixel.
    LayerDescription countries, cities;
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, L"Countries"), countries));
    EXPECT_TRUE(engine_->QueryLayerDescription(servimotest::LayerId(*engine_, L"Cities"), cities));
    countries.renderer = renderer;
    countries.definitionExpression = definition;
    countries.showLabels = false;
    cities.visible = false;
    engine_->ApplyLayerDescription(countries);
    engine_->ApplyLayerDescription(cities);
    MapDescription map;
    map.extent = WKSEnvelope{-180, -90, 180, 90};
    engine_->ApplyMapDescription(map);
    _ImageDescriptionDef image;
    // Code 13 is png32, which is lossless, so a fill's colour comes back from the file unchanged.
    image.formatCode = 13;
    image.width = 360;
    image.height = 180;
    _MapImageDef result;
    *hr = engine_->ExportMapImage(nullptr, nullptr, image, &result);
    // This stands before the early return below, so it also runs after a failed export. A test may
    // call Draw several times on one engine, and each call should begin from the default view.
    engine_->ResetToDefaultView();
    std::vector<Rgb> pixels;
    QzRegisterGdalDrivers();
    GDALDatasetH ds = FAILED(*hr) ? nullptr : GDALOpen(ole::ToUtf8(result.path.c_str()).c_str(), GA_ReadOnly);
    // A failed export or an unreadable file gives an empty vector. Callers must check for that
    // before they use At, which indexes without a bounds check.
    if (!ds) return pixels;
    std::vector<uint8_t> rgb(360 * 180 * 3);
    int bands[3] = {1, 2, 3};
    // The spacings of 3, 360 * 3 and 1 bytes interleave the bands as R, G, B for each pixel. A
    // fourth band, if there is one, is not read.
    if (GDALDatasetRasterIO(ds, GF_Read, 0, 0, 360, 180, rgb.data(), 360, 180, GDT_Byte, 3, bands, 3, 360 * 3, 1) == CE_None)
      for (size_t i = 0; i < rgb.size(); i += 3) pixels.push_back(Rgb{rgb[i], rgb[i + 1], rgb[i + 2]});
    GDALClose(ds);
    return pixels;
  }
  static Rgb At(const std::vector<Rgb>& pixels, double lon, double lat) {
    // Row 0 is the north edge and column 0 is 180 degrees west. Longitude 20, latitude 0 gives row
    // 90 and column 200, index 32600. Latitude must stay above -90 and longitude below 180, or the
    // index leaves its row or the image.
    return pixels[static_cast<size_t>(90 - lat) * 360 + static_cast<size_t>(lon + 180)];
  }

  ComPtr<IProjectDocument> document_;
  ComPtr<IMEMap> map_;
  std::unique_ptr<DynamicMapService> engine_;
  std::filesystem::path out_;
};

// A rule class filling in `rgb` the features `where` selects, between the scales given.
std::string RuleClass(const char* rgb, const std::string& where, const std::string& scales = "") {
  std::string where_json;
  // Double quotes alone are escaped, so a clause passed in must hold no backslash or control
  // character, which would break the JSON.
  for (char c : where) where_json += c == '"' ? std::string("\\\"") : std::string(1, c);
  // The scales are spliced in as raw JSON members right after the clause, so a text that is not
  // empty has to begin with its own comma.
  return R"({"type": "CIMRuleClass", "whereClause": ")" + where_json + "\"" + scales +
         R"(, "symbol": {"type": "CIMSymbolReference", "symbol": {"type": "CIMPolygonSymbol", "symbolLayers": [)"
         R"({"type": "CIMSolidFill", "enable": true, "color": {"type": "CIMRGBColor", "values": [)" +
         rgb + ", 100]}}]}}}";
}

ComPtr<IUnknown> Rules(const std::vector<std::string>& classes) {
  std::string json = R"({"type": "CIMRuleRenderer", "ruleClasses": [)";
  for (size_t i = 0; i < classes.size(); ++i) json += (i ? "," : "") + classes[i];
  return FromJson(json + "]}");
}

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST_F(InlineRuleClassTest, ClassesDrawInOrderTheFeaturesTheirClausesSelect) {
  struct Probe {
    double lon, lat;
    Rgb expected;
  };
  // A probe checks one place, while a colour in absent may not occur on a single pixel of the
  // image. In the scale case, 1:400,000,000 is beyond the maximum of 1,000,000, which drops one
  // red class, and short of the minimum of 1e12, which drops the other. The blue class with a
  // minimum of 1,000,000 is drawn.
  struct Case {
    const char* what;
    std::vector<std::string> classes;
    std::vector<Probe> probes;
    std::vector<Rgb> absent;
  };
  // The world at 360 pixels is drawn near 1:400,000,000.
  const Case cases[] = {
      {"later classes draw over earlier ones",
       {RuleClass("255, 0, 0", "continent = 'Africa'"), RuleClass("0, 255, 0", ""),
        RuleClass("0, 0, 255", "continent = 'Europe'")},
       {{20, 0, kGreen}, {2, 47, kBlue}, {105, 35, kGreen}},
       {kRed}},
      {"a clause selecting nothing draws nothing", {RuleClass("255, 0, 0", "continent = 'Atlantis'")}, {}, {kRed}},
      {"classes out of their scale range are left out",
       {RuleClass("0, 255, 0", ""), RuleClass("255, 0, 0", "", R"(, "maxScaleDenominator": 1000000)"),
        RuleClass("0, 0, 255", "continent = 'Africa'", R"(, "minScaleDenominator": 1000000)"),
        RuleClass("255, 0, 0", "", R"(, "minScaleDenominator": 1e12)")},
       {{20, 0, kBlue}, {105, 35, kGreen}},
       {kRed}},
      {"limits that are no positive number set none",
       {RuleClass("255, 0, 0", "continent = 'Africa'", R"(, "minScaleDenominator": -5, "maxScaleDenominator": 0)")},
       {{20, 0, kRed}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IUnknown> renderer = Rules(c.classes);
    ASSERT_TRUE(renderer);
    HRESULT hr = E_FAIL;
    const std::vector<Rgb> pixels = Draw(renderer, &hr);
    ASSERT_EQ(S_OK, hr);
    // The size is asserted before the probes, since At would read past the end of a shorter
    // vector.
    ASSERT_EQ(360u * 180u, pixels.size());
    for (const Probe& p : c.probes) {
      const Rgb got = At(pixels, p.lon, p.lat);
      EXPECT_EQ(p.expected, got) << p.lon << ", " << p.lat << ": " << got.r << " " << got.g << " " << got.b;
    }
    for (const Rgb& colour : c.absent)
      EXPECT_EQ(pixels.end(), std::find(pixels.begin(), pixels.end(), colour)) << colour.r << " " << colour.g << " " << colour.b;
  }
}

// A class's clause is checked alone: one that closes its parentheses to undo the layer's
// definition expression, or names no field of the data, fails the layer instead of drawing.
TEST_F(InlineRuleClassTest, ClausesThatCannotStandAloneAreRefused) {
  const wchar_t* europe = L"continent = 'Europe'";
  // Joined unchecked as (continent = 'Europe') AND (1 = 1) OR (1 = 1), the first clause would
  // select every country, because AND binds before OR. The last one leaves its string literal
  // open.
  for (const char* clause : {"1 = 1) OR (1 = 1", "no_such_field = 1", "continent = 'Africa"}) {
    SCOPED_TRACE(clause);
    HRESULT hr = S_OK;
    const std::vector<Rgb> pixels = Draw(Rules({RuleClass("255, 0, 0", clause)}), &hr, europe);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    // A failed export gives no pixels, so this has weight just when the export succeeds against
    // expectation; it then tells whether the class was drawn.
    EXPECT_EQ(pixels.end(), std::find(pixels.begin(), pixels.end(), kRed));
  }
  // The same class with a sound clause keeps to the definition expression.
  HRESULT hr = E_FAIL;
  // The clause says nothing of the continent, so it is the definition expression that must keep
  // the African point from turning red.
  const std::vector<Rgb> pixels = Draw(Rules({RuleClass("255, 0, 0", "pop_est > 0")}), &hr, europe);
  ASSERT_EQ(S_OK, hr);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(kRed, At(pixels, 2, 47));
  EXPECT_NE(kRed, At(pixels, 20, 0));
}

}  // namespace
