/*
 * Checks how pictures named by a data URL or a path are loaded into picture fill symbols, written
 * as metafiles and scaled or recoloured by the direct fill conversion. Cases that could need a
 * temporary file run with TMPDIR pointing to an empty folder, which must be empty again after the
 * call. Sources that fail must leave neither a picture nor a result object behind.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <Carto/PictureLoader.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ClassRegistry.h>

#include "DrawingTestSupport.h"
#include "EMFRecords.h"
#include "TestSupport.h"
#include "drawing/PictureFillConversion.h"
#include "drawing/PictureSource.h"

namespace fs = std::filesystem;

namespace {

const std::string kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// Points TMPDIR to a folder of its own for as long as it lives. The variable belongs to the whole
// process, so two such objects must end in the reverse order of their creation.
class TempFolder {
 public:
  // Members are initialised in the order of their declaration, so dir_ is created under the old
  // TMPDIR and old_ is read before the variable is overwritten.
  TempFolder() : old_(getenv("TMPDIR") ? getenv("TMPDIR") : "") { setenv("TMPDIR", dir_.Path().c_str(), 1); }
  // The variable is restored here before the members go, so it does not name a removed folder. A
  // TMPDIR that was unset or empty ends up unset.
  ~TempFolder() { old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1); }
  bool Empty() const { return fs::is_empty(dir_.Path()); }

 private:
  ovra::test::TempDir dir_;
  std::string old_;
};

ComPtr<IPictureFillSymbol> NewFill() {
  ComPtr<IPictureFillSymbol> fill;
  EXPECT_EQ(S_OK, QzCreateInstance(carto::CLSID_PictureFillSymbol, nullptr, CLSCTX_ALL, IID_IPictureFillSymbol, fill.OutVoid()));
  return fill;
}

// -1 stands for a fill without a picture, which is what the failing sources are expected to leave.
SHORT PictureType(IPictureFillSymbol* fill) {
  ComPtr<IUnknown> picture;
  fill->get_Picture(&picture);
  SHORT type = -1;
  if (auto p = picture.As<IPicture>()) p->get_Type(&type);
  return type;
}

}  // namespace

// The media type decides the kind of picture: the same bytes load as a bitmap under image/png and
// as an enhanced metafile under image/x-ovra-krgf. The failures cover text that is not base64, an
// https address and missing files.
TEST(PictureSource, LoadsBitmapsAndMetafilesAndLeavesNoFile) {
  struct Case {
    std::string source;
    HRESULT hr;
    SHORT type;
  } cases[] = {
      {"data:image/png;base64," + kPngBase64, S_OK, PICTYPE_BITMAP},
      {"data:image/x-ovra-krgf;base64," + kPngBase64, S_OK, PICTYPE_ENHMETAFILE},
      {"x-ovra-krgf", E_FAIL, -1},  // at position 0: no marker, and no such file
      {"https://example.com/a.png", E_FAIL, -1},
      {"data:image/png;base64,@@@", E_FAIL, -1},
      {"data:image/png;base64,aGVsbG8=", E_FAIL, -1},  // bytes that are no picture
      {"/nonexistent/picture.png", E_FAIL, -1},
      {"", E_FAIL, -1},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    auto fill = NewFill();
    ComPtr<IKRGImage> image;
    EXPECT_EQ(c.hr, ovra::LoadPictureFromURL(String(ole::FromUtf8(c.source)), fill, &image)) << c.source;
    EXPECT_EQ(c.type, PictureType(fill)) << c.source;
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(image)) << c.source;
    // Checked while the guard still lives, since its destructor takes the folder away.
    EXPECT_TRUE(temp.Empty()) << c.source;
  }
}

TEST(PictureSource, MetafileHoldsThePictureAtItsSize) {
  ComPtr<IKRGImage> image;
  std::string bytes;
  ASSERT_TRUE(QzBase64Decode(kPngBase64, &bytes));
  ASSERT_EQ(S_OK, KRG::CreateImage(bytes, 96, &image));
  ovra::test::TempDir dir;
  fs::path file = dir / "p.emf";
  ASSERT_EQ(S_OK, ovra::RenderImageToFile(image, String(file.wstring())));
  std::ifstream in(file, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string emf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<ovra::test::EMFRecord> records;
  std::string why;
  ASSERT_TRUE(ovra::test::ReadEMF(emf, &records, &why)) << why;
  const auto& header = records.front().As<U_EMRHEADER>();
  // The bounds include both edges, so a picture one pixel wide has right equal to left, and the
  // difference needs the 1 added.
  EXPECT_EQ(1, header.rclBounds.right - header.rclBounds.left + 1);
  bool picture = false;
  // Either record type counts, because a bitmap can be stored with or without alpha blending.
  for (const auto& r : records) picture |= r.type == U_EMR_STRETCHDIBITS || r.type == U_EMR_ALPHABLEND;
  EXPECT_TRUE(picture);
  EXPECT_TRUE(FAILED(ovra::RenderImageToFile(image, String(L"/nonexistent/dir/p.emf"))));
}

// A height of 0.75 pt is one pixel at 96 dpi and gives a Y scale of 1; 1.5 pt gives 2. The X scale
// is the Y scale times scaleX, so 0.75 pt with 1.5 gives 1.5, and a scaleX of 0 counts as 1. The
// negative rotation of -30 and the negative offset of -2 come back as 0.
TEST(PictureSource, DirectPictureFillScales) {
  struct Case {
    double height, scaleX, rotation, x, y;
    double xScale, yScale, angle, xOffset, yOffset;
  } cases[] = {
      {0.75, 1.5, 30, 2, 3, 1.5, 1.0, 30, 2, 3},
      {0.75, 0, -30, -2, 3, 1.0, 1.0, 0, 0, 3},
      {1.5, 1, 0, 0, 0, 2.0, 2.0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    auto polygon = drawing_test::FromJSON(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMPictureFill","enable":true,
      "uRL":"data:image/png;base64,)" + kPngBase64 + R"(","height":)" + std::to_string(c.height) + R"(,"scaleX":)" +
                                          std::to_string(c.scaleX) + R"(,"rotation":)" + std::to_string(c.rotation) +
                                          R"(,"offsetX":)" + std::to_string(c.x) + R"(,"offsetY":)" + std::to_string(c.y) + "}]}");
    ComPtr<IPictureFillSymbol> fill;
    ASSERT_EQ(S_OK, ovra::ConvertCIMPictureFillToClassic(nullptr, drawing_test::Layer(polygon, 0).As<ICIMFill>(), nullptr,
                                                         nullptr, false, String(), String(), &fill));
    double xs = 0, ys = 0, angle = 0, x = -1, y = -1;
    fill->get_XScale(&xs);
    fill->get_YScale(&ys);
    fill->get_Angle(&angle);
    fill->get_XOffset(&x);
    fill->get_YOffset(&y);
    EXPECT_DOUBLE_EQ(c.xScale, xs);
    EXPECT_DOUBLE_EQ(c.yScale, ys);
    EXPECT_EQ(c.angle, angle);
    EXPECT_EQ(c.xOffset, x);
    EXPECT_EQ(c.yOffset, y);
    EXPECT_EQ(PICTYPE_BITMAP, PictureType(fill));
    EXPECT_TRUE(temp.Empty());
  }
  auto broken = drawing_test::FromJSON(
      R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMPictureFill","enable":true,"uRL":"http://x/y.png"}]})");
  ComPtr<IPictureFillSymbol> fill;
  // A source that cannot be loaded fails the whole conversion, and no half-filled symbol is
  // returned.
  EXPECT_EQ(E_FAIL, ovra::ConvertCIMPictureFillToClassic(nullptr, drawing_test::Layer(broken, 0).As<ICIMFill>(), nullptr,
                                                         nullptr, false, String(), String(), &fill));
  EXPECT_FALSE(fill);
}

// One pair sets the background to the new colour and the foreground to the old one. With two pairs
// the first pair's new colour goes to the fill colour, and the second pair supplies background and
// foreground. No pair, or three of them, sets none of the colours.
TEST(PictureSource, DirectPictureFillColourSubstitutions) {
  // Pairs of (old, new) colours: A -> B, C -> D, E -> F.
  const std::string pair[] = {
      R"({"type":"CIMColorSubstitution","oldColor":{"type":"CIMRGBColor","values":[10,0,0,100]},
          "newColor":{"type":"CIMRGBColor","values":[20,0,0,100]}})",
      R"({"type":"CIMColorSubstitution","oldColor":{"type":"CIMRGBColor","values":[30,0,0,100]},
          "newColor":{"type":"CIMRGBColor","values":[40,0,0,100]}})",
      R"({"type":"CIMColorSubstitution","oldColor":{"type":"CIMRGBColor","values":[50,0,0,100]},
          "newColor":{"type":"CIMRGBColor","values":[60,0,0,100]}})",
  };
  // A colour value uses the low 24 bits, so -1 cannot be a real colour and can mark a missing one.
  const LONG kNone = -1;
  struct Case {
    int pairs;
    LONG color, second, third;
  } cases[] = {
      {0, kNone, kNone, kNone},
      {1, kNone, 20, 10},  // second B, third A
      {2, 20, 40, 30},     // colour B, second D, third C
      {3, kNone, kNone, kNone},
  };
  // The colours differ in red alone, which is the low byte, so [20,0,0] reads simply as 20.
  auto rgb = [](IColor* c) {
    LONG v = kNone;
    if (c) c->get_RGB(&v);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    std::string list;
    for (int i = 0; i < c.pairs; ++i) list += (i ? "," : "") + pair[i];
    auto polygon = drawing_test::FromJSON(R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMPictureFill","enable":true,
      "uRL":"data:image/png;base64,)" + kPngBase64 + R"(","height":12,"colorSubstitutions":[)" + list + "]}]}");
    ComPtr<IPictureFillSymbol> fill;
    ASSERT_EQ(S_OK, ovra::ConvertCIMPictureFillToClassic(nullptr, drawing_test::Layer(polygon, 0).As<ICIMFill>(), nullptr,
                                                         nullptr, false, String(), String(), &fill));
    ComPtr<IColor> color, second, third;
    fill->get_Color(&color);
    fill->get_BackgroundColor(&second);
    fill->get_ForegroundColor(&third);
    EXPECT_EQ(c.color, rgb(color));
    EXPECT_EQ(c.second, rgb(second));
    EXPECT_EQ(c.third, rgb(third));
  }
}
