/*
 * Creates fonts from a FONTDESC and checks the properties read back through IFont, the
 * independence of bold and weight from the description once changed, cloning, and the error codes
 * for unusable descriptions.
 */
#include <gtest/gtest.h>

#include <ole/comptr.h>
#include <ole/olefont.h>

TEST(OleFont, MadeFromItsDescription) {
  wchar_t name[] = L"DejaVu Sans";
  FONTDESC desc{sizeof(FONTDESC), name, {}, 700, 1, TRUE, FALSE, TRUE};
  desc.cySize.int64 = 95000;  // 9.5 pt
  ComPtr<IFont> font;
  ASSERT_EQ(S_OK, OleCreateFontIndirect(&desc, IID_IFont, font.OutVoid()));
  // Each variable starts at the opposite of the expected value, so a getter that writes nothing is
  // noticed.
  BOOL bold = FALSE, italic = FALSE, underline = TRUE, strike = FALSE;
  font->get_Bold(&bold);
  font->get_Italic(&italic);
  font->get_Underline(&underline);
  font->get_Strikethrough(&strike);
  EXPECT_TRUE(bold && italic && strike);
  EXPECT_FALSE(underline);
  font->put_Bold(FALSE);
  SHORT weight = 0;
  font->get_Weight(&weight);
  // Turning bold off brings the weight down from 700 to the normal 400.
  EXPECT_EQ(400, weight);
  ComPtr<IFontDisp> disp;
  EXPECT_EQ(S_OK, font->QueryInterface(IID_IFontDisp, disp.OutVoid()));
  ComPtr<IFont> copy;
  ASSERT_EQ(S_OK, font->Clone(&copy));
  BSTR copied = nullptr;
  // The name comes back as a string of the caller's own, freed below.
  copy->get_Name(&copied);
  EXPECT_STREQ(L"DejaVu Sans", copied);
  SysFreeString(copied);
}

TEST(OleFont, RefusesBadDescriptions) {
  FONTDESC desc{sizeof(FONTDESC), nullptr, {}, 400, 0, FALSE, FALSE, FALSE};
  // A non-null marker, so that the null found later must have been written by the failing call.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_POINTER, OleCreateFontIndirect(nullptr, IID_IFont, &out));
  desc.cbSizeofstruct = 3;
  EXPECT_EQ(E_INVALIDARG, OleCreateFontIndirect(&desc, IID_IFont, &out));
  EXPECT_EQ(nullptr, out);
  desc.cbSizeofstruct = sizeof(FONTDESC);
  desc.cySize.int64 = -1;
  EXPECT_EQ(E_INVALIDARG, OleCreateFontIndirect(&desc, IID_IFont, &out));
  // A zero height is accepted, so only the unsupported interface can fail here.
  desc.cySize.int64 = 0;
  EXPECT_EQ(E_NOINTERFACE, OleCreateFontIndirect(&desc, IID_IErrorInfo, &out));
}
