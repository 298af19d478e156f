/*
 * Turns map symbols, colors and color ramps into JSON members written through IJSONObject and
 * IJSONArray. A symbol method writes its type and then leaves the shared parts to local helpers
 * for colors, outlines, offsets and pictures; the outline helper calls back into the simple line
 * method. Symbol methods are lenient: a property that cannot be read falls back to a default or a
 * JSON null, and the call still returns S_OK once both pointers are given. Color ramps are strict:
 * a part that cannot be written fails the whole ramp.
 */
#include "Plandra/JSONSerializerCarto.h"

#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include <Qzbase/BString.h>
#include <Qzbase/Base64.h>

namespace plandra {
namespace {

// Gives an empty pointer both for a null object and for one that lacks the interface, so callers
// test only the result.
template <class I>
ComPtr<I> Query(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

// Numbers that are not finite are written as 0: JSON has no form for them.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// A getter that fails may have touched its output first, so the value is set back to 0 rather than
// kept.
template <class T, class Getter>
double ReadDouble(T* object, Getter get) {
  double value = 0;
  if (FAILED((object->*get)(&value))) value = 0;
  return Finite(value);
}

// The member is present whichever way this goes, unless the writer itself fails: four numbers for
// a usable color, null for a missing one.
void AddColor(IJSONObject* json, const wchar_t* name, IColor* color) {
  ComPtr<IJSONArray> array;
  if (color && SUCCEEDED(json->CreateMemberArray(BString(name), array.GetAddressOf())) && array) {
    // The array member already exists when the color is converted, so a null color (S_FALSE) or a
    // failed one is replaced by null; otherwise an empty array would stay behind. Testing with
    // SUCCEEDED would let S_FALSE through.
    if (JSONSerializerCarto::ToJSONColorJA(color, array) != S_OK) json->SetNull(BString(name));
  } else {
    json->AddNull(BString(name));
  }
}

template <class Symbol>
void AddOffsets(Symbol* symbol, IJSONObject* json) {
  json->AddDouble(BString(L"angle"), ReadDouble(symbol, &Symbol::get_Angle));
  json->AddDouble(BString(L"xoffset"), ReadDouble(symbol, &Symbol::get_XOffset));
  json->AddDouble(BString(L"yoffset"), ReadDouble(symbol, &Symbol::get_YOffset));
}

// An outline line symbol of any kind: a simple line keeps its style, others are solid.
void AddLine(IJSONObject* json, const wchar_t* name, IUnknown* line) {
  ComPtr<ILineSymbol> symbol = Query<ILineSymbol>(line);
  // An object that is no line symbol is treated like an absent one: the member is written as null.
  if (!symbol) {
    json->AddNull(BString(name));
    return;
  }
  ComPtr<IJSONObject> outline;
  if (FAILED(json->CreateMemberObject(BString(name), outline.GetAddressOf())) || !outline) return;
  JSONSerializerCarto writer;
  // A simple line also answers as ILineSymbol, so the narrower interface is tried before the
  // general fallback below, which has no style to read.
  if (ComPtr<ISimpleLineSymbol> simple = Query<ISimpleLineSymbol>(line)) {
    writer.QueryJSONSimpleLineJO(simple, outline);
    return;
  }
  ComPtr<IColor> color;
  symbol->get_Color(color.GetAddressOf());
  outline->AddString(BString(L"type"), BString(L"ovraSLS"));
  outline->AddString(BString(L"style"), BString(JSONSerializerCarto::LineStyleKeyword(0)));
  AddColor(outline, L"color", color);
  outline->AddDouble(BString(L"width"), ReadDouble(symbol.get(), &ILineSymbol::get_Width));
}

// The media type of picture bytes by their signature.
const wchar_t* ContentType(const std::string& bytes) {
  // Calling rfind with position 0 can match only at the start, so these are prefix tests that also
  // hold for strings shorter than the signature.
  if (bytes.rfind("\x89PNG", 0) == 0) return L"image/png";
  if (bytes.rfind("\xFF\xD8", 0) == 0) return L"image/jpeg";
  if (bytes.rfind("GIF8", 0) == 0) return L"image/gif";
  if (bytes.rfind("BM", 0) == 0) return L"image/bmp";
  // An EMF carries its mark at byte 40, not at the start, so at least 44 bytes are needed before
  // it can be compared.
  if (bytes.size() >= 44 && bytes.compare(40, 4, " EMF") == 0) return L"image/x-emf";
  return L"application/octet-stream";
}

// Copies the picture out of the symbol's byte array. No source, no array or unreadable bounds all
// give an empty string, which AddPicture writes as empty image data and an empty content type.
std::string PictureBytes(IUnknown* symbol) {
  std::string bytes;
  ComPtr<IPictureSourceText> source = Query<IPictureSourceText>(symbol);
  SAFEARRAY* array = nullptr;
  if (!source || FAILED(source->get_PictureBytes(&array)) || !array) return bytes;
  LONG low = 0, high = -1;
  void* data = nullptr;
  if (SUCCEEDED(SafeArrayGetLBound(array, 1, &low)) && SUCCEEDED(SafeArrayGetUBound(array, 1, &high)) &&
      high >= low && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    // Both bounds are inclusive: 0 to 99 is 100 bytes. The copy must be made between the access
    // and unaccess calls, while the data pointer is valid.
    bytes.assign(static_cast<const char*>(data), static_cast<size_t>(high - low + 1));
    SafeArrayUnaccessData(array);
  }
  // The array belongs to this function once the getter hands it over, so it is destroyed even when
  // its data could not be reached.
  SafeArrayDestroy(array);
  return bytes;
}

// "url" (only a web address is kept), "imageData", "contentType", "width", "height".
void AddPicture(IUnknown* symbol, double size, IJSONObject* json) {
  BString url;
  if (ComPtr<IPictureSourceText> source = Query<IPictureSourceText>(symbol)) {
    BString text;
    source->get_SourceText(text.Out());
    const std::wstring value = text.c_str() ? text.c_str() : L"";
    if (value.rfind(L"http://", 0) == 0 || value.rfind(L"https://", 0) == 0) url = BString(value.c_str());
  }
  const std::string bytes = PictureBytes(symbol);
  json->AddString(BString(L"url"), BString(url.c_str() ? url.c_str() : L""));
  json->AddString(BString(L"imageData"), BString(ole::FromUtf8(QzBase64Encode(bytes)).c_str()));
  json->AddString(BString(L"contentType"), BString(bytes.empty() ? L"" : ContentType(bytes)));
  double width = 0, height = 0;
  // Stays 1, a square, when the source size is unknown or has a side that is not positive; this
  // also keeps the division from meeting a zero height.
  double aspect = 1.0;
  if (ComPtr<IPictureSourceText> source = Query<IPictureSourceText>(symbol))
    if (SUCCEEDED(source->get_SourceSize(&width, &height)) && width > 0 && height > 0) aspect = width / height;
  json->AddDouble(BString(L"width"), Finite(size * aspect));
  json->AddDouble(BString(L"height"), Finite(size));
}

}  // namespace

// The style number is the index into the table, so the order of entries is part of the mapping. A
// number outside it, such as -1 or 5, gives the circle.
const wchar_t* JSONSerializerCarto::MarkerStyleKeyword(LONG style) {
  static const wchar_t* const kStyles[] = {L"ovraSMSCircle", L"ovraSMSSquare", L"ovraSMSCross", L"ovraSMSX",
                                           L"ovraSMSDiamond"};
  return style >= 0 && style < static_cast<LONG>(std::size(kStyles)) ? kStyles[style] : kStyles[0];
}

// Index 0 is solid, which AddLine relies on for lines without a style; numbers from 6 up and
// negative ones give solid too.
const wchar_t* JSONSerializerCarto::LineStyleKeyword(LONG style) {
  static const wchar_t* const kStyles[] = {L"ovraSLSSolid",   L"ovraSLSDash",       L"ovraSLSDot",
                                           L"ovraSLSDashDot", L"ovraSLSDashDotDot", L"ovraSLSNull"};
  return style >= 0 && style < static_cast<LONG>(std::size(kStyles)) ? kStyles[style] : kStyles[0];
}

// The null style sits at index 1 here, but at index 5 for lines, so the two tables cannot be
// exchanged.
const wchar_t* JSONSerializerCarto::FillStyleKeyword(LONG style) {
  static const wchar_t* const kStyles[] = {L"ovraSFSSolid",          L"ovraSFSNull",   L"ovraSFSHorizontal",
                                           L"ovraSFSVertical",       L"ovraSFSForwardDiagonal",
                                           L"ovraSFSBackwardDiagonal", L"ovraSFSCross", L"ovraSFSDiagonalCross"};
  return style >= 0 && style < static_cast<LONG>(std::size(kStyles)) ? kStyles[style] : kStyles[0];
}

// Appends red, green, blue and alpha, each from 0 to 255. A null color gives S_FALSE, and a color
// whose RGB cannot be read gives its error; in both cases nothing has been appended yet, so
// callers must compare with S_OK.
HRESULT JSONSerializerCarto::ToJSONColorJA(IColor* color, IJSONArray* array) {
  if (!color || !array) return E_POINTER;
  VARIANT_BOOL isNull = VARIANT_FALSE;
  if (SUCCEEDED(color->get_NullColor(&isNull)) && isNull != VARIANT_FALSE) return S_FALSE;
  LONG rgb = 0;
  BYTE alpha = 255;
  HRESULT hr = color->get_RGB(&rgb);
  if (FAILED(hr)) return hr;
  if (FAILED(color->get_Transparency(&alpha))) alpha = 255;
  // Red is in the low byte: 0x00FF8040 is written as 64, 128, 255, followed by alpha.
  array->AddLong(rgb & 0xFF);
  array->AddLong((rgb >> 8) & 0xFF);
  array->AddLong((rgb >> 16) & 0xFF);
  array->AddLong(alpha);
  return S_OK;
}

namespace {

// Writes one ramp and calls itself for the parts of a multipart ramp. After a failure json may
// already hold some members, so the caller should drop it.
HRESULT WriteRamp(IColorRamp* ramp, IJSONObject* json, int depth) {
  // Depth counts from 0 at the outermost ramp, so 17 levels are accepted. The limit also ends the
  // recursion if a ramp contains itself.
  if (depth > 16) return E_FAIL;  // parts nested beyond any real ramp
  if (ComPtr<IAlgorithmicColorRamp> algorithmic = Query<IAlgorithmicColorRamp>(ramp)) {
    ComPtr<IColor> from, to;
    LONG algorithm = 0;
    algorithmic->get_FromColor(from.GetAddressOf());
    algorithmic->get_ToColor(to.GetAddressOf());
    algorithmic->get_Algorithm(&algorithm);
    // Both ends are checked before anything is written; a ramp with one color missing leaves json
    // untouched.
    if (!from || !to) return E_FAIL;
    json->AddString(BString(L"type"), BString(L"algorithmic"));
    json->AddString(BString(L"algorithm"), BString(algorithm == 1 ? L"ovraHSVAlgorithm" : L"ovraCIELabAlgorithm"));
    for (auto [name, color] : {std::pair{L"fromColor", from.get()}, std::pair{L"toColor", to.get()}}) {
      // A null color reports S_FALSE, and here that is an error: a ramp end cannot be written as
      // null the way a symbol color can.
      ComPtr<IJSONArray> array;
      if (FAILED(json->CreateMemberArray(BString(name), array.GetAddressOf())) || !array ||
          JSONSerializerCarto::ToJSONColorJA(color, array) != S_OK)
        return E_FAIL;
    }
    return S_OK;
  }
  if (ComPtr<IMultiPartColorRamp> multipart = Query<IMultiPartColorRamp>(ramp)) {
    LONG count = 0;
    ComPtr<IJSONArray> parts;
    if (FAILED(multipart->get_NumberOfRamps(&count)) || count <= 0) return E_FAIL;
    json->AddString(BString(L"type"), BString(L"multipart"));
    if (FAILED(json->CreateMemberArray(BString(L"colorRamps"), parts.GetAddressOf())) || !parts) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IColorRamp> part;
      ComPtr<IJSONObject> written;
      if (FAILED(multipart->get_Ramp(i, part.GetAddressOf())) || !part ||
          FAILED(parts->CreateObject(written.GetAddressOf())) || !written)
        return E_FAIL;
      // Parts are written in their order in the ramp, and the first that fails ends the whole.
      if (HRESULT hr = WriteRamp(part.get(), written.get(), depth + 1); FAILED(hr)) return hr;
    }
    return S_OK;
  }
  return E_FAIL;
}

}  // namespace

HRESULT JSONSerializerCarto::ToJSONColorRamp(IColorRamp* ramp, IJSONObject* json) {
  if (!ramp || !json) return E_POINTER;
  return WriteRamp(ramp, json, 0);
}

HRESULT JSONSerializerCarto::QueryJSONSimpleMarkerJO(ISimpleMarkerSymbol* symbol, IJSONObject* json) const {
  if (!symbol || !json) return E_POINTER;
  // The getter's result is not tested: if it fails without writing, 0 remains and the marker is a
  // circle.
  LONG style = 0;
  symbol->get_Style(&style);
  ComPtr<IColor> color;
  symbol->get_Color(color.GetAddressOf());
  json->AddString(BString(L"type"), BString(L"ovraSMS"));
  json->AddString(BString(L"style"), BString(MarkerStyleKeyword(style)));
  AddColor(json, L"color", color);
  json->AddDouble(BString(L"size"), ReadDouble(symbol, &ISimpleMarkerSymbol::get_Size));
  AddOffsets(symbol, json);
  VARIANT_BOOL outline = VARIANT_FALSE;
  symbol->get_Outline(&outline);
  // Without an outline the member is left out altogether, whereas a fill symbol writes null for a
  // missing one.
  if (outline == VARIANT_FALSE) return S_OK;
  ComPtr<IJSONObject> line;
  if (FAILED(json->CreateMemberObject(BString(L"outline"), line.GetAddressOf())) || !line) return S_OK;
  ComPtr<IColor> outlineColor;
  symbol->get_OutlineColor(outlineColor.GetAddressOf());
  AddColor(line, L"color", outlineColor);
  line->AddDouble(BString(L"width"), ReadDouble(symbol, &ISimpleMarkerSymbol::get_OutlineSize));
  return S_OK;
}

// Serves both for line symbols of their own and, through AddLine, for outlines, so a change to its
// members shows in fills as well.
HRESULT JSONSerializerCarto::QueryJSONSimpleLineJO(ISimpleLineSymbol* symbol, IJSONObject* json) const {
  if (!symbol || !json) return E_POINTER;
  LONG style = 0;
  symbol->get_Style(&style);
  ComPtr<IColor> color;
  symbol->get_Color(color.GetAddressOf());
  json->AddString(BString(L"type"), BString(L"ovraSLS"));
  json->AddString(BString(L"style"), BString(LineStyleKeyword(style)));
  AddColor(json, L"color", color);
  json->AddDouble(BString(L"width"), ReadDouble(symbol, &ISimpleLineSymbol::get_Width));
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONSimpleFillJO(ISimpleFillSymbol* symbol, IJSONObject* json) const {
  if (!symbol || !json) return E_POINTER;
  LONG style = 0;
  symbol->get_Style(&style);
  ComPtr<IColor> color;
  symbol->get_Color(color.GetAddressOf());
  // The outline may be a line symbol of another kind than simple, so it is held as IUnknown and
  // AddLine finds out what it is.
  ComPtr<IUnknown> outline;
  symbol->get_Outline(outline.GetAddressOf());
  json->AddString(BString(L"type"), BString(L"ovraSFS"));
  json->AddString(BString(L"style"), BString(FillStyleKeyword(style)));
  AddColor(json, L"color", color);
  AddLine(json, L"outline", outline);
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONPictureMarkerJO(IPictureMarkerSymbol* symbol, IJSONObject* json) const {
  if (!symbol || !json) return E_POINTER;
  json->AddString(BString(L"type"), BString(L"ovraPMS"));
  // The marker's size becomes the picture's height in the JSON; no separate size member is
  // written.
  AddPicture(symbol, ReadDouble(symbol, &IPictureMarkerSymbol::get_Size), json);
  AddOffsets(symbol, json);
  return S_OK;
}

HRESULT JSONSerializerCarto::QueryJSONPictureFillJO(IPictureFillSymbol* symbol, IJSONObject* json) const {
  if (!symbol || !json) return E_POINTER;
  json->AddString(BString(L"type"), BString(L"ovraPFS"));
  AddPicture(symbol, ReadDouble(symbol, &IPictureFillSymbol::get_Size), json);
  AddOffsets(symbol, json);
  // The scale factors are written beside the width and height and are not multiplied into them.
  json->AddDouble(BString(L"xscale"), ReadDouble(symbol, &IPictureFillSymbol::get_XScale));
  json->AddDouble(BString(L"yscale"), ReadDouble(symbol, &IPictureFillSymbol::get_YScale));
  ComPtr<IUnknown> outline;
  symbol->get_Outline(outline.GetAddressOf());
  AddLine(json, L"outline", outline);
  return S_OK;
}

}  // namespace plandra
