// Renderers, symbols and colours written by the XML object serializer read back equal
// (written again, the same text), picture bytes included; picture data objects and content
// they did not write are refused.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLSerializer.h>
#include <ole/guid.h>
#include <ole/olefont.h>
#include <ole/oleauto.h>

#include "Carto/ClassicRenderers.h"
#include "Carto/ClassicSymbols.h"
#include "Carto/NumberFormat.h"
#include "Carto/RendererParts.h"
#include "Carto/ServerSymbolOutputOptions.h"
#include <Qzbase/ServerEnvironment.h>

namespace {

// Records a failed creation and returns null; the test is not stopped here.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// Returns the serializer's result but fills text with whatever reached the stream even on failure,
// so a caller can check that a refused write left nothing. Text is cleared first and can be reused
// between calls.
HRESULT Write(IUnknown* object, std::string& text) {
  auto stream = Make<IStream>(CLSID_MemoryBlobStream);
  HRESULT hr = Make<IXMLSerializer>(CLSID_XMLSerializer)->WriteObject(stream, BString(L"O"), nullptr, object);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  text.clear();
  char buffer[512];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) text.append(buffer, read);
  return hr;
}

// The counterpart of Write: puts the text in a memory stream, rewinds it, parses it and builds the
// object. A parse error returns before object is touched; after that point object is cleared, so a
// failed build does not leave an earlier object in it.
HRESULT Read(const std::string& text, ComPtr<IUnknown>& object) {
  auto stream = Make<IStream>(CLSID_MemoryBlobStream);
  ULONG written = 0;
  stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  auto reader = Make<IXMLElementReader>(CLSID_XMLElementReader);
  HRESULT hr = reader->ReadFrom(stream);
  if (FAILED(hr)) return hr;
  object = nullptr;
  return Make<IXMLSerializer>(CLSID_XMLSerializer)->ReadObject(reader, nullptr, nullptr, &object);
}

// Sets the colour as RGB whatever its class, so the HSV, CMYK, HLS and gray classes have to
// convert it into their own components. Transparency is 255 unless a test needs another value.
ComPtr<IColor> Color(REFCLSID clsid, LONG rgb, BYTE transparency = 255) {
  auto color = Make<IColor>(clsid);
  color->put_RGB(rgb), color->put_Transparency(transparency);
  return color;
}

// A null colour is allowed and is used by the class breaks below to cover a symbol with an absent
// part.
ComPtr<IUnknown> Line(LONG style, double width, IColor* color) {
  auto line = Make<ISimpleLineSymbol>(carto::CLSID_SimpleLineSymbol);
  line->put_Style(style), line->put_Width(width), line->put_Color(color);
  return line.As<IUnknown>();
}

// The outline may be null, which gives nested symbols both with and without a child object.
ComPtr<IUnknown> Fill(IColor* color, IUnknown* outline) {
  auto fill = Make<ISimpleFillSymbol>(carto::CLSID_SimpleFillSymbol);
  fill->put_Style(3), fill->put_Color(color), fill->put_Outline(outline);
  return fill.As<IUnknown>();
}

// The size of one third and the negative angle test number writing, and the two colours are of
// different classes.
ComPtr<IUnknown> Marker() {
  auto marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  marker->put_Style(4), marker->put_Size(1.0 / 3.0), marker->put_Angle(-45), marker->put_Outline(VARIANT_TRUE);
  marker->put_Color(Color(carto::CLSID_HsvColor, 0x3366CC)), marker->put_OutlineColor(Color(carto::CLSID_GrayColor, 0x808080));
  return marker.As<IUnknown>();
}

