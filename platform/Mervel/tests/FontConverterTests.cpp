// The font converter: OLE fonts matched to installed faces by fontconfig.
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/FontConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

// Builds a real OLE font through the system call, so that the converter sees what a caller would
// hand it. The weight in the description stays 0, and bold is set afterwards through the font
// itself.
ComPtr<IFont> Font(const wchar_t* name, bool bold, bool italic, bool underline) {
  FONTDESC description{};
  description.cbSizeofstruct = 40;
  // lpstrName takes a writable pointer, hence the local copy of the name, which has to outlive the
  // creation call below.
  std::wstring face = name;
  description.lpstrName = face.data();
  // A CY counts ten-thousandths, so 100000 asks for 10 points.
  description.cySize.int64 = 100000;
  description.fItalic = italic;
  description.fUnderline = underline;
  ComPtr<IFont> font;
  EXPECT_EQ(S_OK, OleCreateFontIndirect(&description, IID_IFont, font.OutVoid()));
  if (font) font->put_Bold(bold);
  return font;
}

TEST(FontConverter, MatchesFamilyWeightAndSlant) {
  ComPtr<IFontConverter> converter;
  ASSERT_EQ(S_OK, QzCreateInstance(Kesh::CLSID_FontConverter, nullptr, CLSCTX_ALL, IID_IFontConverter,
                                   converter.OutVoid()));
  struct Case {
    const wchar_t* name;
    bool bold, italic, underline;
    LONG code;
    const wchar_t* styleHas;
  } cases[] = {
      {L"DejaVu Sans", false, false, false, 0, L""},
      {L"DejaVu Sans", true, false, true, 1, L"Bold"},
      {L"DejaVu Sans", false, true, false, 4, L"Oblique"},
      {L"DejaVu Sans", true, true, false, 5, L"Bold"},
  };
  for (const auto& c : cases) {
    BString family, style;
    LONG code = -1;
    // The start values differ from what the rows expect (code -1, strikethrough set), so an output
    // left unwritten shows up as a failure.
    VARIANT_BOOL underline = VARIANT_FALSE, strike = VARIANT_TRUE;
    ASSERT_EQ(S_OK, converter->ConvertFont(Font(c.name, c.bold, c.italic, c.underline).get(), family.Out(), style.Out(),
                                           &code, &underline, &strike));
    EXPECT_EQ(L"DejaVu Sans", family.str());
    // Bold adds 1 and a slant adds 4, so bold italic gives 5. Underline leaves the code alone and
    // comes back in its own flag.
    EXPECT_EQ(c.code, code) << ole::ToUtf8(style.str());
    // An empty styleHas is found at position 0 in any string, so the plain row accepts whatever
    // style name the face has.
    EXPECT_NE(std::wstring::npos, style.str().find(c.styleHas)) << ole::ToUtf8(style.str());
    EXPECT_EQ(c.underline ? VARIANT_TRUE : VARIANT_FALSE, underline);
    EXPECT_EQ(VARIANT_FALSE, strike);
  }
  // A family fontconfig does not know still gives an installed face; no font, no name: refused.
  BString family, style;
  LONG code = 0;
  VARIANT_BOOL underline, strike;
  EXPECT_EQ(S_OK, converter->ConvertFont(Font(L"No Such Face", false, false, false).get(), family.Out(), style.Out(),
                                         &code, &underline, &strike));
  EXPECT_FALSE(family.IsEmpty());
  EXPECT_EQ(E_POINTER, converter->ConvertFont(nullptr, family.Out(), style.Out(), &code, &underline, &strike));
  EXPECT_EQ(E_INVALIDARG, converter->ConvertFont(Font(L"", false, false, false).get(), family.Out(), style.Out(), &code,
                                                 &underline, &strike));
}

}  // namespace
