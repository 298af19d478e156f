/*
 * Loads pictures through the classic symbols and checks that what is set on symbols and text
 * backgrounds reads back. The loading cases build a BMP header in memory, write it to a temporary
 * file and hand that path to a new picture marker, whose picture property then shows the outcome.
 * Refusals are checked together with the state they leave behind: a refused load leaves no
 * picture, and a refused source size leaves the earlier one in force.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <Carto/ClassicSymbols.h>
#include <Carto/PictureLoader.h>
#include <Carto/TextBackgrounds.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

#include "TestSupport.h"

namespace {

// A w x h BMP header with 24-bit rows (the pixels are not read).
std::string Bitmap(int32_t w, int32_t h) {
  // 54 bytes is the 14-byte file header plus the 40-byte info header, so the info size goes at
  // offset 14, the width at 18 and the height at 22.
  std::string b(54, '\0');
  b[0] = 'B', b[1] = 'M';
  uint32_t info = 40;
  std::memcpy(&b[14], &info, 4);
  std::memcpy(&b[18], &w, 4);
  std::memcpy(&b[22], &h, 4);
  return b;
}

// Returns only the result of the load itself; a failure to create the marker is recorded as a test
// failure here. The caller owns the marker and can look at its picture after the call, when the
// temporary directory object is already gone.
HRESULT Load(LONG type, const std::string& bytes, IPictureMarkerSymbol** marker) {
  ovra::test::TempDir dir;
  std::ofstream(dir / "p.bin", std::ios::binary) << bytes;
  EXPECT_EQ(S_OK, QzCreateInstance(carto::CLSID_PictureMarkerSymbol, nullptr, CLSCTX_ALL, IID_IPictureMarkerSymbol,
                                   reinterpret_cast<void**>(marker)));
  ComPtr<IPictureFromFile> loader;
  (*marker)->QueryInterface(IID_IPictureFromFile, loader.OutVoid());
  return loader->LoadPictureFromFile(type, BString((dir / "p.bin").wstring()));
}

}  // namespace

TEST(ClassicPictures, LoadOnlyPicturesOfTheirKind) {
  // A negative BMP height means rows stored top down, so Bitmap(4, -3) must load and report a
  // height of 3. The refused cases are a BMP offered as EMF, a zero width, a width of 40000, a
  // header cut off after two bytes and an unknown type code, the one case that gives E_INVALIDARG.
  struct Case {
    LONG type;
    std::string bytes;
    HRESULT hr;
  } cases[] = {{cartoPictureBMP, Bitmap(4, -3), S_OK},  {cartoPictureEMF, Bitmap(4, 3), E_FAIL},
               {cartoPictureBMP, Bitmap(0, 3), E_FAIL}, {cartoPictureBMP, Bitmap(40000, 3), E_FAIL},
               {cartoPictureBMP, "BM", E_FAIL},         {7, Bitmap(4, 3), E_INVALIDARG}};
  for (const Case& c : cases) {
    ComPtr<IPictureMarkerSymbol> marker;
    EXPECT_EQ(c.hr, Load(c.type, c.bytes, &marker)) << c.bytes.size();
    ComPtr<IUnknown> picture;
    marker->get_Picture(&picture);
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(picture));
    // After a refused load there is no picture to query, so the size is checked for the accepted
    // case alone.
    if (auto p = picture.As<IPicture>()) {
      LONG w = 0, h = 0;
      p->get_Width(&w);
      p->get_Height(&h);
      EXPECT_EQ(4, w);
      EXPECT_EQ(3, h);
    }
  }
  ComPtr<IPictureLoader> loader;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_PictureLoader, nullptr, CLSCTX_ALL, IID_IPictureLoader, loader.OutVoid()));
  ComPtr<IPicture> none;
  EXPECT_EQ(E_FAIL, loader->LoadPicture(BString(L"/nonexistent/p.bmp"), &none));
  EXPECT_FALSE(none);
}

TEST(ClassicPictures, SourceTextSizeAndBytes) {
  ComPtr<IPictureSourceText> source;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_PictureFillSymbol, nullptr, CLSCTX_ALL, IID_IPictureSourceText, source.OutVoid()));
  double w = 24, h = 12;
  EXPECT_EQ(S_OK, source->put_SourceSize(&w, &h));
  // A NaN width is refused as a whole, so the read below must still give the 24 stored before.
  w = std::nan("");
  EXPECT_EQ(E_INVALIDARG, source->put_SourceSize(&w, &h));
  source->get_SourceSize(&w, &h);
  EXPECT_EQ(24.0, w);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
  EXPECT_EQ(S_OK, source->put_PictureBytes(bytes));
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(S_OK, source->get_PictureBytes(&copy));
  EXPECT_EQ(3u, copy->rgsabound[0].cElements);
  SafeArrayDestroy(copy);
  SAFEARRAY* texts = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // A vector of strings is refused because picture bytes must be VT_UI1 elements.
  EXPECT_EQ(E_INVALIDARG, source->put_PictureBytes(texts));
  SafeArrayDestroy(texts);
}

TEST(ClassicPictures, BackgroundsKeepTheirMargins) {
  for (const CLSID& clsid : {carto::CLSID_StyledBackground, carto::CLSID_SimpleBackground}) {
    ComPtr<ITextMargins> margins;
    ASSERT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITextMargins, margins.OutVoid()));
    margins->PutMargins(1, 2, 3, 4);
    double l, r, t, b;
    margins->QueryMargins(&l, &r, &t, &b);
    // Four different values, so two margins swapped between the setter and the getter would show.
    EXPECT_EQ((std::vector<double>{1, 2, 3, 4}), (std::vector<double>{l, r, t, b}));
    ComPtr<ITextBackground> background;
    EXPECT_EQ(S_OK, margins->QueryInterface(IID_ITextBackground, background.OutVoid()));
  }
}
