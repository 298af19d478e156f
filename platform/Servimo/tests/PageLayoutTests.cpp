// The page map's scale and the scale bar drawn from it: the bar's length in pixels is its
// length in map units at the map's scale, on pages of any resolution.
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Krgapi/ImageFormats.h>
#include <Krgapi/KRGCanvas.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Servimo/PageLayout.h>

namespace {

// Page maps with a known extent, frame and resolution are built here, so that the scale they
// report and the scale bars they create can be checked against plain arithmetic. MapOf sets up
// such a map from objects that Make creates. The drawing test paints a bar on a canvas, encodes
// it, decodes it again and lets BarEnds measure the outline, so the length the bar reports is held
// against painted pixels. The last test covers a map that has no scale to draw from.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

ComPtr<IPageMap> MapOf(LONG code, double width, double height, LONG pixels, double dpi) {
  ComPtr<ISpatialReferenceFactory2> factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  ComPtr<ISpatialReference> sr;
  factory->CreateSpatialReference(code, &sr);
  ComPtr<IPageMap> map = Make<IPageMap>(servimo::CLSID_PageMap);
  map->putref_SpatialReference(sr);
  ComPtr<IEnvelope> extent = Make<IEnvelope>(formix::CLSID_Envelope);
  extent->PutCoords(0, 0, width, height);
  map->put_VisibleExtent(extent);
  ComPtr<IPageDisplayTransformation> display;
  map->get_DisplayTransformation(&display);
  // The frame keeps the extent's proportions: 1000 pixels for 100000 by 50000 units gives a height
  // of 500. The cast drops any fraction.
  display->put_DeviceFrame(0, 0, pixels, static_cast<LONG>(pixels * height / width));
  display->put_Resolution(dpi);
  return map;
}

// The ends of the longest run of dark pixels in a row: the bar's outline.
void BarEnds(const KRG::Image& image, int* left, int* right) {
  // The outputs are written only when a run is found, so the caller's -1 values survive an image
  // without dark pixels.
  cairo_surface_t* s = image.Surface();
  int best = -1;
  for (int y = 0; y < image.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    // x runs one past the last column, where dark is false, so a run touching the right edge is
    // closed and counted too.
    for (int x = 0, start = -1; x <= image.Width(); ++x) {
      // The top byte is alpha. Requiring it keeps transparent pixels, whose colour bits are zero,
      // from passing as dark.
      const bool dark = x < image.Width() && (row[x] & 0xFFFFFF) < 0x303030 && (row[x] >> 24) > 200;
      if (dark && start < 0) start = x;
      if (!dark && start >= 0) {
        if (x - start > best) best = x - start, *left = start, *right = x - 1;
        start = -1;
      }
    }
  }
}

TEST(PageLayoutTest, PageMapScaleOfItsExtentAndFrame) {
  ComPtr<IPageMap> map = MapOf(3857, 100000, 50000, 1000, 96);
  double scale = 0, meters = 0;
  ASSERT_EQ(S_OK, map->get_MapScale(&scale));
  // 1000 pixels at 96 dpi are 0.26458 m of page, so 100000 m across them is a scale of about
  // 1:377953.
  EXPECT_NEAR(100000 / (1000 / 96.0 * 0.0254), scale, 1e-6);
  map->get_MetersPerUnit(&meters);
  EXPECT_EQ(1.0, meters);
  // Degrees count on the equator of the spheroid.
  MapOf(4326, 10, 5, 1000, 96)->get_MetersPerUnit(&meters);
  EXPECT_NEAR(6378137.0 * 3.14159265358979 / 180, meters, 1e-3);
  ComPtr<IPageMap> empty = Make<IPageMap>(servimo::CLSID_PageMap);
  // scale still holds the first map's value here, so the zero expected next shows that the getter
  // writes it even when it answers S_FALSE.
  EXPECT_EQ(S_FALSE, empty->get_MapScale(&scale));
  EXPECT_EQ(0.0, scale);
}

TEST(PageLayoutTest, ScaleBarLengthIsItsMapLengthAtTheScale) {
  struct Case {
    double pageDpi;
    int width, height;
  } cases[] = {{96, 600, 100}, {192, 1200, 200}, {300, 900, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageDpi);
    // The map stays at 96 dpi while the page's resolution varies, so the bar has to convert
    // between the two.
    ComPtr<IPageMap> map = MapOf(3857, 100000, 50000, 1000, 96);  // 100 m a pixel at 96 dpi
    ComPtr<IUnknown> created;
    ASSERT_EQ(S_OK, map->CreateMapSurround(servimo::CLSID_ScaleBar, &created));
    ComPtr<IScaleBar> bar = created.As<IScaleBar>();
    ComPtr<IPageMap> owner;
    bar->get_Map(&owner);
    EXPECT_EQ(map.get(), owner.get());
    std::unique_ptr<KRG::Canvas> canvas;
    KRG::ExportSettings settings = KRG::SettingsOf(*KRG::ImageFormatByCode(13), KRG::ExportOptions());
    ASSERT_EQ(S_OK, KRG::Canvas::Create(c.width, c.height, c.pageDpi, settings, &canvas));
    canvas->Clear(KRG::RGBA{255, 255, 255, 255});
    ASSERT_EQ(S_OK, bar->Draw(canvas.get(), 0, 0, c.width, c.height));
    double length = 0;
    LONG divisions = 0;
    bar->QueryLastLength(&length, &divisions);
    EXPECT_EQ(4, divisions);
    // A round length: 1, 2, 2.5 or 5 times a power of ten.
    const double power = std::pow(10.0, std::floor(std::log10(length)));
    const double step = length / power;
    EXPECT_TRUE(step == 1 || step == 2 || step == 2.5 || step == 5) << length;
    ComPtr<IMemoryBlobStream> stream = Make<IMemoryBlobStream>(CLSID_MemoryBlobStream);
    ASSERT_EQ(S_OK, canvas->Encode(stream));
    BYTE* bytes = nullptr;
    ULONG size = 0;
    stream->ExportMemory(&bytes, &size);
    std::unique_ptr<KRG::Image> image;
    ASSERT_EQ(S_OK, KRG::Image::Decode(std::string(reinterpret_cast<char*>(bytes), size), &image));
    int left = -1, right = -1;
    BarEnds(*image, &left, &right);
    // A map pixel of 100 m at 96 dpi is 50 m at 192 dpi, so a bar of 10000 m must take 200 page
    // pixels there.
    const double pixels = length / (100.0 * 96 / c.pageDpi);
    EXPECT_NEAR(c.height * 0.1, left, 1.5);
    // The tolerance is two pixels at 96 dpi and grows with the resolution: 4 at 192 and 6.25 at
    // 300.
    EXPECT_NEAR(pixels, right - left, 2.0 * c.pageDpi / 96);
  }
}

TEST(PageLayoutTest, ScaleBarWithoutAScaleFails) {
  ComPtr<IPageMap> map = Make<IPageMap>(servimo::CLSID_PageMap);
  ComPtr<IUnknown> created;
  // Creating the bar succeeds without an extent or frame; the missing scale shows up only in Draw.
  ASSERT_EQ(S_OK, map->CreateMapSurround(servimo::CLSID_ScaleBar, &created));
  std::unique_ptr<KRG::Canvas> canvas;
  ASSERT_EQ(S_OK, KRG::Canvas::Create(100, 20, 96, KRG::SettingsOf(*KRG::ImageFormatByCode(13), {}), &canvas));
  EXPECT_EQ(E_FAIL, created.As<IScaleBar>()->Draw(canvas.get(), 0, 0, 100, 20));
}

}  // namespace
