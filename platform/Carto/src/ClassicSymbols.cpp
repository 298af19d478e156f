/*
 * Holds the classic marker, line, fill and text symbols and carries them to and from XML. Plain
 * properties go through the macros' property lists; pictures and fonts need hooks of their own,
 * which the serialization macros take as a write and a read function. A read hook answers S_FALSE
 * for an element it does not know. The two picture symbols share a base that loads a picture from
 * a file or from base64 text and stores it through SetPicture. That base also owns the raw picture
 * bytes until they are replaced or the symbol is destroyed.
 */
#include "Carto/ClassicSymbols.h"

#include <cmath>
#include <cstring>
#include <string>

#include <Qzbase/Base64.h>

#include <ole/errorinfo.h>
#include <ole/olefont.h>

#include "Carto/PictureLoader.h"
#include "CartoRegistration.h"
#include "XMLProperties.h"

namespace {

// A one-dimensional byte array as base64 text.
carto::BstrSlot Encoded(SAFEARRAY* bytes) {
  // The byte count is the upper bound plus one, so the array must start at index 0. Three bytes
  // have the upper bound 2; an empty array has -1 and gives an empty text.
  LONG upper = -1;
  SafeArrayGetUBound(bytes, 1, &upper);
  const std::string_view view(static_cast<const char*>(bytes->pvData), static_cast<size_t>(upper + 1));
  return carto::BstrSlot{ole::FromUtf8(QzBase64Encode(view))};
}

// A holder that also answers the interface its own one derives from.
template <class I, class Base, class... More>
class DerivedHolder : public QzObject<I, More...> {
 protected:
  // The base interface is not in the list QzObject is given, so it needs an answer of its own. The
  // reference is added by hand because a plain cast does not count one.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<Base>()) return QzObject<I, More...>::QueryOther(iid, out);
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
};

// The source text, source size and picture bytes of a picture symbol, and its picture
// loaded from a file; `Picture_` is the holder's picture slot.
template <class I, class Base>
class PictureHolder : public QzObject<I, IPictureSourceText, IPictureFromFile, IXMLSerialize> {
 public:
  HRESULT put_SourceText(BSTR text) override { return source_.Put(text); }
  HRESULT get_SourceText(BSTR* text) override { return source_.Get(text); }
  HRESULT put_SourceSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    // Both numbers are checked before either is stored, so a refused call leaves the old size
    // whole.
    if (!std::isfinite(*width) || !std::isfinite(*height)) return E_INVALIDARG;
    width_ = *width;
    height_ = *height;
    return S_OK;
  }
  HRESULT get_SourceSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  // Takes ownership on success: the symbol destroys the array later and the caller must not. After
  // E_INVALIDARG the array still belongs to the caller. Null drops the bytes held so far.
  HRESULT put_PictureBytes(SAFEARRAY* bytes) override {
    if (bytes) {
      VARTYPE type = VT_EMPTY;
      if (FAILED(SafeArrayGetVartype(bytes, &type)) || type != VT_UI1 || SafeArrayGetDim(bytes) != 1) return E_INVALIDARG;
    }
    if (bytes_) SafeArrayDestroy(bytes_);
    bytes_ = bytes;
    return S_OK;
  }
  HRESULT get_PictureBytes(SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = nullptr;
    // Hands out a copy the caller has to destroy, so the held array stays private. Having no bytes
    // is a success with a null result.
    return bytes_ ? SafeArrayCopy(bytes_, bytes) : S_OK;
  }
  // The picture slot is touched in the last step alone, so a wrong type, an unreadable file or a
  // failed conversion leaves the previous picture in place.
  HRESULT LoadPictureFromFile(LONG type, BSTR file) override {
    if (type != cartoPictureEMF && type != cartoPictureBMP) {
      return ole::PostErrorInfo(ole::iid_of<IPictureFromFile>(), L"LoadPictureFromFile", L"Unknown picture type.", E_INVALIDARG);
    }
    std::string content;
    HRESULT hr = carto::ReadPictureFile(file, &content);
    if (FAILED(hr)) return hr;
    ComPtr<IPicture> picture;
    hr = carto::MakePicture(content, type == cartoPictureBMP ? PICTYPE_BITMAP : PICTYPE_ENHMETAFILE, file, picture.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> disp;
    // The slot is given the IPictureDisp form of the picture, as ReadPicture also does.
    hr = picture->QueryInterface(ole::iid_of<IPictureDisp>(), disp.OutVoid());
    if (FAILED(hr)) return hr;
    return SetPicture(disp.get());
  }

 protected:
  ~PictureHolder() override {
    if (bytes_) SafeArrayDestroy(bytes_);
  }
  // Lets this base store a picture through the setter that the property macros generate in the
  // derived symbol; loading from a file and reading XML both end here.
  virtual HRESULT SetPicture(IUnknown* picture) = 0;
  // The picture (its file bytes, BMP or EMF) and the source bytes travel as base64 text in
  // elements of their own, as do the source size; a picture data object is not carried.
  HRESULT WritePicture(std::wstring& out) {
    ComPtr<IUnknown> picture, data;
    this->get_Picture(&picture), this->get_PictureData(&data);
    // Refuses outright, since leaving the data out would write a symbol that reads back
    // incomplete.
    if (data) return carto::xml::Refuse(L"A picture symbol holding picture data is not written as XML.");
    HRESULT hr = carto::xml::Write(out, L"SourceWidth", carto::DoubleSlot{width_});
    if (SUCCEEDED(hr)) hr = carto::xml::Write(out, L"SourceHeight", carto::DoubleSlot{height_});
    if (SUCCEEDED(hr) && picture) {
      ComPtr<IPicture> loaded = picture.As<IPicture>();
      VARIANT content;
      VariantInit(&content);
      // The picture must save as a byte array for Encoded to read it. The variant owns that array,
      // so both the refusal and the normal path clear it, the latter once the text is made.
      if (!loaded || FAILED(loaded->SaveToVariant(&content)) || content.vt != (VT_ARRAY | VT_UI1) || !content.parray) {
        VariantClear(&content);
        return carto::xml::Refuse(L"A picture symbol holds a picture of no known kind.");
      }
      hr = carto::xml::Write(out, L"PictureContent", Encoded(content.parray));
      VariantClear(&content);
    }
    // Written independently of the picture; without bytes the element is left out and reading
    // restores none.
    if (SUCCEEDED(hr) && bytes_) hr = carto::xml::Write(out, L"PictureBytes", Encoded(bytes_));
    return hr;
  }
  HRESULT ReadPicture(const std::wstring& name, IXMLElement* child) {
    if (name == L"SourceWidth" || name == L"SourceHeight") {
      carto::DoubleSlot value;
      HRESULT hr = carto::xml::Read(child, value);
      // A failed read keeps the old number, as the value goes through a local slot first.
      if (SUCCEEDED(hr)) (name == L"SourceWidth" ? width_ : height_) = value.v;
      return hr;
    }
    // Tells the caller that the element is not one of the picture parts, before any text is
    // decoded.
    if (name != L"PictureContent" && name != L"PictureBytes") return S_FALSE;
    carto::BstrSlot text;
    HRESULT hr = carto::xml::Read(child, text);
    if (FAILED(hr)) return hr;
    std::string bytes;
    if (!QzBase64Decode(ole::ToUtf8(text.v), &bytes))
      return carto::xml::Refuse(L"A picture symbol's picture is not base64 text.");
    if (name == L"PictureContent") {
      ComPtr<IPicture> picture;
      // The XML does not record the kind of picture, so PICTYPE_NONE is passed in place of a
      // definite type.
      if (FAILED(carto::MakePicture(bytes, PICTYPE_NONE, L"", picture.GetAddressOf())) || !picture)
        return carto::xml::Refuse(L"A picture symbol's picture is neither a BMP nor an EMF picture.");
      return SetPicture(picture.As<IPictureDisp>().As<IUnknown>().get());
    }
    // A vector starting at index 0 with byte elements is what put_PictureBytes accepts and what
    // Encoded can write again.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (!array) return E_OUTOFMEMORY;
    // An empty text decodes to no bytes, and the copy is skipped because the array may then have
    // no data to point to.
    if (!bytes.empty()) std::memcpy(array->pvData, bytes.data(), bytes.size());
    return put_PictureBytes(array);  // the array is handed over
  }
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<Base>())
      return QzObject<I, IPictureSourceText, IPictureFromFile, IXMLSerialize>::QueryOther(iid, out);
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }

 private:
  carto::BstrSlot source_;
  double width_ = 0.0, height_ = 0.0;
  // Owned by this object and null when there are none; replaced in put_PictureBytes and destroyed
  // with the symbol.
  SAFEARRAY* bytes_ = nullptr;
};

