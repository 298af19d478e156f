// CIM text symbols as web JSON: "ovraTS" for web maps, "LabelSymbol3D" for web scenes,
// or their own CIM JSON.
#include <Mervel/CIMKRGConverter.h>
#include <Mervel/CIMValues.h>
#include <Mervel/RepositoryUtil.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Plandra/JSONSerializerCarto.h>

#include "drawing/ClassicColors.h"
#include "drawing/PolygonFillConversion.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

namespace ovra {
namespace {

// The value is the index into the table, so 2 gives "baseline"; outside 0 to 3 the result is null,
// which makes AddAlignments leave the member out.
const wchar_t* VerticalAlignment(LONG value) {
  static const wchar_t* const kNames[] = {L"top", L"middle", L"baseline", L"bottom"};
  return value >= 0 && value < 4 ? kNames[value] : nullptr;
}

// Maps and scenes differ only at value 3: a map gets "justify", a scene gets "center". Values
// outside 0 to 3 give null, as for the vertical names.
const wchar_t* HorizontalAlignment(LONG value, bool scene) {
  static const wchar_t* const kMap[] = {L"left", L"right", L"center", L"justify"};
  static const wchar_t* const kScene[] = {L"left", L"right", L"center", L"center"};
  return value >= 0 && value < 4 ? (scene ? kScene : kMap)[value] : nullptr;
}

void AddAlignments(ICIMTextSymbol* text, IJSONObject* json, bool scene) {
  // -1 lies outside both name tables, so an alignment that cannot be read is omitted and not
  // mistaken for 0, which would be written as top or left.
  LONG vertical = -1, horizontal = -1;
  if (text->get_VerticalAlignment(&vertical) != S_OK) vertical = -1;
  if (text->get_HorizontalAlignment(&horizontal) != S_OK) horizontal = -1;
  if (const wchar_t* name = VerticalAlignment(vertical)) json->AddString(BString(L"verticalAlignment"), BString(name));
  if (const wchar_t* name = HorizontalAlignment(horizontal, scene))
    json->AddString(BString(L"horizontalAlignment"), BString(name));
}

// A classic colour as a child array, or null for none or a null colour.
void AddClassicColor(IJSONObject* json, const wchar_t* name, IColor* color) {
  ComPtr<IJSONArray> array;
  if (color && SUCCEEDED(json->CreateMemberArray(BString(name), array.GetAddressOf())) && array) {
    // The member already exists at this point, so a failed conversion turns it into null with
    // SetNull; AddNull is for the branch where no array was created.
    if (plandra::JSONSerializerCarto::ToJSONColorJA(color, array) != S_OK) json->SetNull(BString(name));
  } else {
    json->AddNull(BString(name));
  }
}

// The key is written in both cases, so a reader of the JSON can tell "no colour" by null instead
// of by a missing member.
void AddArrayOrNull(IJSONObject* json, const wchar_t* name, IJSONArray* array) {
  if (array) json->AddArray(BString(name), array);
  else json->AddNull(BString(name));
}

// "color" and "transparency" of a colour, white and 100 without one.
void AddMaterialColor(IJSONObject* json, ICIMColor* color) {
  ComPtr<IJSONArray> rgb;
  LONG transparency = 100;
  // The colour needs both a successful query and an array; the transparency is written either way
  // and stays 100 unless the query changes it.
  if (QueryJSONColorAndTransparency(color, rgb.GetAddressOf(), &transparency, true) && rgb)
    json->AddArray(BString(L"color"), rgb);
  json->AddLong(BString(L"transparency"), transparency);
}

// The defaults are what FontOf returns when the symbol cannot be converted to a font description.
struct FontNames {
  const wchar_t* style = L"normal";
  const wchar_t* weight = L"normal";
};

FontNames FontOf(ICIMTextSymbol* text) {
  FontNames names;
  Kesh::KRGFontDescription font;
  // Style and weight come from the converted font description. Any style other than 0 counts as
  // italic, but only weight 1 counts as bold: style 2 with weight 0 gives "italic" and "normal".
  if (SUCCEEDED(Kesh::CIMKRGConverter(true).Convert(Kesh::As<ICIMSymbol>(text), &font))) {
    if (font.style != 0) names.style = L"italic";
    if (font.weight == 1) names.weight = L"bold";
  }
  return names;
}

// Fixes the object type so that call sites can pass ICIMTextSymbol getters directly; the qualified
// call picks the shared helper of the same name over this wrapper.
double DoubleOr(ICIMTextSymbol* text, HRESULT (ICIMTextSymbol::*get)(double*), double fallback) {
  return Kesh::DoubleOr(text, get, fallback);
}

// Angle and offsets: a value never set holds the CIM default 0; only a failing getter
// gives -1.
double Placement(ICIMTextSymbol* text, HRESULT (ICIMTextSymbol::*get)(double*)) {
  double value = 0;
  // FAILED is used instead of a comparison with S_OK, so a getter that answers S_FALSE still gives
  // its value: an unset angle becomes 0, not -1.
  return FAILED((text->*get)(&value)) ? -1 : value;
}

// Writes the type and a "symbolLayers" array holding a single text layer. A text without a fill
// symbol gives E_FAIL before anything is written, because the material takes its colour from that
// fill.
HRESULT WriteSceneForm(ICIMTextSymbol* text, ICIMColor* backgroundColor, IJSONObject* json) {
  ComPtr<ICIMPolygonSymbol> fill;
  text->get_Symbol(fill.GetAddressOf());
  if (!fill) return E_FAIL;
  json->AddString(BString(L"type"), BString(L"LabelSymbol3D"));
  // The layer is built on its own and joined to the output at the end, so running out of memory
  // here leaves only "type" in the JSON.
  ComPtr<IJSONObject> layer = CreateJSONObject();
  if (!layer) return E_OUTOFMEMORY;
  layer->AddString(BString(L"type"), BString(L"Text"));
  layer->AddDouble(BString(L"size"), DoubleOr(text, &ICIMTextSymbol::get_Height, -1));
  ComPtr<IJSONObject> material;
  if (SUCCEEDED(layer->CreateMemberObject(BString(L"material"), material.GetAddressOf())) && material)
    AddMaterialColor(material, Kesh::GetSymbolColor(Kesh::As<ICIMSymbol>(fill.get()), false, false, false, false));
  const FontNames names = FontOf(text);
  BString family;
  text->get_FontFamilyName(family.Out());
  ComPtr<IJSONObject> font;
  if (SUCCEEDED(layer->CreateMemberObject(BString(L"font"), font.GetAddressOf())) && font) {
    // A font without a family name is written with an empty string, so the "family" member is
    // present whenever the font object is.
    font->AddString(BString(L"family"), BString(family.c_str() ? family.c_str() : L""));
    font->AddString(BString(L"style"), BString(names.style));
    font->AddString(BString(L"weight"), BString(names.weight));
  }
  ComPtr<ICIMPolygonSymbol> halo;
  text->get_HaloSymbol(halo.GetAddressOf());
  ComPtr<IJSONObject> part;
  // Halo and background are optional in a scene: the member is created only when the symbol has
  // one, whereas the map form writes nulls.
  if (halo && SUCCEEDED(layer->CreateMemberObject(BString(L"halo"), part.GetAddressOf())) && part) {
    part->AddDouble(BString(L"size"), DoubleOr(text, &ICIMTextSymbol::get_HaloSize, 0));
    AddMaterialColor(part, Kesh::GetSymbolColor(Kesh::As<ICIMSymbol>(halo.get()), false, false, false, false));
  }
  // The pointer is used again for the background, so the halo object is let go first and the check
  // after the next creation can only see the new object.
  part = nullptr;
  if (backgroundColor && SUCCEEDED(layer->CreateMemberObject(BString(L"background"), part.GetAddressOf())) && part)
    AddMaterialColor(part, backgroundColor);
  AddAlignments(text, layer, true);
  // Attaches the finished layer. If the array cannot be created, the symbol keeps only its type
  // and the call still returns S_OK.
  ComPtr<IJSONArray> layers;
  if (SUCCEEDED(json->CreateMemberArray(BString(L"symbolLayers"), layers.GetAddressOf())) && layers)
    layers->AddObject(layer);
  return S_OK;
}

// The classic colour of the halo's last fill layer, or null.
ComPtr<IColor> HaloColor(ICIMPolygonSymbol* halo) {
  ComPtr<IColor> color;
  // Each fill layer replaces the colour found before it, even with null: with fills red then blue
  // the result is blue, and with red followed by a fill that yields no colour it is null. Layers
  // that are not fills leave the result alone.
  Kesh::ForEachSymbolLayer(Kesh::As<ICIMSymbol>(halo), [&](ICIMSymbolLayer* layer, bool*) {
    if (!Kesh::As<ICIMFill>(layer)) return;
    ComPtr<IColor> next;
    QueryCIMSymbolColors(layer, next.GetAddressOf());
    color = next;
  });
  return color;
}

// The map form is flat: everything but the font sits directly on the output object. Without a
// halo, a border or a text colour the related members are written as null. There is no result to
// check, so a part that cannot be created does not undo the members before it.
void WriteMapForm(ICIMTextSymbol* text, ICIMColor* backgroundColor, ICIMColor* borderColor, double borderWidth,
                  IJSONObject* json) {
  json->AddString(BString(L"type"), BString(L"ovraTS"));
  ComPtr<ICIMPolygonSymbol> fill;
  text->get_Symbol(fill.GetAddressOf());
  ComPtr<IColor> textColor;
  // Only the text colour is used further; the outline flag and the classic symbol merely receive
  // the conversion's other outputs. Without a fill the colour stays null and is written as null.
  if (fill) {
    VARIANT_BOOL hasOutline = VARIANT_FALSE;
    ComPtr<ISimpleFillSymbol> classic;
    ConvertCIMPolygonSymbolToFillSymbol(fill, &hasOutline, textColor.GetAddressOf(), classic.GetAddressOf());
  }
  AddClassicColor(json, L"color", textColor);
  AddArrayOrNull(json, L"backgroundColor", QueryJSONColor(backgroundColor, true));
  // The border colour decides alone: without one the width is not written either, whatever its
  // value, and both members become null.
  if (borderColor) {
    AddArrayOrNull(json, L"borderLineColor", QueryJSONColor(borderColor, true));
    json->AddDouble(BString(L"borderLineSize"), borderWidth);
  } else {
    json->AddNull(BString(L"borderLineColor"));
    json->AddNull(BString(L"borderLineSize"));
  }
  AddAlignments(text, json, false);
  LONG direction = 0;
  text->get_TextDirection(&direction);
  // Only direction 1 counts as right to left; the start value 0 gives false when the getter writes
  // nothing.
  json->AddBoolean(BString(L"rightToLeft"), direction == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  json->AddDouble(BString(L"angle"), Placement(text, &ICIMTextSymbol::get_Angle));
  json->AddDouble(BString(L"xoffset"), Placement(text, &ICIMTextSymbol::get_OffsetX));
  json->AddDouble(BString(L"yoffset"), Placement(text, &ICIMTextSymbol::get_OffsetY));
  VARIANT_BOOL kerning = VARIANT_FALSE;
  text->get_Kerning(&kerning);
  json->AddBoolean(BString(L"kerning"), kerning != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);

  ComPtr<ICIMPolygonSymbol> halo;
  text->get_HaloSymbol(halo.GetAddressOf());
  if (halo) {
    AddClassicColor(json, L"haloColor", HaloColor(halo));
    const double size = DoubleOr(text, &ICIMTextSymbol::get_HaloSize, 0);
    // A halo of size 0 gets its colour but no "haloSize" member, while a text without halo gets
    // null for both.
    if (size != 0) json->AddDouble(BString(L"haloSize"), size);
  } else {
    json->AddNull(BString(L"haloColor"));
    json->AddNull(BString(L"haloSize"));
  }

  const FontNames names = FontOf(text);
  BString family;
  text->get_FontFamilyName(family.Out());
  VARIANT_BOOL underline = VARIANT_FALSE, strikethrough = VARIANT_FALSE;
  text->get_Underline(&underline);
  text->get_Strikethrough(&strikethrough);
  ComPtr<IJSONObject> font;
  // The font is the last member, so leaving here loses nothing but the font.
  if (FAILED(json->CreateMemberObject(BString(L"font"), font.GetAddressOf())) || !font) return;
  font->AddString(BString(L"family"), BString(family.c_str() ? family.c_str() : L""));
  font->AddDouble(BString(L"size"), DoubleOr(text, &ICIMTextSymbol::get_Height, -1));
  font->AddString(BString(L"style"), BString(names.style));
  font->AddString(BString(L"weight"), BString(names.weight));
  // Only one decoration can be written, so underline wins when the text is both underlined and
  // struck through.
  font->AddString(BString(L"decoration"), BString(underline != VARIANT_FALSE       ? L"underline"
                                                  : strikethrough != VARIANT_FALSE ? L"line-through"
                                                                                   : L"none"));
}

}  // namespace

// Chooses among three forms: CIM JSON when the caller asks for it or the output mode is 2, the
// scene form for modes 1 and 3, and the map form for other modes. A reference that cannot
// serialize itself as CIM goes on to the web forms.
HRESULT JSONSerializerRendix::QueryJSONTextSymbol(ICIMSymbolReference* textSymbol, bool writeCIMTextSymbols,
                                                  IJSONObject* symbolJSON) {
  if (!textSymbol || !symbolJSON) return E_POINTER;
  if (writeCIMTextSymbols || outputMode == 2) {
    wroteCIMSymbols = true;
    ComPtr<IPropertySet> options;
    GetAdvancedSymbolSerializationOptions(symbolJSON, options.GetAddressOf());
    if (ComPtr<ICIMJSONSerializable> serializable = Kesh::As<ICIMJSONSerializable>(textSymbol)) {
      // The result is kept in hr because the translators run over the JSON whatever the write
      // returned, and the caller must still get the write's own result.
      HRESULT hr = serializable->WriteJSON(options.get(), symbolJSON);
      Kesh::RepositoryUtil::RunTranslators(symbolJSON, options);
      return hr;
    }
    Kesh::RepositoryUtil::RunTranslators(symbolJSON, options);
  }
  // The reference is only a wrapper; the symbol inside it must be a text symbol, otherwise the
  // argument is rejected.
  ComPtr<ICIMTextSymbol> text = Kesh::As<ICIMTextSymbol>(Kesh::UnwrapSymbol(textSymbol).get());
  if (!text) return E_INVALIDARG;

  ComPtr<ICIMCallout> callout;
  text->get_Callout(callout.GetAddressOf());
  // The colours start as null and the width as 0, which the two writers take as no background and
  // no border.
  ComPtr<ICIMColor> backgroundColor, borderColor;
  double borderWidth = 0;
  QueryCalloutColors(callout, backgroundColor.GetAddressOf(), borderColor.GetAddressOf(), &borderWidth);
  // The scene form has no border members, so the border colour and width go to the map form only.
  if (outputMode == 1 || outputMode == 3) return WriteSceneForm(text, backgroundColor, symbolJSON);
  WriteMapForm(text, backgroundColor, borderColor, borderWidth, symbolJSON);
  return S_OK;
}

}  // namespace ovra