// Combines a font object, an offset and a mask that itself holds a fill symbol, so one text symbol
// covers three kinds of nested content. Offset and mask are reached through further interfaces of
// the same symbol.
ComPtr<IUnknown> Text() {
  auto text = Make<ITextSymbol>(carto::CLSID_TextSymbol);
  // The name needs XML escaping. Bold comes from the weight of 700, and of the three flags italic
  // and strikethrough are set while underline is not, so a mix-up between neighbours can show.
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(L"Noto Sans <&>"), {}, 700, 1, TRUE, FALSE, TRUE};
  // CY counts in ten-thousandths, so 95000 is 9.5 points, the same size that is put on the symbol
  // below.
  desc.cySize.int64 = 95000;
  ComPtr<IFontDisp> font;
  EXPECT_EQ(S_OK, OleCreateFontIndirect(&desc, ole::iid_of<IFontDisp>(), font.OutVoid()));
  text->put_Font(font.As<IUnknown>()), text->put_Size(9.5), text->put_HorizontalAlignment(2);
  // Transparency 0 differs from the usual 255, so it gets lost visibly if a zero is treated as not
  // set.
  text->put_Color(Color(carto::CLSID_CmykColor, 0x102030, 0));
  text.As<ITextSymbolOffsets>()->put_XOffset(1.25);
  ComPtr<IMask> mask = text.As<IMask>();
  mask->put_MaskStyle(1), mask->put_MaskSize(2);
  mask->put_MaskSymbol(Fill(Color(carto::CLSID_RgbColor, 0xFFFFFF), nullptr).As<IFillSymbol>());
  return text.As<IUnknown>();
}

// Covers a picture fill that has a source text and size but no picture bytes. The ampersand in the
// source text must be escaped in XML, and the size is passed by pointer through a second
// interface.
ComPtr<IUnknown> PictureFill() {
  auto fill = Make<IPictureFillSymbol>(carto::CLSID_PictureFillSymbol);
  fill->put_SourceText(BString(L"http://host/p.png?a=1&b=2")), fill->put_XScale(2), fill->put_Angle(30);
  fill->put_BackgroundColor(Color(carto::CLSID_HlsColor, 0x00FF00));
  double width = 12.5, height = 7;
  fill.As<IPictureSourceText>()->put_SourceSize(&width, &height);
  return fill.As<IUnknown>();
}

// The rotation expression and the largest size belong to the visual-variable interfaces, so this
// checks that they are written along with the renderer's own properties.
ComPtr<IUnknown> SimpleRenderer() {
  auto renderer = Make<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  renderer->put_Symbol(Marker()), renderer->put_Label(BString(L"Städte")), renderer->put_Description(BString(L"a < b"));
  renderer.As<IRotation3DTarget>()->put_RotationExpressionX(BString(L"[HEADING]"));
  renderer.As<ISizeRangeTarget>()->put_MaxSize(40);
  return renderer.As<IUnknown>();
}

// Nests four levels deep: the renderer holds a list, the list holds values, each value holds a
// fill and each fill has an outline with a colour. The default symbol has no outline.
ComPtr<IUnknown> UniqueValueRenderer() {
  auto renderer = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  auto values = Make<IUniqueValueInfos>(carto::CLSID_UniqueValueInfos);
  for (const wchar_t* name : {L"Africa", L"Europe"}) {
    auto value = Make<IUniqueValueInfo>(carto::CLSID_UniqueValueInfo);
    value->put_Value(BString(name)), value->put_Label(BString(name)), value->put_Heading(BString(L"continent"));
    value->put_Symbol(Fill(Color(carto::CLSID_RgbColor, 0x123456), Line(0, 0.4, Color(carto::CLSID_RgbColor, 0))));
    values->Add(value);
  }
  renderer->put_Fields(BString(L"continent")), renderer->put_UseDefaultSymbol(VARIANT_TRUE);
  renderer->put_DefaultSymbol(Fill(Color(carto::CLSID_GrayColor, 0xC0C0C0), nullptr)), renderer->put_Values(values);
  return renderer.As<IUnknown>();
}