// The symbols write and read themselves as XML (XMLProperties.h).
#define CARTO_SIMPLE_MARKER_XML(X) CARTO_MARKER_SYMBOL_PROPERTIES(X) CARTO_SIMPLE_MARKER_PROPERTIES(X)
// The picture is absent from this list because WritePicture and ReadPicture handle it; the source
// text is an ordinary string and can stay here.
#define CARTO_PICTURE_MARKER_XML(X) CARTO_MARKER_SYMBOL_PROPERTIES(X) X(BSTR, SourceText, BSTR)
#define CARTO_SIMPLE_LINE_XML(X) CARTO_LINE_SYMBOL_PROPERTIES(X) X(LONG, Style, LONG)
#define CARTO_PICTURE_FILL_XML(X) \
  CARTO_FILL_SYMBOL_PROPERTIES(X) X(BSTR, SourceText, BSTR) CARTO_PICTURE_FILL_PROPERTIES(X)
// The font is written by the text symbol itself (FontElement).
#define CARTO_TEXT_SYMBOL_XML(X)                                                                     \
  X(DOUBLE, Size, double)                                                                            \
  X(OBJ, Color, IColor)                                                                              \
  X(LONG, VerticalAlignment, LONG)                                                                   \
  X(LONG, HorizontalAlignment, LONG)                                                                 \
  X(DOUBLE, Angle, double)                                                                           \
  X(BOOL, RightToLeft, long)                                                                         \
  CARTO_TEXT_OFFSETS_PROPERTIES(X) CARTO_FORMATTED_TEXT_PROPERTIES(X) CARTO_MASK_PROPERTIES(X)

