/*
 * Draws the sample map through DynamicMapService and checks the reported label boxes against the
 * source data, the image's edges and each other, and the picture against a stored one. Export
 * makes one drawing and hands back the image's path and the label results. The WorldMap fixture
 * runs it once for the suite, and its tests only read that shared result, so their order does not
 * matter; the Europe test makes a drawing of its own. Label boxes are in image pixels with y
 * downward, so map positions are turned into pixels before they are compared.
 */
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include "ServimoTestSupport.h"
#include "TestSupport.h"

#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include <filesystem>
#include <map>
#include <memory>
#include <Qzbase/GdalDrivers.h>

namespace {

// The sample world map at 1024 x 512 pixels: one pixel is 360/1024 degrees.
constexpr int kWidth = 1024, kHeight = 512;
// 180 / 512 gives the same 0.3515625 degrees, so one value serves both axes.
constexpr double kResolution = 360.0 / kWidth;
// Countries whose largest part covers at least this many pixels (40 x 40) carry their
// label.
constexpr double kLabelledArea = 1600;

// Exports the sample map of `extent` at `width` x `height` into `folder`: the image's path
// and what the label placement did.
void Export(const std::filesystem::path& folder, WKSEnvelope extent, int width, int height, std::string* path,
            LabelResults* labels) {
  ComPtr<IProjectDocument> document;
  ComPtr<IMEMap> map;
  servimotest::OpenFirstMap((ovra::test::SamplesDir() / "countries.msd").string(), document, map);
  if (::testing::Test::HasFatalFailure()) return;
  DynamicMapService engine(map, ConfigurationParameters{}, nullptr, false);
  engine.SetPhysicalOutputDirectory(folder.wstring().c_str());
  MapDescription description;
  description.extent = extent;
  engine.ApplyMapDescription(description);
  _ImageDescriptionDef image;
  image.formatCode = 13;  // png32
  image.width = width;
  image.height = height;
  _MapImageDef result;
  // A failure returns from here before the outputs are written, so the caller's path and labels
  // stay as they were.
  ASSERT_EQ(S_OK, engine.ExportMapImage(nullptr, nullptr, image, &result));
  *path = ole::ToUtf8(result.path.c_str());
  *labels = engine.LastLabels();
}

// The comparisons are strict, so boxes that merely share an edge, such as 0 to 10 and 10 to 20, do
// not overlap.
bool Overlap(const LabelRecord& a, const LabelRecord& b) {
  return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

class WorldMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    out_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("servimo_labels_" + std::to_string(getpid())));
    std::filesystem::create_directories(*out_);
    // Both objects exist before Export runs, so after a failed export the tests meet empty results
    // and not null pointers.
    image_ = new std::string;
    labels_ = new LabelResults;
    Export(*out_, WKSEnvelope{-180, -90, 180, 90}, kWidth, kHeight, image_, labels_);
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*out_);
    delete out_, delete image_, delete labels_;
  }
  // GoogleTest builds a new fixture object for each test, so what the suite shares has to be
  // static.
  static std::filesystem::path* out_;
  static std::string* image_;
  static LabelResults* labels_;
};
std::filesystem::path* WorldMap::out_ = nullptr;
std::string* WorldMap::image_ = nullptr;
LabelResults* WorldMap::labels_ = nullptr;

// The largest part of a country in pixels of the world map.
std::unique_ptr<OGRPolygon> LargestPartInPixels(const OGRGeometry& g) {
  // Parts are compared in square degrees. Both axes have the same scale, so the largest in degrees
  // is also the largest in pixels. A geometry that is neither polygon nor multipolygon, or has no
  // parts, gives null.
  const OGRPolygon* largest = nullptr;
  if (wkbFlatten(g.getGeometryType()) == wkbPolygon) largest = g.toPolygon();
  else if (wkbFlatten(g.getGeometryType()) == wkbMultiPolygon)
    for (const OGRPolygon* p : *g.toMultiPolygon())
      if (!largest || p->get_Area() > largest->get_Area()) largest = p;
  if (!largest) return nullptr;
  // The clone is what gets rescaled, so the feature's own geometry stays in degrees. Holes are
  // converted along with the outer ring; longitude 0, latitude 0 becomes pixel 512, 256.
  std::unique_ptr<OGRPolygon> pixels(largest->clone());
  for (OGRLinearRing* ring : *pixels)
    for (int i = 0; i < ring->getNumPoints(); ++i)
      ring->setPoint(i, (ring->getX(i) + 180) / kResolution, (90 - ring->getY(i)) / kResolution);
  return pixels;
}

OGRPolygon BoxOf(const LabelRecord& r) {
  OGRLinearRing ring;
  ring.addPoint(r.xmin, r.ymin), ring.addPoint(r.xmax, r.ymin), ring.addPoint(r.xmax, r.ymax);
  ring.addPoint(r.xmin, r.ymax), ring.addPoint(r.xmin, r.ymin);
  OGRPolygon box;
  // addRing stores a copy, so the local ring may go out of scope.
  box.addRing(&ring);
  return box;
}