// The two break values are far apart in size, 1e-7 and 12345.678, and each also serves as a line
// width, so both small and large numbers pass through two properties. The label is a non-ASCII
// character.
ComPtr<IUnknown> ClassBreaksRenderer() {
  auto renderer = Make<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  auto breaks = Make<IClassBreakInfos>(carto::CLSID_ClassBreakInfos);
  for (double value : {1e-7, 12345.678}) {
    auto item = Make<IClassBreakInfo>(carto::CLSID_ClassBreakInfo);
    item->put_Break(value), item->put_Symbol(Line(2, value, nullptr)), item->put_Label(BString(L"≤"));
    breaks->Add(item);
  }
  renderer->put_Field(BString(L"POP")), renderer->put_Breaks(breaks), renderer->put_BackgroundSymbol(PictureFill());
  // VARIANT_FALSE is set explicitly here because a false flag must come back as false as well.
  renderer->put_NormalizationType(2), renderer->put_SortClassesAscending(VARIANT_FALSE), renderer->put_BreakKind(3);
  renderer.As<IExcludedFeatures>()->put_ExclusionLabel(BString(L"none"));
  renderer.As<IExcludedFeatures>()->put_ExclusionSymbol(Text());
  return renderer.As<IUnknown>();
}

// A generated class breaks renderer also holds its method's id object and its labels'
// number format.
ComPtr<IUnknown> ClassifiedBreaksRenderer() {
  ComPtr<IUnknown> renderer = ClassBreaksRenderer();
  auto method = Make<IUIDSet>(CLSID_UID);
  // The method is stored as an id object holding the class id of the classification, not as an
  // instance of it.
  method->SetGUID(carto::CLSID_Quantile, 0);
  auto format = Make<INumberFormat>(carto::CLSID_NumericFormat);
  format->put_RoundingOption(1), format->put_RoundingValue(3), format->put_UseSeparator(VARIANT_TRUE);
  renderer.As<IClassBreaksRenderer>()->put_ClassificationMethod(method.As<IUnknown>());
  renderer.As<IClassBreaksRenderer>()->put_NumberFormat(format.As<IUnknown>());
  return renderer;
}