// A font as <Font> with its name, size in points, weight, charset and flags.
HRESULT WriteFontElement(IUnknown* held, std::wstring& out) {
  // A symbol without a font writes no Font element, so reading it back leaves the slot untouched.
  if (!held) return S_OK;
  ComPtr<IFont> font;
  if (FAILED(held->QueryInterface(ole::iid_of<IFont>(), font.OutVoid())) || !font)
    return carto::xml::Refuse(L"A text symbol holds a font that is no font.");
  carto::BstrSlot name;
  BSTR text = nullptr;
  CY size{};
  SHORT weight = 0, charset = 0;
  BOOL italic = FALSE, underline = FALSE, strike = FALSE;
  HRESULT hr = font->get_Name(&text);
  // The name is put into the slot before its string is freed. From here on a getter runs if the
  // one before it succeeded, so the first failure is the one returned.
  if (SUCCEEDED(hr)) name.Put(text), SysFreeString(text), hr = font->get_Size(&size);
  if (SUCCEEDED(hr)) hr = font->get_Weight(&weight);
  if (SUCCEEDED(hr)) hr = font->get_Charset(&charset);
  if (SUCCEEDED(hr)) hr = font->get_Italic(&italic);
  if (SUCCEEDED(hr)) hr = font->get_Underline(&underline);
  if (SUCCEEDED(hr)) hr = font->get_Strikethrough(&strike);
  if (FAILED(hr)) return hr;
  using carto::xml::Write;
  auto flag = [](BOOL b) { return carto::BoolSlot{b ? VARIANT_TRUE : VARIANT_FALSE}; };
  // Every property has been fetched by now, so a failing getter adds no half-written element to
  // `out`.
  carto::xml::Open(out, L"Font");
  Write(out, L"Name", name);
  // A CY counts ten-thousandths: a size of 8.25 points is held as 82500 and written as 8.25.
  Write(out, L"Size", carto::DoubleSlot{static_cast<double>(size.int64) / 10000.0});
  Write(out, L"Weight", carto::LongSlot{weight});
  Write(out, L"Charset", carto::LongSlot{charset});
  Write(out, L"Italic", flag(italic));
  Write(out, L"Underline", flag(underline));
  Write(out, L"Strikethrough", flag(strike));
  carto::xml::Close(out, L"Font");
  return S_OK;
}

