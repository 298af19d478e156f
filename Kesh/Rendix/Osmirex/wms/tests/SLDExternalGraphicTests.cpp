// External graphics of SLD documents, fetched from a python3 http.server on 127.0.0.1:
// only http(s) from listed hosts, whole answers within the cap, and only pictures.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <Qzbase/ServerLogger.h>

#include "LocalHttpSite.h"
#include "SLDTestSupport.h"
#include "wms/SLDocument.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

namespace fs = std::filesystem;
using sld_test::Fragment;

// A 4 x 4 red PNG made with GDAL.
std::string RedPng() {
  // Names can only be looked up once the drivers are registered. When MEM or PNG is missing, the
  // result is an empty string.
  QzRegisterGdalDrivers();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
  if (!mem || !png) return std::string();
  // CreateCopy encodes from an existing dataset, so the pixels are first painted in a MEM raster:
  // band 1 at 255 and bands 2 and 3 at 0, which is red.
  GDALDataset* source = mem->Create("", 4, 4, 3, GDT_Byte, nullptr);
  for (int band = 1; band <= 3; ++band) source->GetRasterBand(band)->Fill(band == 1 ? 255 : 0);
  GDALDataset* copy = png->CreateCopy("/vsimem/sld-red.png", source, FALSE, nullptr, nullptr, nullptr);
  // The copy has to be closed before its bytes are read, because closing is what finishes the PNG
  // in /vsimem.
  GDALClose(copy);
  GDALClose(source);
  vsi_l_offset size = 0;
  // TRUE unlinks the in-memory file and hands the buffer to the caller, hence CPLFree and no
  // unlink here. The string is built with the explicit size, since PNG data contains zero bytes.
  GByte* bytes = VSIGetMemFileBuffer("/vsimem/sld-red.png", &size, TRUE);
  std::string text(reinterpret_cast<char*>(bytes), static_cast<size_t>(size));
  CPLFree(bytes);
  return text;
}

class SLDExternalGraphicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() / ("sld-graphics-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the server starts.
    std::ofstream(root_ / "site" / "red.png", std::ios::binary) << RedPng();
    std::ofstream(root_ / "site" / "text.png", std::ios::binary) << "no picture here";
    std::ofstream(root_ / "site" / "empty.png", std::ios::binary);
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    ASSERT_GT(port_, 0) << "python3 -m http.server did not start";
    previous_ = QzGetLogSink();
    QzSetLogSink(sink_);
    QzSetLogLevel(100);
  }
  // The server is stopped before its directory goes. The error_code overload keeps a failed
  // removal from throwing out of the teardown.
  void TearDown() override {
    QzSetLogSink(previous_);
    QzSetLogLevel(1);
    site_.Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Url(const std::string& file) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + file; }
  // Reads the whole request log afresh. The tests compare its length before and after a call to
  // tell whether the server was contacted, so no request text has to be matched.
  std::string Requests() const {
    std::ifstream in(root_ / "requests.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The text in more lands beside ExternalGraphic, inside Graphic, where Size and Rotation belong.
  // The href is inserted unescaped, so it must already be valid in an XML attribute.
  static std::string Graphic(const std::string& href, const std::string& format, const std::string& more = "") {
    return "<Graphic><ExternalGraphic><OnlineResource xlink:type=\"simple\" xlink:href=\"" + href +
           "\"/><Format>" + format + "</Format></ExternalGraphic>" + more + "</Graphic>";
  }

  fs::path root_;
  int port_ = 0;
  test::LocalHttpSite site_;
  std::shared_ptr<QzCapturingLogSink> sink_ = std::make_shared<QzCapturingLogSink>();
  std::shared_ptr<QzLogSink> previous_;
};

TEST_F(SLDExternalGraphicTest, OnlyPicturesFromListedHostsBecomePictureMarkers) {
  struct Case {
    const char* what;
    std::string graphic;
    bool listed;
    bool made;
    bool fetched;
    // Set only where an answer arrived but held no usable picture. The missing file is requested
    // too, yet expects no such message.
    bool logged = false;
  } cases[] = {
      {"a listed host's PNG", Graphic(Url("red.png"), "PNG", "<Size>12</Size><Rotation>45</Rotation>"), true, true,
       true},
      {"a host not listed", Graphic(Url("red.png"), "image/png"), false, false, false},
      {"svg is not drawn", Graphic(Url("red.png"), "image/svg+xml"), true, false, false},
      {"no format", Graphic(Url("red.png"), ""), true, false, false},
      {"no address", Graphic("", "image/png"), true, false, false},
      {"a file URL", Graphic("file://" + (root_ / "site" / "red.png").string(), "image/png"), true, false, false},
      {"ftp", Graphic("ftp://127.0.0.1/red.png", "image/png"), true, false, false},
      {"no picture", Graphic(Url("text.png"), "image/png"), true, false, true, true},
      {"an empty answer", Graphic(Url("empty.png"), "image/png"), true, false, true, true},
      {"missing", Graphic(Url("missing.png"), "image/png"), true, false, true},
      {"not finite size", Graphic(Url("red.png"), "image/png", "<Size>nan</Size>"), true, false, false},
  };
  for (const auto& c : cases) {
    SLDocument document;
    SLDFetchOptions options;
    // The entry carries the port as well as the host. Without it the options keep their default
    // list, which must refuse even this local server.
    if (c.listed) options.allowedHosts = {L"127.0.0.1:" + std::to_wstring(port_)};
    document.SetFetchOptions(options);
    // Emptied for each case, so that the count below covers this case alone.
    sink_->Clear();
    const size_t before = Requests().size();
    Fragment graphic(c.graphic);
    ComPtr<ICIMMarker> marker;
    ASSERT_EQ(c.made, document.parseExternalGraphic(graphic.get(), marker)) << c.what;
    EXPECT_EQ(c.fetched, Requests().size() > before) << c.what;
    EXPECT_EQ(c.logged ? 1u : 0u, sink_->Count(16008, L"Failed to load the ExternalGraphic image: ")) << c.what;
    // A refused graphic must leave the marker null, and there is nothing more to inspect.
    if (!c.made) {
      EXPECT_FALSE(marker);
      continue;
    }
    ComPtr<ICIMPictureMarker> picture = marker.As<ICIMPictureMarker>();
    ASSERT_TRUE(picture);
    BString url;
    picture->get_URL(url.Out());
    // The marker holds the picture itself as a data URL, not the address it came from, so position
    // 0 is required.
    EXPECT_EQ(0u, url.str().find(L"data:image/png;base64,")) << c.what;
    double size = 0, rotation = 0;
    marker->get_Size(&size);
    marker->get_Rotation(&rotation);
    // Only the first row gets this far, so the literals are its own: Size 12 is kept, and Rotation
    // 45 becomes -45 because the sign is turned.
    EXPECT_EQ(12.0, size);
    EXPECT_EQ(-45.0, rotation);
    LONG units = 0;
    EXPECT_EQ(S_OK, marker->get_AnchorPointUnits(&units));
    EXPECT_EQ(1, units) << c.what;
  }
  // Nothing is left on disk: no temporary picture files.
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp.png"));
}

TEST_F(SLDExternalGraphicTest, AnswersPastTheCapAreRefused) {
  SLDocument document;
  SLDFetchOptions options;
  options.allowedHosts = {L"127.0.0.1:" + std::to_wstring(port_)};
  // A PNG signature of 8 bytes and its 25-byte header chunk already make 33, so red.png is past
  // this cap.
  options.maxBytes = 16;
  document.SetFetchOptions(options);
  Fragment graphic(Graphic(Url("red.png"), "image/png"));
  ComPtr<ICIMMarker> marker;
  EXPECT_FALSE(document.parseExternalGraphic(graphic.get(), marker));
  std::string bytes;
  // The download is also called directly, to show that an answer over the cap leaves the string
  // empty and not filled with its first 16 bytes.
  EXPECT_FALSE(document.downloadFileFromUrl(sld_test::Wide(Url("red.png")), &bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(SLDExternalGraphicTest, TheMarkComesFirst) {
  SLDocument document;
  SLDFetchOptions options;
  options.allowedHosts = {L"127.0.0.1:" + std::to_wstring(port_)};
  document.SetFetchOptions(options);
  struct Case {
    const char* what;
    std::string mark;
    bool picture;
  } cases[] = {{"a known mark", "<Mark><WellKnownName>circle</WellKnownName></Mark>", false},
               {"an unknown mark", "<Mark><WellKnownName>hexagon</WellKnownName></Mark>", true}};
  for (const auto& c : cases) {
    const size_t before = Requests().size();
    // Both elements are present in each row. The circle is drawn as a vector marker and the
    // picture is never requested; hexagon is no known shape, so the reader falls back to the
    // external graphic and fetches it.
    Fragment graphic("<Graphic>" + c.mark + "<ExternalGraphic><OnlineResource xlink:href=\"" + Url("red.png") +
                     "\"/><Format>image/png</Format></ExternalGraphic></Graphic>");
    ComPtr<ICIMMarker> marker;
    ASSERT_TRUE(document.parseGraphic(graphic.get(), marker)) << c.what;
    EXPECT_EQ(c.picture, static_cast<bool>(marker.As<ICIMPictureMarker>())) << c.what;
    EXPECT_EQ(!c.picture, static_cast<bool>(marker.As<ICIMVectorMarker>())) << c.what;
    EXPECT_EQ(c.picture, Requests().size() > before) << c.what;
  }
}

}  // namespace
}  // namespace ovra
