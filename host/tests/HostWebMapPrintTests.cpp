// ovra-host webmap print over the sample template and the Europe request: the filled layout read
// back, its metadata checked by xmllint, the frame's map decoded with GDAL at points turned by
// the camera's heading, and the refusals of bad input.
#include <gdal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/comptr.h>

#include "TestSupport.h"
#include <Qzbase/GdalDrivers.h>

namespace {

namespace fs = std::filesystem;

using ovra::test::ReadText;

// Runs the webmap print command as a child process through the shell and judges it by its exit
// code, its stderr and the files it leaves. The first test reads the filled layout back through
// the CIM serializer, then decodes the frame's picture and samples it at pixels computed
// independently from longitude and latitude. The second feeds the command bad input and expects a
// reason and no output. The fixture's Print gives every run the same output path in the test's
// temporary folder.
struct PrintRun {
  int status = -1;
  std::string err;
};

// Answers the exit code, or -1 when the shell could not be started or was ended by a signal. On
// Linux system() returns a wait status, so an exit code of 2 arrives as 512 and has to be
// unpacked.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Rgb {
  int r, g, b;
  // Equal means within 2 on each channel, which absorbs small drawing differences: 117,176,255
  // still counts as 115,178,255. EXPECT_EQ compares colours through this operator.
  bool operator==(const Rgb& o) const { return std::abs(r - o.r) <= 2 && std::abs(g - o.g) <= 2 && std::abs(b - o.b) <= 2; }
};
// Lets gtest print the channels when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// The template layer's fill of Europe, and the map's background.
constexpr Rgb kEurope{115, 178, 255}, kWhite{255, 255, 255};

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  Rgb At(double x, double y) const {
    // Written as a negated condition so that NaN is refused too. The -1 channels match neither of
    // the colours the tests expect.
    if (!(x >= 0 && y >= 0 && x < width && y < height)) return Rgb{-1, -1, -1};
    // Rows follow each other from the top with three bytes a pixel, and fractions are cut off: in
    // a picture 1047 wide, (1.7, 2.2) starts at byte (2 * 1047 + 1) * 3 = 6285.
    const unsigned char* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
};

// On any failure the picture stays 0 x 0, which the caller's size assertions catch.
Picture Decode(const fs::path& png) {
  Picture picture;
  QzRegisterGdalDrivers();
  GDALDatasetH ds = GDALOpen(png.string().c_str(), GA_ReadOnly);
  if (!ds) return picture;
  const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
  std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
  int bands[3] = {1, 2, 3};
  // The spacings (3 bytes to the next pixel, w * 3 to the next row, 1 to the next band) interleave
  // the bands as RGB. A fourth band, such as alpha, is not read.
  if (GDALGetRasterCount(ds) >= 3 &&
      GDALDatasetRasterIO(ds, GF_Read, 0, 0, w, h, rgb.data(), w, h, GDT_Byte, 3, bands, 3, w * 3, 1) == CE_None) {
    picture.width = w, picture.height = h;
    picture.rgb = std::move(rgb);
  }
  GDALClose(ds);
  return picture;
}

// The request: Europe about (1150000, 6300000) in web mercator at 1:10,000,000, turned by 30
// degrees; the frame is 277 x 160 mm, 1047 x 605 pixels at 96 dpi.
constexpr double kCentreX = 1150000, kCentreY = 6300000, kScale = 10000000, kRotation = 30;
// 277 / 25.4 * 96 is 1046.9 and 160 / 25.4 * 96 is 604.7, each rounded to the nearest pixel.
constexpr int kWidth = 1047, kHeight = 605;

// The pixel of a longitude and latitude in the drawn frame, the map turned counter-clockwise by
// `rotation` degrees about the centre.
void PixelOf(double lon, double lat, double rotation, double* px, double* py) {
  const double radius = 6378137.0, pi = std::acos(-1.0);
  // Spherical web mercator in metres, the coordinates in which the request gives its centre.
  const double x = radius * lon * pi / 180, y = radius * std::log(std::tan(pi / 4 + lat * pi / 360));
  // A pixel is 0.0254 / 96 metres on paper, which at 1:10,000,000 covers about 2646 map metres.
  const double metersPerPixel = kScale * 0.0254 / 96;
  const double dx = (x - kCentreX) / metersPerPixel, dy = (y - kCentreY) / metersPerPixel;
  // Picture rows grow downwards, hence the subtraction for py. A point 100 pixels due north of the
  // centre, turned by 30 degrees, lands 50 pixels left of it and 86.6 above.
  const double a = rotation * pi / 180;
  *px = kWidth / 2.0 + dx * std::cos(a) - dy * std::sin(a);
  *py = kHeight / 2.0 - (dx * std::sin(a) + dy * std::cos(a));
}