TEST_F(WorldMap, LargeCountriesAreLabelledInsideThemselves) {
  // The pointers refer into labels_->placed, which no test changes. If a feature had several
  // labels, the last one would be kept.
  std::map<long long, const LabelRecord*> byFeature;
  for (const LabelRecord& r : labels_->placed)
    if (r.labelClass == L"Country names") byFeature[r.featureId] = &r;
  QzRegisterGdalDrivers();
  std::unique_ptr<GDALDataset> data(GDALDataset::Open((ovra::test::SamplesDir() / "naturalearth.gpkg").string().c_str(),
                                                      GDAL_OF_VECTOR | GDAL_OF_READONLY));
  ASSERT_TRUE(data);
  OGRLayer* countries = data->GetLayerByName("countries");
  ASSERT_TRUE(countries);
  int large = 0;
  for (auto& feature : *countries) {
    const OGRGeometry* g = feature->GetGeometryRef();
    auto part = g ? LargestPartInPixels(*g) : nullptr;
    // Parts with invalid rings are passed over, as GEOS cannot be relied on to intersect them.
    if (!part || !part->IsValid()) continue;
    auto found = byFeature.find(feature->GetFID());
    if (found != byFeature.end()) {
      // Any country's label lies (almost wholly) in the country's largest part.
      OGRPolygon box = BoxOf(*found->second);
      std::unique_ptr<OGRGeometry> common(box.Intersection(part.get()));
      double inside = common ? common->toSurface()->get_Area() : 0.0;
      // At least half of the box must lie inside: a box of 60 x 10 pixels needs 300 square pixels
      // within the country.
      EXPECT_GE(inside, 0.5 * box.get_Area()) << feature->GetFieldAsString("name");
      EXPECT_EQ(feature->GetFieldAsString("name"), found->second->text);
    } else if (part->get_Area() >= kLabelledArea) {
      ADD_FAILURE() << feature->GetFieldAsString("name") << " (" << part->get_Area() << " square pixels) has no label";
    }
    large += part->get_Area() >= kLabelledArea;
  }
  // Large countries are counted whether labelled or not, so a layer with few or no usable features
  // cannot pass unnoticed.
  EXPECT_GE(large, 12);
}

TEST_F(WorldMap, LabelsNeitherOverlapNorLeaveTheImage) {
  const auto& placed = labels_->placed;
  // With few or no labels the checks below would pass without testing much.
  ASSERT_GE(placed.size(), 30u);
  for (size_t i = 0; i < placed.size(); ++i) {
    const LabelRecord& a = placed[i];
    EXPECT_TRUE(a.xmin >= 0 && a.ymin >= 0 && a.xmax <= kWidth && a.ymax <= kHeight) << a.text;
    for (size_t j = i + 1; j < placed.size(); ++j) {
      EXPECT_FALSE(Overlap(a, placed[j])) << a.text << " / " << placed[j].text;
    }
  }
}

// Western Europe at 1024 x 640: the capitals carry their labels beside their markers,
// apart from each other and inside the image.
TEST(EuropeMap, CapitalsAreLabelledBesideTheirMarkers) {
  ovra::test::TempDir folder("servimo-europe");
  std::string path;
  LabelResults labels;
  const WKSEnvelope extent{-10, 35, 30, 60};
  Export(folder.Path(), extent, 1024, 640, &path, &labels);
  std::map<std::string, const LabelRecord*> cities;
  for (const LabelRecord& r : labels.placed) {
    EXPECT_TRUE(r.xmin >= 0 && r.ymin >= 0 && r.xmax <= 1024 && r.ymax <= 640) << r.text;
    if (r.labelClass == L"City names") cities[r.text] = &r;
  }
  for (size_t i = 0; i < labels.placed.size(); ++i)
    for (size_t j = i + 1; j < labels.placed.size(); ++j)
      EXPECT_FALSE(Overlap(labels.placed[i], labels.placed[j])) << labels.placed[i].text << " / " << labels.placed[j].text;
  struct Capital {
    const char* name;
    double lon, lat;
  } capitals[] = {{"Warsaw", 21.01, 52.23}, {"Madrid", -3.69, 40.42}, {"Amsterdam", 4.90, 52.37},
                  {"Paris", 2.35, 48.86},   {"Rome", 12.50, 41.90},   {"Berlin", 13.40, 52.52}};
  // 40 degrees over 1024 pixels and 25 over 640 both give 0.0390625, so this serves both axes.
  // Paris falls at about x 316, y 285, and its label must reach into the square from 306 to 326
  // and 275 to 295.
  const double r = (extent.XMax - extent.XMin) / 1024;
  for (const Capital& c : capitals) {
    auto found = cities.find(c.name);
    ASSERT_NE(cities.end(), found) << c.name;
    // The box touches a square of 20 pixels about the marker without covering it.
    double x = (c.lon - extent.XMin) / r, y = (extent.YMax - c.lat) / r;
    const LabelRecord& box = *found->second;
    EXPECT_TRUE(box.xmin < x + 10 && box.xmax > x - 10 && box.ymin < y + 10 && box.ymax > y - 10) << c.name;
    EXPECT_FALSE(box.xmin < x && x < box.xmax && box.ymin < y && y < box.ymax) << c.name;
  }
}

