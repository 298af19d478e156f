/*
 * Checks how a requested image format, size and transparency end up in an _ImageDescriptionDef,
 * and which MIME type a finished image is given. ParseImageFormat is driven by keywords,
 * InitImageType by numeric codes or an image type object, and InitImageTypeFromDescription by a
 * whole image description with its display. The tests read the record's fields directly and reach
 * the configured exporter through ExportOf. Most are tables of cases that start from a fresh
 * record per row, so nothing carries over between rows.
 */
#include <gtest/gtest.h>

#include <Krgapi/KRGExport.h>

#include "frame/TypedCreators.h"
#include "operations/ImageFormats.h"

namespace ovra {
namespace {

// Gives null when the record has no export object, so a test can assert on the result before it
// reads any exporter setting.
ComPtr<IKRGExport> ExportOf(const _ImageDescriptionDef& record) {
  return record.exportObject ? record.exportObject.As<IKRGExport>() : nullptr;
}

// Keywords match without regard to case, and several share one result: "png" and "PNG8" both give
// code 4 at depth 8. The unlisted "webp" ends as code 13, the same as "png32". The written keyword
// can differ from the requested one, as "ps" is written as "eps" and "ai" as "krgf".
TEST(ParseImageFormat, KeywordsGiveCodeKeywordDepthAndVectorTransparency) {
  struct Case {
    const wchar_t* keyword;
    int32_t code;
    const wchar_t* written;
    int32_t depth;
    int32_t transparentBackground;  // with transparency requested and no colour
  };
  const Case cases[] = {
      {L"png", 4, L"png", 8, 0},      {L"PNG8", 4, L"png", 8, 0},   {L"png24", 5, L"png", 24, 0},
      {L"png32", 13, L"png", 24, 0},  {L"webp", 13, L"png", 24, 0}, {L"jpg", 1, L"jpg", 24, 0},
      {L"bmp", 0, L"bmp", 24, 0},     {L"tif", 3, L"tif", 24, 0},   {L"gif", 10, L"gif", 8, 0},
      {L"emf", 6, L"emf", 24, 1},     {L"ps", 7, L"eps", 24, 0},    {L"pdf", 8, L"pdf", 24, 1},
      {L"svg", 11, L"svg", 24, 1},    {L"svgz", 12, L"svgz", 24, 1}, {L"ai", 9, L"krgf", 24, 0},
      {L"jpgpng", 14, L"mix", 24, 0},
  };
  for (const Case& c : cases) {
    _ImageDescriptionDef record;
    EXPECT_EQ(S_OK, ParseImageFormat(BString(c.keyword), nullptr, true, record));
    SCOPED_TRACE(ole::ToUtf8(c.keyword));
    EXPECT_EQ(c.code, record.formatCode);
    EXPECT_STREQ(c.written, record.formatKeyword.c_str());
    EXPECT_EQ(c.depth, record.colorDepth);
    // png32 without a colour: the colour-differs flag is set, so no transparent background.
    EXPECT_EQ(c.transparentBackground, record.transparentBackground);
  }
}

// Transparency has three separate outputs. The exporter's flag follows png24Transparent in these
// rows, the colour reaches the exporter only when it differs from the background, and the record's
// transparentBackground is set when it does not differ. The supertile row shows that the colour is
// still handed over while transparency is switched off.
TEST(InitImageType, PngTransparencyRules) {
  ComPtr<IKRGColor> color = KRG::CreateRGBColor(10, 20, 30).As<IKRGColor>();
  struct Case {
    const char* name;
    long code;
    bool colorDiffers, png24Transparent;
    VARIANT_BOOL enabled;
    bool colourPassed;
    int32_t transparentBackground;
  };
  const Case cases[] = {
      {"png32 colour equals background", 13, false, true, VARIANT_TRUE, false, 1},
      {"png32 colour differs", 13, true, true, VARIANT_TRUE, true, 0},
      {"png24 from the supertile", 5, true, false, VARIANT_FALSE, true, 0},
      {"png24", -1, true, true, VARIANT_TRUE, true, 0},
  };
  for (const Case& c : cases) {
    _ImageDescriptionDef record;
    ASSERT_EQ(S_OK, InitImageType(nullptr, c.code, color, c.colorDiffers, c.png24Transparent, record)) << c.name;
    ComPtr<IKRGExport> png = ExportOf(record);
    ASSERT_TRUE(png) << c.name;
    VARIANT_BOOL enabled = 0;
    ComPtr<IKRGColor> passed;
    png->get_TransparencyEnabled(&enabled);
    png->get_TransparentColor(&passed);
    EXPECT_EQ(c.enabled, enabled) << c.name;
    EXPECT_EQ(c.colourPassed, passed != nullptr) << c.name;
    EXPECT_EQ(c.transparentBackground, record.transparentBackground) << c.name;
  }
}

// Code 3 gives an exporter with two settings, 3 and 0, and code 1 gives one with quality 85. The
// readback variables start at values other than the expected ones, so a getter that writes nothing
// cannot pass.
TEST(InitImageType, SettingsAndCodesOutsideTheTable) {
  _ImageDescriptionDef tiff;
  ASSERT_EQ(S_OK, InitImageType(nullptr, 3, nullptr, false, true, tiff));
  long count = 0, first = 0, second = -1;
  ComPtr<IKRGExport> exporter = ExportOf(tiff);
  ASSERT_TRUE(exporter);
  exporter->get_SettingCount(&count);
  exporter->get_Setting(0, &first);
  exporter->get_Setting(1, &second);
  EXPECT_EQ(2, count);
  EXPECT_EQ(3, first);
  EXPECT_EQ(0, second);

  _ImageDescriptionDef jpeg;
  InitImageType(nullptr, 1, nullptr, false, true, jpeg);
  long quality = 0;
  ExportOf(jpeg)->get_Quality(&quality);
  EXPECT_EQ(85, quality);

  // An image type gives the return type and replaces the code.
  ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
  // Format 16 overrides the code 4 passed below, which would otherwise select a PNG. The call then
  // fails with E_NOTIMPL, yet the return type has already been stored, while the keyword and
  // export object stay empty.
  type->put_Format(16);
  type->put_ReturnType(1);
  _ImageDescriptionDef record;
  EXPECT_EQ(E_NOTIMPL, InitImageType(type, 4, nullptr, false, true, record));
  EXPECT_EQ(1, record.returnType);
  EXPECT_STREQ(L"", record.formatKeyword.c_str());
  EXPECT_FALSE(record.exportObject);
}

// One display size, the result expected for it and the size the record must hold afterwards.
// Refused sizes expect 512 x 512 in the record.
struct SizeCase {
  LONG w, h;
  HRESULT hr;
  int32_t width, height;
};

// The larger overshoot sets one scale for both sides, and the result is truncated, not rounded:
// 2000 x 3000 within 1000 x 1000 gives 2000 * 1000 / 3000 = 666.67, so 666 x 1000. Sizes already
// within the limits are not enlarged. For 1 x 10000 the width would be 0.1, which truncates to 0
// and is refused.
TEST(InitImageTypeFromDescription, FitsTheDisplayIntoTheLimits) {
  const SizeCase cases[] = {
      {800, 600, S_OK, 800, 600},   {2000, 500, S_OK, 1000, 250}, {500, 2000, S_OK, 250, 1000},
      {2000, 3000, S_OK, 666, 1000}, {3000, 2000, S_OK, 1000, 666},
      // A side of 0 or less is refused (either side, not only both).
      {0, 100, E_INVALIDARG, 512, 512}, {100, -1, E_INVALIDARG, 512, 512}, {0, 0, E_INVALIDARG, 512, 512},
      // Fitted into the limits, a side would be truncated to 0.
      {1, 10000, E_INVALIDARG, 512, 512}, {10000, 1, E_INVALIDARG, 512, 512},
  };
  for (const SizeCase& c : cases) {
    auto description = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
    auto display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    auto type = CreateAs<IImageType>(carto::CLSID_ImageType);
    type->put_Format(13);
    display->put_Width(c.w);
    display->put_Height(c.h);
    display->put_DPI(144);
    description->put_Type(type);
    description->put_Display(display);
    _ImageDescriptionDef record;
    EXPECT_EQ(c.hr, InitImageTypeFromDescription(nullptr, description, 1000, 1000, record)) << c.w << "x" << c.h;
    EXPECT_EQ(c.width, record.width) << c.w << "x" << c.h;
    EXPECT_EQ(c.height, record.height) << c.w << "x" << c.h;
    // The resolution must be in the record even for the rows whose size is refused.
    EXPECT_EQ(144.0, record.dpi);
  }
}

TEST(InitImageTypeFromDescription, TransparentColourAgainstBackground) {
  // Makes a new colour object on every call, so the "same as background" row can match only by
  // colour value, not by object identity.
  auto makeColor = [](LONG rgb) {
    auto color = CreateColor();
    color->put_RGB(rgb);
    return color;
  };
  auto background = CreateFillSymbol();
  background->put_Color(makeColor(0x00FFFFFF));
  auto map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  map->put_BackgroundSymbol(background);

  struct Case {
    const char* name;
    LONG transparentRgb;  // -1: none on the display
    int32_t transparentBackground;
  };
  const Case cases[] = {
      {"same as background", 0x00FFFFFF, 1},
      {"differs", 0x000000FF, 0},
      {"none, background present", -1, 0},
  };
  for (const Case& c : cases) {
    auto description = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
    auto display = CreateAs<IImageDisplay>(carto::CLSID_ImageDisplay);
    auto type = CreateAs<IImageType>(carto::CLSID_ImageType);
    type->put_Format(13);
    display->put_Width(10);
    display->put_Height(10);
    // Zero is a valid colour (black), which is why "none" is marked by a negative number and the
    // test is for >= 0.
    if (c.transparentRgb >= 0) display->put_TransparentColor(makeColor(c.transparentRgb));
    description->put_Type(type);
    description->put_Display(display);
    _ImageDescriptionDef record;
    ASSERT_EQ(S_OK, InitImageTypeFromDescription(map, description, 100, 100, record)) << c.name;
    EXPECT_EQ(c.transparentBackground, record.transparentBackground) << c.name;
  }

  // A description without a type is refused in the same way as a null description.
  auto noType = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
  _ImageDescriptionDef record;
  EXPECT_EQ(E_INVALIDARG, InitImageTypeFromDescription(map, noType, 100, 100, record));
  EXPECT_EQ(E_INVALIDARG, InitImageTypeFromDescription(map, nullptr, 100, 100, record));
}

// Plain keywords map straight to a type, without regard to case. The mixed formats "jpgpng" and
// "mixed" are decided by the leading bytes, and three bytes of a PNG signature are not enough.
// When nothing matches, the caller's string keeps its earlier value.
TEST(GetImageMimeType, KeywordsAndSniffedMixedImages) {
  struct Case {
    const wchar_t* keyword;
    std::vector<unsigned char> bytes;  // empty: no data
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"PNG32", {}, L"image/png"},
      {L"ai", {}, L"application/postscript"},
      {L"svgz", {}, L"image/svg+xml"},
      {L"emf", {}, L"application/emf"},
      {L"jpgpng", {0x89, 'P', 'N', 'G', 0x0D}, L"image/png"},
      {L"mixed", {0xFF, 0xD8, 0xFF, 0xE0}, L"image/jpeg"},
      {L"jpgpng", {0x89, 'P', 'N'}, L"unchanged"},
      {L"jpgpng", {}, L"unchanged"},
      {L"webp", {}, L"unchanged"},
  };
  for (const Case& c : cases) {
    SAFEARRAY* data = nullptr;
    // An empty byte list is passed as a null array, not as an array of length zero.
    if (!c.bytes.empty()) {
      data = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(c.bytes.size()));
      void* p = nullptr;
      SafeArrayAccessData(data, &p);
      std::copy(c.bytes.begin(), c.bytes.end(), static_cast<unsigned char*>(p));
      // The array must be unlocked here, since SafeArrayDestroy fails on an array that is still
      // being accessed.
      SafeArrayUnaccessData(data);
    }
    BString mime(L"unchanged");
    GetImageMimeType(BString(c.keyword), data, mime);
    EXPECT_STREQ(c.expected, mime.c_str()) << ole::ToUtf8(c.keyword);
    if (data) SafeArrayDestroy(data);
  }
}

}  // namespace
}  // namespace ovra
