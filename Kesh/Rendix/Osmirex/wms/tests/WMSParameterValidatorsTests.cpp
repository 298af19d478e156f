/*
 * Feeds request parameters as text to the WMS validators and compares the returned value and the
 * recorded error with tables of rows. Refused text still returns something, so the tests check
 * value and error together. A fresh error list per row keeps one row's error out of the next, and
 * OnlyError folds that list into one string. The last test differs: it fits an image size to a box
 * and records no errors.
 */
#include <limits>

#include <gtest/gtest.h>

#include "wms/WMSParameterValidators.h"

namespace ovra {
namespace {

// The one error a check recorded, as "code: message"; empty when it recorded none.
std::wstring OnlyError(const WMSErrorList& errors) {
  // Leaving early keeps index 0 valid below. The count is an EXPECT because ASSERT can't be used
  // in a function that returns a value.
  if (errors.Empty()) return {};
  EXPECT_EQ(1u, errors.messages.size());
  return errors.codes[0] + L": " + errors.messages[0];
}

// Case matters: "IMAGE/PNG" is refused. "png" and "image/png32" come back as "image/png", which is
// also the fallback, so only the error tells a refused format from a PNG.
TEST(WMSParameterValidators, Format) {
  const std::wstring bad = L"InvalidFormat: Parameter 'format' contains unacceptable value.";
  const struct {
    const wchar_t* format;
    const wchar_t* type;
    std::wstring error;
  } cases[] = {
      {L"image/png", L"image/png", L""},      {L"image/png32", L"image/png", L""},
      {L"png", L"image/png", L""},            {L"image/jpeg", L"image/jpeg", L""},
      {L"image/jpg", L"image/png", bad},      {L"image/gif", L"image/gif", L""},
      {L"image/svg+xml", L"image/svg+xml", L""}, {L"image/bmp", L"image/bmp", L""},
      {L"image/tiff", L"image/tiff", L""},    {L"IMAGE/PNG", L"image/png", bad},
      {L"", L"image/png", bad},               {L"image/bmp; png", L"image/bmp", L""},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    EXPECT_EQ(c.type, ValidateFormat(c.format, errors)) << c.format;
    EXPECT_EQ(c.error, OnlyError(errors)) << c.format;
  }
}

// An error does not blank the box: pieces that can't be read as finite numbers become 0 and the
// others are kept, so "1,2,3,4x" gives {1, 2, 3, 0}. The row "a,b,c,d" shows that an unread piece
// is an error by itself, since {0, 0, 0, 0} is in order and would pass as a point.
TEST(WMSParameterValidators, BBox) {
  const std::wstring empty = L"InvalidFormat: Parameter 'bbox' can not be empty.";
  const std::wstring bad = L"InvalidFormat: Parameter 'bbox' contains inconsistent values.";
  const struct {
    const wchar_t* text;
    WMSBBox box;
    std::wstring error;
  } cases[] = {
      {L"-10.5,-20,30,40.25", {-10.5, -20, 30, 40.25}, L""},
      {L"1,2,1,2", {1, 2, 1, 2}, L""},  // a box of one point is accepted
      {L" 1 , 2 , 3 , 4 ", {1, 2, 3, 4}, L""},
      {L"3,0,1,4", {3, 0, 1, 4}, bad},
      {L"0,5,1,4", {0, 5, 1, 4}, bad},
      {L"", {0, 0, 0, 0}, empty},
      {L"1,2,3", {1, 2, 3, 0}, bad},
      {L"1,2,3,4,5", {1, 2, 3, 4}, L""},  // the first four pieces count
      {L"1,2,3,4,x", {1, 2, 3, 4}, L""},
      {L"a,b,c,d", {0, 0, 0, 0}, bad},
      {L"1,2,3,4x", {1, 2, 3, 0}, bad},
      {L"nan,0,1,1", {0, 0, 1, 1}, bad},
      {L"-inf,0,inf,1", {0, 0, 0, 1}, bad},
      {L"1e400,0,2e400,1", {0, 0, 0, 1}, bad},
      {L"1,,2,3", {1, 0, 2, 3}, bad},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    const WMSBBox box = ValidateBBox(c.text, errors);
    EXPECT_EQ(c.error, OnlyError(errors)) << c.text;
    EXPECT_EQ(c.box.minx, box.minx) << c.text;
    EXPECT_EQ(c.box.miny, box.miny) << c.text;
    EXPECT_EQ(c.box.maxx, box.maxx) << c.text;
    EXPECT_EQ(c.box.maxy, box.maxy) << c.text;
  }
}

TEST(WMSParameterValidators, BBoxIgnoresTheProcessLocale) {
  // strtod would stop at the point under a decimal-comma locale.
  WMSErrorList errors;
  const WMSBBox box = ValidateBBox(L"0.5,0.25,1.5,2.75", errors);
  EXPECT_TRUE(errors.Empty());
  EXPECT_EQ(2.75, box.maxy);
}

// The limit is inclusive: 2048 passes and 2049 falls back to 512. Digits are read up to the first
// other character, so "12px" gives 12, while "px" has none and is an error. A number too long for
// a LONG is an error too and does not wrap.
TEST(WMSParameterValidators, WidthAndHeight) {
  const struct {
    const wchar_t* text;
    LONG value;
    bool empty, bad;
  } cases[] = {
      {L"256", 256, false, false},   {L"2048", 2048, false, false}, {L"12px", 12, false, false},
      {L"2049", 512, false, true},   {L"0", 512, false, true},      {L"-5", 512, false, true},
      {L"px", 512, false, true},     {L"", 512, true, false},       {L"99999999999999999999999", 512, false, true},
      {L"1e30", 1, false, false},  // only the leading digits count
  };
  for (const auto& c : cases) {
    // Two lists, because OnlyError expects at most one entry and a bad row records one error for
    // each side.
    WMSErrorList width, height;
    EXPECT_EQ(c.value, ValidateWidth(c.text, 2048, width)) << c.text;
    EXPECT_EQ(c.value, ValidateHeight(c.text, 2048, height)) << c.text;
    std::wstring w = c.empty ? L"InvalidFormat: Parameter 'width' can not be empty."
                             : c.bad ? L"InvalidFormat: Parameter 'width' contains unacceptable value." : L"";
    std::wstring h = c.empty ? L"InvalidFormat: Parameter 'height' can not be empty."
                             : c.bad ? L"InvalidFormat: Parameter 'height' contains unacceptable value." : L"";
    EXPECT_EQ(w, OnlyError(width)) << c.text;
    EXPECT_EQ(h, OnlyError(height)) << c.text;
  }
}

// Case is ignored, and empty text means false without an error. "1" also returns false, so only
// the error tells it from "False".
TEST(WMSParameterValidators, Transparent) {
  const struct {
    const wchar_t* text;
    bool value, error;
  } cases[] = {{L"", false, false},     {L"TRUE", true, false}, {L"true", true, false},
               {L"False", false, false}, {L"1", false, true},   {L"yes", false, true}};
  for (const auto& c : cases) {
    WMSErrorList errors;
    EXPECT_EQ(c.value, ValidateTransparent(c.text, errors)) << c.text;
    EXPECT_EQ(c.error ? L"InvalidFormat: Parameter 'transparent' contains unacceptable value." : L"",
              OnlyError(errors))
        << c.text;
  }
}

// Empty text takes the default of the version: "application/vnd.ogc.se_xml" for 111, "text/xml"
// for 100 and 130. Refused text falls back to that same default, with an error.
TEST(WMSParameterValidators, Exceptions) {
  const struct {
    const wchar_t* text;
    int version;
    const wchar_t* value;
    bool error;
  } cases[] = {
      {L"", 111, L"application/vnd.ogc.se_xml", false},
      {L"", 130, L"text/xml", false},
      {L"", 100, L"text/xml", false},
      {L"inimage", 130, L"inimage", false},
      {L"application/vnd.ogc.se_BLANK", 111, L"application/vnd.ogc.se_BLANK", false},
      {L"XML", 130, L"XML", false},
      {L"WMS_XML", 110, L"WMS_XML", false},
      {L"text/html", 111, L"application/vnd.ogc.se_xml", true},
      {L"text/html", 130, L"text/xml", true},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    EXPECT_EQ(c.value, ValidateExceptions(c.text, c.version, errors)) << c.text;
    EXPECT_EQ(c.error ? L"InvalidFormat: Parameter 'exceptions' contains unacceptable value." : L"",
              OnlyError(errors))
        << c.text;
  }
}

// Pieces between commas are counted, empty ones included, and must match the number of layers: ","
// is two pieces and fails for one layer. Wholly empty text is the exception and gives one empty
// name per layer.
TEST(WMSParameterValidators, Styles) {
  const std::wstring count =
      L"StyleNotDefined: Parameters 'styles' and 'layers' should have the same number of values.";
  const struct {
    const wchar_t* text;
    size_t layers;
    // The expected return value: true when the names are all empty or "default".
    bool onlyDefault;
    std::vector<std::wstring> names;
    std::wstring error;
  } cases[] = {
      {L"", 3, true, {L"", L"", L""}, L""},
      {L"default,,default", 3, true, {L"default", L"", L"default"}, L""},
      {L"a,b", 3, false, {}, count},
      {L"blue", 1, false, {L"blue"}, L""},
      {L"Default", 1, false, {L"Default"}, L""},  // "default" is compared as written
      {L",", 1, false, {}, count},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    std::vector<std::wstring> names;
    EXPECT_EQ(c.onlyDefault, ValidateStyles(c.text, c.layers, &names, errors)) << c.text;
    EXPECT_EQ(c.names, names) << c.text;
    EXPECT_EQ(c.error, OnlyError(errors)) << c.text;
  }
}

// The side that is too long shrinks, and the point on it moves by the same factor. For a square
// box, 200 x 100 becomes 100 x 100 and column 150 becomes 150 * 100 / 200 = 75, while row 50
// stays. A box of 100 x 99.5 asks for a height within a pixel of 100, so nothing changes.
TEST(WMSParameterValidators, ReaspectImageSize) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    WMSBBox box;
    LONG width, height, column, row;
    bool changed;
    LONG newWidth, newHeight, newColumn, newRow;
  } cases[] = {
      {{0, 0, 10, 10}, 200, 100, 150, 50, true, 100, 100, 75, 50},  // too wide
      {{0, 0, 10, 10}, 100, 200, 50, 150, true, 100, 100, 50, 75},  // too tall
      {{0, 0, 20, 10}, 200, 100, 10, 10, false, 200, 100, 10, 10},  // already in aspect
      {{0, 0, 100, 99.5}, 100, 100, 10, 10, false, 100, 100, 10, 10},  // below one pixel
      {{0, 0, 0, 10}, 200, 100, 1, 1, false, 200, 100, 1, 1},      // no width
      {{0, 0, 10, 0}, 200, 100, 1, 1, false, 200, 100, 1, 1},      // no height
      {{0, 0, 0, 0}, 200, 100, 1, 1, false, 200, 100, 1, 1},
      {{0, 0, inf, 1}, 200, 100, 1, 1, false, 200, 100, 1, 1},
  };
  for (const auto& c : cases) {
    LONG width = c.width, height = c.height, column = c.column, row = c.row;
    EXPECT_EQ(c.changed, ReaspectImageSize(c.box, &width, &height, &column, &row));
    EXPECT_EQ(c.newWidth, width);
    EXPECT_EQ(c.newHeight, height);
    EXPECT_EQ(c.newColumn, column);
    EXPECT_EQ(c.newRow, row);
  }
  // The point may be left out when only the size matters.
  LONG width = 300, height = 100;
  EXPECT_TRUE(ReaspectImageSize({0, 0, 1, 1}, &width, &height));
  EXPECT_EQ(100, width);
}

}  // namespace
}  // namespace ovra