// Reads the RGB pixels of the image at `path`, each `block` x `block` square averaged.
std::vector<uint8_t> Shrunk(const std::string& path, int block, int* w, int* h) {
  QzRegisterGdalDrivers();
  std::unique_ptr<GDALDataset> ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  // An empty vector stands for any failure, and the width and height are then left untouched.
  if (!ds || ds->GetRasterCount() < 3) return {};
  int W = ds->GetRasterXSize(), H = ds->GetRasterYSize();
  std::vector<uint8_t> rgb(size_t(W) * H * 3);
  int bands[3] = {1, 2, 3};
  if (ds->RasterIO(GF_Read, 0, 0, W, H, rgb.data(), W, H, GDT_Byte, 3, bands, 3, W * 3, 1, nullptr) != CE_None) return {};
  *w = W / block, *h = H / block;
  std::vector<uint8_t> out(size_t(*w) * *h * 3);
  for (int y = 0; y < *h; ++y)
    for (int x = 0; x < *w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int dy = 0; dy < block; ++dy)
          for (int dx = 0; dx < block; ++dx) sum += rgb[(size_t(y * block + dy) * W + x * block + dx) * 3 + c];
        // The division rounds down. A block of 1 gives the pixels back unchanged, which is how the
        // golden image is read.
        out[(size_t(y) * *w + x) * 3 + c] = uint8_t(sum / (block * block));
      }
  return out;
}

void WritePng(const std::string& path, const std::vector<uint8_t>& rgb, int w, int h) {
  // GDAL's PNG driver writes files by CreateCopy alone, so the pixels first go into a dataset in
  // memory.
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
  if (!mem || !png) return;
  std::unique_ptr<GDALDataset> ds(mem->Create("", w, h, 3, GDT_Byte, nullptr));
  int bands[3] = {1, 2, 3};
  if (!ds || ds->RasterIO(GF_Write, 0, 0, w, h, const_cast<uint8_t*>(rgb.data()), w, h, GDT_Byte, 3, bands, 3, w * 3, 1,
                          nullptr) != CE_None)
    return;
  GDALClose(png->CreateCopy(path.c_str(), ds.get(), FALSE, nullptr, nullptr, nullptr));
}

// The world map, shrunk to a quarter of its sides, against the committed image: at most
// 1% of its pixels may differ by more than 32 in a channel.
TEST_F(WorldMap, LooksLikeTheGoldenImage) {
  const int kBlock = 4;
  int w = 0, h = 0, gw = 0, gh = 0;
  std::vector<uint8_t> got = Shrunk(*image_, kBlock, &w, &h);
  ASSERT_EQ(size_t(kWidth / kBlock) * (kHeight / kBlock) * 3, got.size());
  const std::string golden = (ovra::test::SourceDir() / "platform/Servimo/tests/data/world-1024x512.png").string();
  std::vector<uint8_t> expected = Shrunk(golden, 1, &gw, &gh);
  // These names lie outside the fixture's folder, which is removed after the suite, so the
  // pictures can still be looked at after a failure.
  const std::string kept = (std::filesystem::temp_directory_path() / "servimo-world-1024x512").string();
  // A golden image that cannot be read comes back empty and ends up here too. Returning now keeps
  // the loop below from reading past its end.
  if (expected.size() != got.size()) {
    WritePng(kept + "-actual.png", got, w, h);
    FAIL() << "no golden image of " << w << " x " << h << " at " << golden << "; this drawing is " << kept << "-actual.png";
  }
  std::vector<uint8_t> difference(got.size(), 255);
  int differing = 0;
  for (size_t i = 0; i < got.size(); i += 3) {
    bool differs = false;
    // One channel is enough: 100 against 132 still passes, 100 against 133 differs.
    for (int c = 0; c < 3; ++c) differs |= std::abs(int(got[i + c]) - int(expected[i + c])) > 32;
    // The difference image starts out white; clearing green and blue leaves the pixel red.
    if (differs) ++differing, difference[i + 1] = difference[i + 2] = 0;
  }
  // The shrunk map has 256 x 128 = 32768 pixels, so 327 may differ and 328 fail.
  if (differing > int(got.size() / 3 / 100)) {
    WritePng(kept + "-actual.png", got, w, h);
    WritePng(kept + "-difference.png", difference, w, h);
    ADD_FAILURE() << differing << " pixels differ; the drawing and the difference (red) are " << kept << "-*.png";
  }
}

}  // namespace