// The outcome of the parse is not reported separately; the caller asserts on the interface it asks
// the result for.
ComPtr<IUnknown> ReadCIM(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  ComPtr<IUnknown> object;
  if (SUCCEEDED(QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid())))
    serializer->FromJSON(BString(ole::FromUtf8(json)).c_str(), object.GetAddressOf());
  return object;
}

// Looks through the layout's own element list, without descending into groups, and takes the first
// element of that name. Null when the layout or its elements cannot be had or no name matches.
ComPtr<ICIMMapFrame> FrameNamed(ICIMLayoutDocument* document, const wchar_t* name) {
  ComPtr<ICIMLayout> layout;
  ComPtr<IArrayOfCIMElement> elements;
  LONG count = 0;
  if (document->get_Layout(layout.GetAddressOf()) != S_OK ||
      layout.As<ICIMElementContainer>()->get_Elements(elements.GetAddressOf()) != S_OK || !elements)
    return nullptr;
  elements->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMElement> element;
    BString elementName;
    elements->get_Item(i, element.GetAddressOf());
    if (element && element->get_Name(elementName.Out()) == S_OK && elementName == name)
      return element.As<ICIMMapFrame>();
  }
  return nullptr;
}

class HostWebMapPrintTest : public ::testing::Test {
 protected:
  // The extra arguments go to the shell as they are, so callers quote any paths in them. Stdout is
  // dropped, and stderr goes to a file that is read once the command has ended.
  PrintRun Print(const fs::path& request, const std::string& more) {
    const fs::path err = folder_ / "print.err";
    const std::string command = "'" + std::string(OVRA_HOST) + "' --module '" + OVRA_MODULE + "' webmap print '" +
                                request.string() + "' --out '" + (folder_ / "filled.json").string() + "' " + more +
                                " >/dev/null 2>'" + err.string() + "'";
    PrintRun run;
    run.status = Shell(command);
    run.err = ReadText(err);
    return run;
  }
  // Answers the path so that a test can create an input file right inside its table of cases.
  fs::path Write(const std::string& name, const std::string& text) {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Single quotes keep blanks and shell characters literal; the path itself must not contain a
  // single quote.
  static std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

  // Has to stay above folder_, which is initialised from it: members are initialised in the order
  // of their declaration.
  ovra::test::TempDir temp_{"host-webmap-print"};
  const fs::path folder_ = temp_.Path();
  const fs::path samples_ = ovra::test::SamplesDir();
};

TEST_F(HostWebMapPrintTest, EuropeIsPrintedIntoTheTemplateAndDrawnAtTheFittedCamera) {
  ASSERT_FALSE(folder_.empty());
  const fs::path png = folder_ / "frame.png";
  const PrintRun run = Print(samples_ / "print-request-europe.json",
                        "--template " + Quoted(samples_ / "print-layout-template.json") + " --frame WEBMAP_MAP_FRAME --png " +
                            Quoted(png) + " --setting AllowBetaFeatures=false");
  ASSERT_EQ(run.status, 0) << run.err;

  // The layout reads back and writes the same text; the chosen frame holds the request's camera.
  const std::string written = ReadText(folder_ / "filled.json");
  ComPtr<ICIMLayoutDocument> layout = ReadCIM(written).As<ICIMLayoutDocument>();
  ASSERT_TRUE(layout);
  BString again;
  ASSERT_EQ(layout.As<ICIMObject>()->ToJSON(again.Out()), S_OK);
  // The command ends the file with a newline that ToJSON does not give, so it is added before
  // comparing.
  EXPECT_EQ(again.ToUtf8() + "\n", written);
  ComPtr<ICIMMapFrame> frame = FrameNamed(layout.get(), L"WEBMAP_MAP_FRAME");
  ASSERT_TRUE(frame);
  ComPtr<ICIMMapViewDefinition> view;
  ComPtr<ICIMCamera> camera;
  ASSERT_EQ(frame->get_View(view.GetAddressOf()), S_OK);
  ASSERT_EQ(view->get_Camera(camera.GetAddressOf()), S_OK);
  double x = 0, y = 0, scale = 0, heading = 0;
  camera->get_X(&x), camera->get_Y(&y), camera->get_Scale(&scale), camera->get_Heading(&heading);
  EXPECT_DOUBLE_EQ(x, kCentreX);
  EXPECT_DOUBLE_EQ(y, kCentreY);
  EXPECT_DOUBLE_EQ(scale, kScale);
  // The camera's heading has the opposite sign of the request's rotation: 30 becomes -30.
  EXPECT_DOUBLE_EQ(heading, -kRotation);
  BString mapUri;
  frame->get_MapURI(mapUri.Out());
  // The frame must have left the template's own map for the one made from the request.
  EXPECT_NE(mapUri.str(), L"CIMPATH=map/template.json");
  EXPECT_NE(written.find("\"Europe\""), std::string::npos);

  // The metadata record beside the layout is well-formed XML holding the title.
  const fs::path metadata = folder_ / "filled.metadata.xml";
  ASSERT_TRUE(fs::is_regular_file(metadata));
  // Exit code 0 means the XML is well-formed, and --nonet forbids network access. Without xmllint
  // at this path the shell answers 127 and the check fails.
  EXPECT_EQ(Shell("/usr/bin/xmllint --noout --nonet " + Quoted(metadata) + " 2>/dev/null"), 0) << ReadText(metadata);
  EXPECT_NE(ReadText(metadata).find("Europe"), std::string::npos);

  // The frame's map: the countries by continent, turned by 30 degrees about the camera's centre.
  const Picture picture = Decode(png);
  // Fatal, because the points below are computed for exactly this size.
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  struct Point {
    const char* where;
    double lon, lat;
    Rgb colour;
  } points[] = {
      {"Germany, Kassel", 9.5, 51.3, kEurope},   {"France, Bourges", 2.4, 47.1, kEurope},
      {"Italy, Perugia", 12.4, 43.1, kEurope},   {"Czechia, Brno", 16.6, 49.2, kEurope},
      {"England, London", -0.1, 51.5, kEurope},  {"North Sea", 3.5, 55.5, kWhite},
      {"English Channel", 0.0, 50.2, kWhite},    {"Adriatic Sea", 14.5, 43.5, kWhite},
  };
  // Land and sea points are mixed, so neither a blank picture nor one filled with a single colour
  // can pass.
  for (const Point& p : points) {
    SCOPED_TRACE(p.where);
    double px = 0, py = 0;
    PixelOf(p.lon, p.lat, kRotation, &px, &py);
    EXPECT_EQ(picture.At(px, py), p.colour) << px << " " << py;
  }
  // Unturned, London would fall on the sea; turned the other way, so would Bourges.
  double px = 0, py = 0;
  PixelOf(-0.1, 51.5, 0, &px, &py);
  EXPECT_EQ(picture.At(px, py), kWhite);
  PixelOf(2.4, 47.1, -kRotation, &px, &py);
  EXPECT_EQ(picture.At(px, py), kWhite);
}

TEST_F(HostWebMapPrintTest, RefusesBadInputWithTheReasonAndWritesNothing) {
  ASSERT_FALSE(folder_.empty());
  const std::string templ = "--template " + Quoted(samples_ / "print-layout-template.json");
  const fs::path request = samples_ / "print-request-europe.json";
  struct Case {
    std::string name;
    fs::path request;
    std::string more;
    // In these cases 1 stands for input that was read and refused or could not be found, and 2 for
    // a wrong command line.
    int status;
    std::string err;  // a part of stderr
  } cases[] = {
      {"missing frame", request, templ + " --frame Nowhere", 1, "no map frame named 'Nowhere'"},
      {"malformed request", Write("bad.json", "{\"mapOptions\": {"), templ, 1, "Invalid JSON at offset"},
      {"request without map options", Write("nooptions.json", "{\"operationalLayers\": []}"), templ, 1,
       "error: Required 'mapOptions' property missing"},
      {"malformed template", request, "--template " + Quoted(Write("t1.json", "{\"type\": \"CIMLayoutDocument\",")), 1,
       "cannot read the layout template"},
      {"template of another kind", request, "--template " + Quoted(samples_ / "countries.msd"), 1,
       "is not a layout document"},
      {"template without frames", request,
       "--template " + Quoted(Write("t2.json", R"({"type": "CIMLayoutDocument", "layout": {"type": "CIMLayout",
          "page": {"type": "CIMPage", "width": 100, "height": 100, "units": 7}, "elements": []}})")),
       1, "has no map frame"},
      {"missing template file", request, "--template " + Quoted(folder_ / "none.json"), 1, "no such file"},
      {"no template", request, "", 2, "needs --template"},
      {"option of another command", request, templ + " --bbox 0,0,1,1", 2, "--bbox applies only to export"},
  };
  // The cases share one folder and nothing is deleted between them, so an output left by one case
  // would also fail the later ones.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for a picture as well, otherwise the absence of frame.png below would prove
    // nothing.
    const PrintRun run = Print(c.request, c.more + " --png " + Quoted(folder_ / "frame.png"));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder_ / "filled.json"));
    EXPECT_FALSE(fs::exists(folder_ / "frame.png"));
  }
}

}  // namespace
