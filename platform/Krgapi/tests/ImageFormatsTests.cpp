/*
 * Checks the table of image formats: how rows are found by keyword or by code, whether the rows
 * agree with one another, and whether a row's settings survive the trip through an export object.
 * The first test spells out the expected row for each lookup, the second walks the table itself
 * and tests rules that any row has to keep, and the third turns rows into settings, settings into
 * export objects, and reads them back. A new or changed row therefore has to satisfy both the
 * literal list and the rules.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include <Krgapi/ImageFormats.h>

using namespace KRG;

namespace {

std::wstring Text(const wchar_t* text) { return text ? text : L"(none)"; }

TEST(KrgImageFormats, KeywordsCodesExtensionsAndMimeTypes) {
  // A null keyword means that the row is looked up by its code instead.
  struct Case {
    const wchar_t* keyword;
    int code;
    const wchar_t *recordKeyword, *extension, *mime;
    ImageFormat format;
    int depth;
    bool vector;
  } cases[] = {
      {L"PNG", 4, L"png", L"png", L"image/png", ImageFormat::PNG, 8, false},
      {L"png8", 4, L"png", L"png", L"image/png", ImageFormat::PNG, 8, false},
      {L"Png24", 5, L"png", L"png", L"image/png", ImageFormat::PNG, 24, false},
      {L"png32", 13, L"png", L"png", L"image/png", ImageFormat::PNG, 32, false},
      {L"jpg", 1, L"jpg", L"jpg", L"image/jpeg", ImageFormat::JPEG, 24, false},
      {L"bmp", 0, L"bmp", L"bmp", L"image/bmp", ImageFormat::BMP, 24, false},
      {L"tif", 3, L"tif", L"tif", L"image/tiff", ImageFormat::TIFF, 24, false},
      {L"gif", 10, L"gif", L"gif", L"image/gif", ImageFormat::GIF, 8, false},
      {L"pdf", 8, L"pdf", L"pdf", L"application/pdf", ImageFormat::PDF, 32, true},
      {L"svg", 11, L"svg", L"svg", L"image/svg+xml", ImageFormat::SVG, 32, true},
      {L"SVGZ", 12, L"svgz", L"svgz", L"image/svg+xml", ImageFormat::SVG, 32, true},
      {L"emf", 6, L"emf", L"emf", L"application/emf", ImageFormat::EMF, 24, true},
      {L"ps", 7, L"eps", L"eps", L"application/postscript", ImageFormat::PostScript, 24, false},
      {L"ai", 9, L"krgf", L"ai", L"application/postscript", ImageFormat::PostScript, 24, false},
      {L"jpgpng", 14, L"mix", L"png", nullptr, ImageFormat::Mixed, 24, false},
      {nullptr, 2, L"bmp", L"bmp", L"image/bmp", ImageFormat::BMP, 24, false},
      {nullptr, 15, L"png", L"png", nullptr, ImageFormat::Mixed, 24, false},
      // No image type: a png24 image, in files named as a BMP's.
      {nullptr, -1, L"png", L"bmp", L"image/png", ImageFormat::PNG, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Lookup ignores case: "Png24" here and "png24" in a later test both find a row. PNG and png8
    // share code 4, so a code alone cannot tell those two rows apart.
    const ImageFormatInfo* format = c.keyword ? ImageFormatByKeyword(c.keyword) : ImageFormatByCode(c.code);
    ASSERT_TRUE(format);
    EXPECT_EQ(c.code, format->code);
    EXPECT_EQ(Text(c.recordKeyword), Text(format->recordKeyword));
    EXPECT_EQ(Text(c.extension), Text(format->extension));
    EXPECT_EQ(Text(c.mime), Text(format->mimeType));
    EXPECT_EQ(c.format, format->format);
    EXPECT_EQ(c.depth, format->colorDepth);
    EXPECT_EQ(c.vector, format->vector);
  }
  // Ties the list to the table's size: a row added to the table fails here until it gets a case of
  // its own.
  EXPECT_EQ(std::size(cases), ImageFormatTable().size());
  // The JPEG keyword is "jpg" and the longer spelling is unknown. The codes in the list run from
  // -1 to 15, so 16 and -2 lie just outside.
  EXPECT_FALSE(ImageFormatByKeyword(L"jpeg"));
  EXPECT_FALSE(ImageFormatByKeyword(L""));
  EXPECT_FALSE(ImageFormatByCode(16));
  EXPECT_FALSE(ImageFormatByCode(-2));
}

TEST(KrgImageFormats, RowsAgreeWithEachOther) {
  for (const ImageFormatInfo& row : ImageFormatTable()) {
    SCOPED_TRACE(row.code);
    // Every keyword and code finds a row of that code; the code whose images a row draws
    // is drawn the same way.
    if (row.keyword) {
      // Compares addresses, so the keyword has to lead to this very row; a second row with the
      // same keyword would fail. By code only an equal code can be asked, since two rows share
      // code 4.
      EXPECT_EQ(&row, ImageFormatByKeyword(row.keyword));
    }
    ASSERT_TRUE(ImageFormatByCode(row.code));
    EXPECT_EQ(row.code, ImageFormatByCode(row.code)->code);
    const ImageFormatInfo* drawn = ImageFormatByCode(row.imageCode);
    ASSERT_TRUE(drawn);
    // The row that draws for another one draws for itself, so imageCode is followed once and never
    // through a chain.
    EXPECT_EQ(drawn->imageCode, drawn->code);
    // The extension is not compared with that of the drawing row. A row may name its files
    // otherwise than the images in them, as the row of code -1 does with bmp over a png.
    EXPECT_EQ(drawn->format, row.format);
    EXPECT_EQ(drawn->colorDepth, row.colorDepth);
    EXPECT_EQ(Text(drawn->recordKeyword), Text(row.recordKeyword));
    EXPECT_EQ(Text(drawn->mimeType), Text(row.mimeType));
    ASSERT_TRUE(row.exportClass);
    // Both sides are pointers to class ids and are dereferenced, so equal ids at different
    // addresses pass.
    EXPECT_EQ(*drawn->exportClass, *row.exportClass);
    // An encodable format is written by its own export class under its own extension (the
    // mixed format's files are named as its rows say: its images are JPEG or PNG; a drawing
    // file is PostScript under the keyword of its own kind).
    if (row.format != ImageFormat::Unknown && row.format != ImageFormat::Mixed && row.code != 9) {
      EXPECT_EQ(row.format, FormatFromClassId(*row.exportClass));
      // FormatExtension sees only the format, and SVG and SVGZ share one, so the compressed row is
      // told apart here. Code 9 is left out above because its record keyword is krgf, while
      // PostScript's own, as in the ps row, is eps.
      EXPECT_EQ(row.format == ImageFormat::SVG && row.compressed ? std::string("svgz") : FormatExtension(row.format),
                std::string(row.recordKeyword, row.recordKeyword + wcslen(row.recordKeyword)));
    }
  }
}

TEST(KrgImageFormats, ExportObjectsCarryTheSettingsOfARow) {
  ExportOptions options;
  options.transparency = true;
  options.hasTransparentColor = true;
  // An alpha of 128 differs from both ends of the range, so a lost or defaulted alpha would show
  // in the comparison.
  options.transparentColor = RGBA{10, 20, 30, 128};
  options.quality = 85;
  // The keywords have to be ones the table knows, because the lookup's result is dereferenced
  // unchecked.
  for (const wchar_t* keyword : {L"png24", L"jpg", L"svgz"}) {
    SCOPED_TRACE(std::wstring(keyword));
    const ExportSettings settings = SettingsOf(*ImageFormatByKeyword(keyword), options);
    ExportSettings read;
    // Settings go into an export object and come back into a fresh struct. The transparency
    // options have to survive for jpg too, although JPEG pictures hold no alpha: the object
    // carries settings and does not judge them.
    ASSERT_EQ(S_OK, ReadExportSettings(CreateExport(settings), &read));
    EXPECT_EQ(settings.format, read.format);
    EXPECT_EQ(settings.colorDepth, read.colorDepth);
    EXPECT_EQ(settings.compressed, read.compressed);
    EXPECT_TRUE(read.transparency);
    EXPECT_TRUE(read.hasTransparentColor);
    EXPECT_EQ(options.transparentColor, read.transparentColor);
    EXPECT_EQ(85, read.quality);
  }
}

}  // namespace