TEST(RendererXML, ReadsBackEqual) {
  // Holds functions rather than objects, so each one is built inside the loop, where a failure
  // during building is reported under its case name.
  const std::pair<const char*, std::function<ComPtr<IUnknown>()>> cases[] = {
      {"simple renderer", SimpleRenderer},
      {"unique value renderer", UniqueValueRenderer},
      {"class breaks renderer", ClassBreaksRenderer},
      {"class breaks renderer with method and number format", ClassifiedBreaksRenderer},
      {"text symbol", Text},
      {"picture fill without picture", PictureFill},
      {"picture marker without picture",
       [] { return Make<IUnknown>(carto::CLSID_PictureMarkerSymbol); }},
      {"default colours", [] { return Make<IUnknown>(carto::CLSID_CmykColor); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    ComPtr<IUnknown> object = make();
    std::string first, second;
    // Write, read and write again: a property that is written but not read back changes the second
    // text. A property that is never written would go unnoticed, which is why values are checked
    // separately further down.
    ASSERT_EQ(S_OK, Write(object.get(), first));
    ComPtr<IUnknown> back;
    ASSERT_EQ(S_OK, Read(first, back)) << first;
    ASSERT_TRUE(back);
    ASSERT_EQ(S_OK, Write(back.get(), second));
    EXPECT_EQ(first, second);
  }
  // The values themselves come back, not only the same text.
  ComPtr<IUnknown> back;
  std::string text;
  ASSERT_EQ(S_OK, Write(Text().get(), text));
  ASSERT_EQ(S_OK, Read(text, back));
  ComPtr<IUnknown> held;
  // The symbol hands out the font as a plain IUnknown; IFont is then requested because its getters
  // return the values directly.
  back.As<ITextSymbol>()->get_Font(&held);
  ComPtr<IFont> font = held.As<IFont>();
  ASSERT_TRUE(font);
  BString name;
  CY size{};
  BOOL bold = FALSE, strike = FALSE;
  font->get_Name(name.Out()), font->get_Size(&size), font->get_Bold(&bold), font->get_Strikethrough(&strike);
  EXPECT_EQ(L"Noto Sans <&>", name.str());
  EXPECT_EQ(95000, size.int64);
  EXPECT_TRUE(bold && strike);
  ComPtr<IColor> color;
  back.As<ITextSymbol>()->get_Color(&color);
  // The colour must come back as CMYK, not merely as some colour with the same RGB value.
  ASSERT_TRUE(color.As<ICmykColor>());
  LONG rgb = 0;
  // Starts at 1 so that the expected 0 proves the getter wrote it.
  BYTE transparency = 1;
  color->get_RGB(&rgb), color->get_Transparency(&transparency);
  EXPECT_EQ(0x102030, rgb);
  EXPECT_EQ(0, transparency);

  // A classification's method and number format come back with their values.
  ASSERT_EQ(S_OK, Write(ClassifiedBreaksRenderer().get(), text));
  ASSERT_EQ(S_OK, Read(text, back));
  ComPtr<IUnknown> method, format;
  back.As<IClassBreaksRenderer>()->get_ClassificationMethod(&method);
  back.As<IClassBreaksRenderer>()->get_NumberFormat(&format);
  ASSERT_TRUE(method.As<IUID>() && format.As<INumberFormat>());
  VARIANT value;
  // The VARIANT must be initialised before the call and cleared after it, since it comes back
  // owning a string.
  VariantInit(&value);
  ASSERT_EQ(S_OK, method.As<IUID>()->get_Value(&value));
  GUID guid{};
  ASSERT_EQ(VT_BSTR, value.vt);
  // The id is compared as a parsed GUID, so the letter case of the string does not matter.
  EXPECT_EQ(S_OK, CLSIDFromString(value.bstrVal, &guid));
  EXPECT_EQ(carto::CLSID_Quantile, guid);
  VariantClear(&value);
  LONG option = 0, digits = 0;
  VARIANT_BOOL separator = VARIANT_FALSE;
  format.As<INumberFormat>()->get_RoundingOption(&option), format.As<INumberFormat>()->get_RoundingValue(&digits);
  format.As<INumberFormat>()->get_UseSeparator(&separator);
  EXPECT_EQ(1, option);
  EXPECT_EQ(3, digits);
  EXPECT_EQ(VARIANT_TRUE, separator);
}

TEST(RendererXML, RefusesPictureDataAndForeignContent) {
  // Picture symbols carry their picture bytes as base64; a picture data object is refused.
  auto marker = Make<IPictureSourceText>(carto::CLSID_PictureMarkerSymbol);
  // Four elements with lower bound 0.
  SAFEARRAYBOUND bound{4, 0};
  SAFEARRAY* four = SafeArrayCreate(VT_UI1, 1, &bound);
  std::memcpy(four->pvData, "abcd", 4);
  ASSERT_EQ(S_OK, marker->put_PictureBytes(four));
  auto renderer = Make<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  renderer->put_Symbol(marker.As<IUnknown>());
  std::string text;
  ASSERT_EQ(S_OK, Write(renderer.As<IUnknown>().get(), text));
  // Base64 turns three bytes into four characters: abc becomes YWJj, and the single d left over
  // becomes ZA with two padding signs.
  EXPECT_NE(std::string::npos, text.find("<PictureBytes>YWJjZA==</PictureBytes>")) << text;
  ComPtr<IUnknown> again;
  ASSERT_EQ(S_OK, Read(text, again));
  std::string twice;
  ASSERT_EQ(S_OK, Write(again.get(), twice));
  EXPECT_EQ(text, twice);
  // The renderer serves as an arbitrary object that is no picture. It also holds this marker, so
  // the two now refer to each other until the null set below undoes it.
  marker.As<IPictureMarkerSymbol>()->put_PictureData(renderer.As<IUnknown>());
  std::string refused;
  EXPECT_EQ(E_INVALIDARG, Write(renderer.As<IUnknown>().get(), refused));
  // The marker is nested in the renderer, yet the refusal must leave no text at all, not even the
  // renderer's opening tag.
  EXPECT_TRUE(refused.empty());
  marker.As<IPictureMarkerSymbol>()->put_PictureData(nullptr);

  // Opening tag of a root element named O, with the class to create in its clsid attribute.
  auto open = [](REFCLSID clsid) { return "<O clsid=\"" + ole::GuidToStringA(clsid) + "\">"; };
  // Where a tag is nested, replace(1, 1, "Object") swaps the O after the angle bracket, turning
  // the root tag into an Object tag. The range cases sit beyond the type of the property: 256 does
  // not fit a BYTE transparency, and 40000 is above 32767, the limit of the SHORT font weight.
  // Lists and properties refuse a registered class of the wrong kind, such as a unique value in a
  // list of class breaks. An id object carries its GUID as direct text, so empty content is
  // refused too.
  const std::pair<std::string, HRESULT> cases[] = {
      {open(carto::CLSID_RgbColor) + "<Red>7</Red><Transparency>0</Transparency></O>", S_OK},
      {open(carto::CLSID_RgbColor) + "<Transparency>256</Transparency></O>", E_INVALIDARG},
      {open(carto::CLSID_RgbColor) + "<Cyan>1</Cyan></O>", E_INVALIDARG},
      {open(carto::CLSID_GrayColor) + "<Level>x</Level></O>", E_INVALIDARG},
      {open(carto::CLSID_TextSymbol) + "<Font><Name>A</Name><Colour/></Font></O>", E_INVALIDARG},
      {open(carto::CLSID_TextSymbol) + "<Font><Weight>40000</Weight></Font></O>", E_INVALIDARG},
      {open(carto::CLSID_PictureFillSymbol) + "<SourceWidth>wide</SourceWidth></O>", E_INVALIDARG},
      {open(carto::CLSID_PictureMarkerSymbol) + "<PictureBytes>not base64!</PictureBytes></O>", E_INVALIDARG},
      {open(carto::CLSID_PictureMarkerSymbol) + "<PictureContent>YWJjZA==</PictureContent></O>", E_INVALIDARG},
      {open(carto::CLSID_SimpleRenderer) + "<Symbol>" + open(carto::CLSID_RgbColor).replace(1, 1, "Object") +
           "</Object></Symbol><RotationMode>2</RotationMode></O>",
       S_OK},
      {open(carto::CLSID_UniqueValueInfos) + "<Value>x</Value></O>", E_INVALIDARG},
      {open(carto::CLSID_ClassBreakInfos) + open(carto::CLSID_UniqueValueInfo).replace(1, 1, "Object") +
           "</Object></O>",
       E_INVALIDARG},
      {open(carto::CLSID_ClassBreaksRenderer) + "<Breaks>" + open(carto::CLSID_LabelClasses).replace(1, 1, "Object") +
           "</Object></Breaks></O>",
       E_INVALIDARG},
      // A method id that is no GUID, and a number format holding what it does not have.
      {open(CLSID_UID) + "{04468737-590D-46E8-A3B8-ABB356E2BC6D}</O>", S_OK},
      {open(CLSID_UID) + "equal interval</O>", E_INVALIDARG},
      {open(CLSID_UID) + "</O>", E_INVALIDARG},
      {open(carto::CLSID_NumericFormat) + "<RoundingValue>2</RoundingValue></O>", S_OK},
      {open(carto::CLSID_NumericFormat) + "<Currency>EUR</Currency></O>", E_INVALIDARG},
      {open(carto::CLSID_NumericFormat) + "<RoundingValue>two</RoundingValue></O>", E_INVALIDARG},
  };
  for (const auto& [content, expected] : cases) {
    ComPtr<IUnknown> read;
    EXPECT_EQ(expected, Read(content, read)) << content;
    // Each case starts with a null pointer, so an object appearing after an error would be a
    // partly read one.
    EXPECT_EQ(expected == S_OK, static_cast<bool>(read)) << content;
  }
}

}  // namespace
