/*
 * Runs the WMS report writer and the image class into memory and judges what comes out. Write
 * produces the bytes and content type of one report, which are then compared with a golden text,
 * given to xmllint, or opened by Decode through GDAL's in-memory file system to get size, driver
 * and dark pixels. The last test checks how a format text turns into export settings, and decodes
 * a picture that was given no stream.
 */
#include <gdal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <Krgapi/KRGStreams.h>
#include <Qzbase/Streams.h>

#include "TestSupport.h"
#include "frame/TypedCreators.h"
#include "wms/WMSExceptionReport.h"
#include "wms/WMSImage.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;

fs::path Golden(const std::string& name) {
  return test::SourceDir() / "Kesh/Rendix/Osmirex/wms/tests/golden" / name;
}

// Binary mode keeps line ends as stored, since the result is compared byte for byte. A file that
// can't be opened reads as an empty string, so a missing golden shows up as a mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Report {
  std::string bytes;
  std::wstring contentType;
};

// One limit serves for both sides. A failed write is recorded but doesn't stop the test, so the
// caller still gets whatever the stream holds.
Report Write(int version, const std::wstring& format, const WMSErrorList& errors, WMSReportImage image = {},
             int maxSide = 2048) {
  ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
  Report report;
  EXPECT_EQ(S_OK, WriteWMSExceptionReport(maxSide, maxSide, version, format, image, errors, stream, &report.contentType));
  KRG::ReadAll(stream, &report.bytes);
  return report;
}

// The second message has quotes, angle brackets, an ampersand and a letter outside ASCII, so the
// golden texts also pin down escaping and encoding.
WMSErrorList TwoErrors() {
  WMSErrorList errors;
  errors.Add(L"InvalidFormat", L"Parameter 'version' can't be empty.");
  errors.Add(L"LayerNotDefined", L"Layer \"<x&y>\" not défini.");
  return errors;
}

struct Picture {
  int width = 0, height = 0, bands = 0;
  std::string driver;
  int darkPixels = 0;
};

// When GDAL can't open the bytes, the result keeps its zeros and empty driver name, and the
// callers' checks on driver and size fail.
Picture Decode(const std::string& bytes) {
  Picture p;
  QzRegisterGdalDrivers();
  const std::string path = "/vsimem/wms-report-" + std::to_string(reinterpret_cast<uintptr_t>(&bytes));
  // FALSE leaves the buffer with the caller: GDAL reads straight from bytes, which must stay alive
  // and unchanged until the dataset is closed. Closing this handle doesn't remove the file;
  // VSIUnlink does that at the end.
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                  static_cast<vsi_l_offset>(bytes.size()), FALSE));
  if (GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly)) {
    p.width = GDALGetRasterXSize(ds);
    p.height = GDALGetRasterYSize(ds);
    p.bands = GDALGetRasterCount(ds);
    p.driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
    std::vector<GByte> red(static_cast<size_t>(p.width) * p.height);
    // Darkness is judged by the first band alone. In a palette image such as a GIF that band holds
    // colour indexes, not red values; the GIF case below looks at driver and width.
    if (p.bands >= 1 && GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, p.width, p.height, red.data(), p.width,
                                     p.height, GDT_Byte, 0, 0) == CE_None)
      for (GByte v : red) p.darkPixels += v < 100;
    GDALClose(ds);
  }
  VSIUnlink(path.c_str());
  return p;
}

TEST(WMSExceptionReport, XMLReportsOfEachVersionEqualTheirGoldenTexts) {
  // XML is answered as text/xml, while the other format texts come back unchanged as the content
  // type. The unknown version 42 gets the 1.0.0 report.
  struct Case {
    int version;
    const wchar_t* format;
    const char* golden;
    const wchar_t* contentType;
  } cases[] = {{130, L"XML", "report-1.3.0.xml", L"text/xml"},
               {111, L"application/vnd.ogc.se_xml", "report-1.1.1.xml", L"application/vnd.ogc.se_xml"},
               {110, L"WMS_XML", "report-1.1.0.xml", L"WMS_XML"},
               {100, L"WMS_XML", "report-1.0.0.xml", L"WMS_XML"},
               {42, L"text/xml", "report-1.0.0.xml", L"text/xml"}};
  for (const Case& c : cases) {
    const Report report = Write(c.version, c.format, TwoErrors());
    EXPECT_EQ(ReadFile(Golden(c.golden)), report.bytes) << c.golden;
    EXPECT_EQ(c.contentType, report.contentType) << c.golden;
  }
  // No errors: no ServiceException element, an empty message line at 1.0.0.
  EXPECT_EQ(std::string::npos, Write(130, L"XML", {}).bytes.find("ServiceException code"));
  EXPECT_NE(std::string::npos, Write(100, L"XML", {}).bytes.find("<WMTException version=\"1.0.0\">\n\n</WMTException>"));
}