HRESULT ReadFontElement(IXMLElement* element, ComPtr<IUnknown>& out) {
  carto::BstrSlot name;
  carto::DoubleSlot size;
  // Elements left out of the XML fall back to these: 400 is normal weight and 1 the default
  // character set.
  carto::LongSlot weight{400}, charset{1};
  carto::BoolSlot italic, underline, strike;
  HRESULT hr = carto::xml::ForEachChild(element, [&](const std::wstring& part, IXMLElement* child) -> HRESULT {
    using carto::xml::Read;
    if (part == L"Name") return Read(child, name);
    if (part == L"Size") return Read(child, size);
    if (part == L"Weight") return Read(child, weight);
    if (part == L"Charset") return Read(child, charset);
    if (part == L"Italic") return Read(child, italic);
    if (part == L"Underline") return Read(child, underline);
    if (part == L"Strikethrough") return Read(child, strike);
    // An unknown element fails the whole font, unlike the symbol hooks, which pass it back with
    // S_FALSE.
    return carto::xml::Refuse(L"A font holds an element that is no font property.");
  });
  if (FAILED(hr)) return hr;
  auto isShort = [](LONG v) { return v >= -32768 && v <= 32767; };
  // Must come before the conversions below: weight and charset are narrowed to 16 bits, and a size
  // up to 1e9 times 10000 still fits the 64-bit integer.
  if (std::fabs(size.v) > 1e9 || !isShort(weight.v) || !isShort(charset.v))
    return carto::xml::Refuse(L"A font property is out of range.");
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  // Points into `name` without copying, so `name` has to outlive the call that creates the font.
  // The cast is there because the structure wants a non-const pointer.
  desc.lpstrName = const_cast<LPOLESTR>(name.v.c_str());
  // Rounds instead of truncating, so that a size such as 8.7, which a double cannot hold exactly,
  // does not lose a ten-thousandth.
  desc.cySize.int64 = std::llround(size.v * 10000.0);
  desc.sWeight = static_cast<SHORT>(weight.v);
  desc.sCharset = static_cast<SHORT>(charset.v);
  desc.fItalic = italic.v != VARIANT_FALSE;
  desc.fUnderline = underline.v != VARIANT_FALSE;
  desc.fStrikethrough = strike.v != VARIANT_FALSE;
  ComPtr<IFontDisp> font;
  hr = OleCreateFontIndirect(&desc, ole::iid_of<IFontDisp>(), font.OutVoid());
  if (FAILED(hr)) return hr;
  if (!font) return E_FAIL;
  // Assigned once the font exists, so a failed read keeps the font the symbol had.
  out = font.As<IUnknown>();
  return S_OK;
}

class SimpleMarkerSymbol : public DerivedHolder<ISimpleMarkerSymbol, IMarkerSymbol, IXMLSerialize> {
 public:
  // A new symbol has a visible size and outline width before anything is set; XML elements that
  // are read replace these values.
  SimpleMarkerSymbol() {
    Size_.v = 8.0;
    OutlineSize_.v = 1.0;
  }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_SIMPLE_MARKER_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(SimpleMarkerSymbol, CARTO_SIMPLE_MARKER_XML)
};

// Combines the shared picture handling with the marker properties. The base needs IMarkerSymbol
// named so that a query for that interface is answered.
class PictureMarkerSymbol : public PictureHolder<IPictureMarkerSymbol, IMarkerSymbol> {
 public:
  PictureMarkerSymbol() { Size_.v = 8.0; }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE_WITH(PictureMarkerSymbol, CARTO_PICTURE_MARKER_XML, WritePicture, ReadPicture)

 protected:
  // put_Picture comes from the macro above, which is why the base reaches it through this
  // override.
  HRESULT SetPicture(IUnknown* picture) override { return put_Picture(picture); }
};

class SimpleLineSymbol : public DerivedHolder<ISimpleLineSymbol, ILineSymbol, IXMLSerialize> {
 public:
  SimpleLineSymbol() { Width_.v = 1.0; }
  CARTO_LINE_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, Style, LONG)
  CARTO_XML_SERIALIZE(SimpleLineSymbol, CARTO_SIMPLE_LINE_XML)
};

class PictureFillSymbol : public PictureHolder<IPictureFillSymbol, IFillSymbol> {
 public:
  PictureFillSymbol() {
    // Scales multiply, so they start at 1 and not at 0, which would leave a picture no size.
    XScale_.v = 1.0;
    YScale_.v = 1.0;
  }
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_FILL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE_WITH(PictureFillSymbol, CARTO_PICTURE_FILL_XML, WritePicture, ReadPicture)

 protected:
  HRESULT SetPicture(IUnknown* picture) override { return put_Picture(picture); }
};

// The font is the one property with an XML form of its own, so it is missing from the property
// list and goes through WriteFont and ReadFont.
class TextSymbol : public QzObject<ITextSymbol, ITextSymbolOffsets, IFormattedTextSymbol, IMask, IXMLSerialize> {
 public:
  TextSymbol() { Size_.v = 8.0; }
  CARTO_TEXT_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_TEXT_OFFSETS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_FORMATTED_TEXT_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_MASK_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE_WITH(TextSymbol, CARTO_TEXT_SYMBOL_XML, WriteFont, ReadFont)

 private:
  HRESULT WriteFont(std::wstring& out) { return WriteFontElement(Font_.v.get(), out); }
  HRESULT ReadFont(const std::wstring& name, IXMLElement* child) {
    // Passes the slot itself, which ReadFontElement fills on success. Any other element name is
    // handed back as not known here.
    return name == L"Font" ? ReadFontElement(child, Font_.v) : S_FALSE;
  }
};

}  // namespace

CARTO_REGISTER(SimpleMarkerSymbol);
CARTO_REGISTER(PictureMarkerSymbol);
CARTO_REGISTER(SimpleLineSymbol);
CARTO_REGISTER(PictureFillSymbol);
CARTO_REGISTER(TextSymbol);
