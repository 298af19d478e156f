// Chart symbols as simple web symbols: lines, fills, markers and texts of charts.
#include <cmath>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// A colour the symbol lacks is written null.
void PutColor(IJSONObject* o, const wchar_t* key, ICIMColor* color) {
  ComPtr<IJSONArray> array = QueryJSONColor(color, true);
  if (array) o->AddArray(BString(key), array.get());
  else o->AddNull(BString(key));
}

void PutFinite(IJSONObject* o, const wchar_t* key, double value) {
  if (std::isfinite(value)) PutNumber(o, key, value);
}

const wchar_t* MarkerStyleName(LONG shape, bool visible) {
  if (!visible) return L"ovraSMSNull";
  switch (shape) {
    case 0: return L"ovraSMSCircle";
    case 1: return L"ovraSMSSquare";
    case 2: return L"ovraSMSDiamond";
    case 3: return L"ovraSMSTriangle";
    default: return L"";
  }
}

const wchar_t* FontWeightName(LONG weight) {
  switch (weight) {
    case 0: return L"lighter";
    case 1: return L"normal";
    case 2: return L"bold";
    default: return L"";
  }
}

// An outline that cannot be written leaves the key out.
void PutOutline(IJSONObject* o, ICIMChartLineSymbol* outline) {
  if (!outline) return;
  ComPtr<IJSONObject> json = JSONSerializerRendix::QueryJSONChartLineSymbol(outline);
  if (json) o->AddObject(BString(L"outline"), json.get());
}

}  // namespace

const wchar_t* JSONSerializerRendix::ChartLineStyleName(LONG lineStyle, bool visible) {
  if (!visible) return L"ovraSLSNull";
  switch (lineStyle) {
    case 0: return L"ovraSLSSolid";
    case 1: return L"ovraSLSDot";
    case 2: return L"ovraSLSDash";
    case 3: return L"ovraSLSDashDot";
    case 4: return L"ovraSLSLongDash";
    case 5: return L"ovraSLSLongDashDot";
    default: return L"";
  }
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartLineSymbol(ICIMChartLineSymbol* symbol) {
  ComPtr<IJSONObject> json;
  if (!symbol || FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"ovraSLS");
  const bool visible = Flag(symbol, &ICIMChartLineSymbol::get_Visible);
  PutText(json.get(), L"style", ChartLineStyleName(Long(symbol, &ICIMChartLineSymbol::get_LineStyle), visible));
  PutColor(json.get(), L"color", Object<ICIMColor>(symbol, &ICIMChartLineSymbol::get_Color).get());
  PutFinite(json.get(), L"width", Number(symbol, &ICIMChartLineSymbol::get_Width));
  return json;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartFillSymbol(ICIMChartFillSymbol* symbol) {
  ComPtr<IJSONObject> json;
  if (!symbol || FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"ovraSFS");
  PutText(json.get(), L"style", L"ovraSFSSolid");
  PutColor(json.get(), L"color", Object<ICIMColor>(symbol, &ICIMChartFillSymbol::get_Color).get());
  PutOutline(json.get(), Object<ICIMChartLineSymbol>(symbol, &ICIMChartFillSymbol::get_Outline).get());
  return json;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartMarkerSymbol(ICIMChartMarkerSymbol* symbol) {
  ComPtr<IJSONObject> json;
  if (!symbol || FAILED(TryCreateJSONObject(json)) || !json) return nullptr;
  PutText(json.get(), L"type", L"ovraSMS");
  const bool visible = Flag(symbol, &ICIMChartMarkerSymbol::get_Visible);
  PutText(json.get(), L"style", MarkerStyleName(Long(symbol, &ICIMChartMarkerSymbol::get_Shape), visible));
  PutColor(json.get(), L"color", Object<ICIMColor>(symbol, &ICIMChartMarkerSymbol::get_Color).get());
  PutFinite(json.get(), L"size", Number(symbol, &ICIMChartMarkerSymbol::get_Size));
  PutOutline(json.get(), Object<ICIMChartLineSymbol>(symbol, &ICIMChartMarkerSymbol::get_Outline).get());
  return json;
}

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONChartTextSymbol(ICIMChartTextSymbol* symbol, const wchar_t* text) {
  ComPtr<IJSONObject> json;
  ComPtr<IJSONObject> font;
  if (!symbol || FAILED(TryCreateJSONObject(json)) || !json || FAILED(TryCreateJSONObject(font)) || !font)
    return nullptr;
  PutText(json.get(), L"type", L"ovraTS");
  PutColor(json.get(), L"color", Object<ICIMColor>(symbol, &ICIMChartTextSymbol::get_Color).get());
  PutColor(json.get(), L"borderLineColor", Object<ICIMColor>(symbol, &ICIMChartTextSymbol::get_BorderLineColor).get());
  PutText(font.get(), L"family", Text(symbol, &ICIMChartTextSymbol::get_FontFamilyName).c_str());
  PutFinite(font.get(), L"size", Number(symbol, &ICIMChartTextSymbol::get_FontSize));
  PutText(font.get(), L"style", Flag(symbol, &ICIMChartTextSymbol::get_FontItalic) ? L"italic" : L"normal");
  PutText(font.get(), L"weight", FontWeightName(Long(symbol, &ICIMChartTextSymbol::get_FontWeight)));
  if (Flag(symbol, &ICIMChartTextSymbol::get_FontStrikethrough))
    PutText(font.get(), L"decoration", L"line-through");
  else if (Flag(symbol, &ICIMChartTextSymbol::get_FontUnderline))
    PutText(font.get(), L"decoration", L"underline");
  json->AddObject(BString(L"font"), font.get());
  PutText(json.get(), L"text", text);
  return json;
}

}  // namespace ovra