// The 1.3.0 report against the exceptions schema, the 1.1.1 report against its DTD, both
// offline through the catalog of the schema folder.
TEST(WMSExceptionReport, ReportsValidateOffline) {
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  const fs::path schemas = test::SourceDir() / "Kesh/Rendix/Osmirex/wms/schemas";
  test::TempDir dir("wms-reports");
  struct Case {
    int version;
    // The schema is named on the command line for 1.3.0, whereas --valid checks 1.1.1 against the
    // DTD that the report itself names.
    std::string options;
  } cases[] = {{130, "--schema '" + (schemas / "exceptions_1_3_0.xsd").string() + "'"}, {111, "--valid"}};
  for (const Case& c : cases) {
    const fs::path file = dir.Path() / ("report-" + std::to_string(c.version) + ".xml");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // xmllint reads it.
    std::ofstream(file, std::ios::binary) << Write(c.version, L"XML", TwoErrors()).bytes;
    const std::string command = "XML_CATALOG_FILES='" + (schemas / "catalog.xml").string() +
                                "' xmllint --nonet --noout " + c.options + " '" + file.string() + "' 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
  }
}

TEST(WMSExceptionReport, ImageReportsShowTheMessagesOrNothing) {
  WMSReportImage image;
  // INIMAGE without a size: as large as the text, a PNG by default.
  Report inimage = Write(130, L"inimage", TwoErrors(), image);
  EXPECT_EQ(L"image/png", inimage.contentType);
  Picture text = Decode(inimage.bytes);
  EXPECT_EQ("PNG", text.driver);
  EXPECT_GT(text.width, 100);
  EXPECT_GT(text.height, 10);
  EXPECT_GT(text.darkPixels, 0);
  // The maximum image size limits it.
  Picture capped = Decode(Write(130, L"INIMAGE", TwoErrors(), image, 64).bytes);
  EXPECT_EQ(64, capped.width);
  // BLANK at the asked size and background, in the asked format.
  image.width = 300;
  image.height = 200;
  // Each byte is 240, far above the limit of 100 for dark, so JPEG losses can't turn plain
  // background into dark pixels.
  image.background = 0xF0F0F0;
  image.format = L"image/jpeg";
  Report blank = Write(111, L"application/vnd.ogc.se_blank", TwoErrors(), image);
  EXPECT_EQ(L"image/jpeg", blank.contentType);
  Picture empty = Decode(blank.bytes);
  EXPECT_EQ("JPEG", empty.driver);
  EXPECT_EQ(300, empty.width);
  EXPECT_EQ(200, empty.height);
  EXPECT_EQ(0, empty.darkPixels);
  // Each side's own limit wins.
  image.format = L"image/gif";
  image.width = 5000;
  Picture wide = Decode(Write(130, L"BLANK", {}, image).bytes);
  EXPECT_EQ("GIF", wide.driver);
  EXPECT_EQ(2048, wide.width);
}

TEST(WMSImage, FormatTextsChooseTheEncoder) {
  struct Case {
    const wchar_t* format;
    bool transparent;
    KRG::ImageFormat kind;
    // Compared for PNG and GIF rows; for the other kinds the number isn't looked at.
    int depth;
    bool keyed;
    const char* extension;
  } cases[] = {
      {L"IMAGE/JPEG", true, KRG::ImageFormat::JPEG, 32, false, "jpg"},
      {L"image/jpg", false, KRG::ImageFormat::PNG, 32, false, "png"},
      {L"image/tif", false, KRG::ImageFormat::PNG, 32, false, "png"},
      {L"image/png32", true, KRG::ImageFormat::PNG, 32, true, "png"},
      {L"image/svg+xml", false, KRG::ImageFormat::SVG, 32, false, "svg"},
      {L"IMAGE/SVG", false, KRG::ImageFormat::PNG, 32, false, "png"},
      {L"image/png", false, KRG::ImageFormat::PNG, 24, false, "png"},
      {L"image/png", true, KRG::ImageFormat::PNG, 24, true, "png"},
      {L"image/png8", true, KRG::ImageFormat::PNG, 8, false, "png"},
      {L"image/gif", true, KRG::ImageFormat::GIF, 8, true, "gif"},
      {L"image/bmp", true, KRG::ImageFormat::BMP, 32, false, "bmp"},
      {L"image/tiff", false, KRG::ImageFormat::TIFF, 32, false, "tif"},
  };
  for (const Case& c : cases) {
    std::string extension;
    const KRG::ExportSettings s = WMSImage::SettingsOf(c.format, 0xF0F0F0, c.transparent, &extension);
    EXPECT_EQ(c.kind, s.format) << ole::ToUtf8(c.format);
    if (c.kind == KRG::ImageFormat::PNG || c.kind == KRG::ImageFormat::GIF) {
      EXPECT_EQ(c.depth, s.colorDepth);
    }
    EXPECT_EQ(c.keyed, s.hasTransparentColor) << ole::ToUtf8(c.format);
    if (c.keyed) {
      // All three bytes are equal here, so this check says nothing about channel order; the
      // ColorOf check below does.
      EXPECT_EQ((KRG::RGBA{240, 240, 240, 255}), s.transparentColor);
    }
    EXPECT_EQ(c.extension, extension);
  }
  EXPECT_EQ(85, WMSImage::SettingsOf(L"image/jpeg", 0, false, nullptr).quality);
  // Red is the lowest byte.
  EXPECT_EQ((KRG::RGBA{255, 0, 0, 255}), WMSImage::ColorOf(0x0000FF));
  // Without a stream the picture goes to one of its own.
  WMSImage own(L"image/png", 0x0000FF, false, 0, 0, nullptr);
  ASSERT_EQ(S_OK, own.Finish());
  std::string bytes;
  ASSERT_EQ(S_OK, KRG::ReadAll(own.Stream(), &bytes));
  EXPECT_EQ(1, Decode(bytes).width);
}

}  // namespace
}  // namespace ovra
