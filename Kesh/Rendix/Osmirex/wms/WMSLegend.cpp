/*
 * Measures and draws two kinds of legend. For a map layer, DrawServiceLegend asks the map server
 * for its legend, flattens the answer into heading and class rows, sizes the picture from them and
 * paints it. For an SLD style, GetStyleLegendSize and DrawStyleLegend give the title and each
 * selected rule a row of equal height. Both kinds paint labels through DrawLegendSymbol and
 * estimate text at 6 pixels a character. The row heights and gaps used for measuring are repeated
 * in the drawing code, so a change to one needs the same change in the other.
 */
#include "wms/WMSLegend.h"

#include <algorithm>
#include <fstream>

#include <Carto/LegendInfo.h>
#include <Carto/RequestDescriptions.h>
#include <Krgapi/KRGImage.h>
#include <Krgapi/KRGStreams.h>
#include <Mervel/ColorRampColors.h>
#include <Mervel/KRGPaintSymbols.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// Null goes in and comes out as null, as does an object without the interface, so callers need to
// test only the result.
template <class I>
ComPtr<I> AsOf(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(ole::iid_of<I>(), result.OutVoid());
  return result;
}

// An empty rule name selects every rule; otherwise the names are compared ignoring case.
bool RuleSelected(const std::wstring& ruleName, const std::wstring& name) {
  return ruleName.empty() || String(ruleName).EqualsNoCase(name.c_str());
}

// The first class of the rule's rule renderer: its label and its symbol.
bool FirstRuleClass(IMEFeatureLayerDrawingDescription* description, std::wstring* label,
                    ICIMSymbol** symbol) {
  if (!description) return false;
  ComPtr<ICIMRenderer> renderer;
  if (FAILED(description->get_Renderer(&renderer)) || !renderer) return false;
  ComPtr<ICIMRuleRenderer> rules = AsOf<ICIMRuleRenderer>(renderer.get());
  ComPtr<IArrayOfCIMRuleClass> classes;
  if (!rules || FAILED(rules->get_RuleClasses(&classes)) || !classes) return false;
  LONG count = 0;
  ComPtr<ICIMRuleClass> first;
  if (FAILED(classes->get_Count(&count)) || count < 1 || FAILED(classes->get_Item(0, &first)) || !first) return false;
  BString text;
  // When the label cannot be read, the caller's text stays, which lets DrawStyleLegend preset the
  // rule name as a fallback.
  if (label && SUCCEEDED(first->get_Label(&text))) *label = text.c_str() ? text.c_str() : L"";
  ComPtr<ICIMSymbolReference> reference;
  if (symbol && SUCCEEDED(first->get_Symbol(&reference)) && reference) reference->get_Symbol(symbol);
  // True means only that a class exists. The symbol may still be null, so a caller that wants it
  // must test it too.
  return true;
}

LONG SelectedRuleCount(const SLDStyle& style, const std::wstring& ruleName) {
  LONG all = static_cast<LONG>(style.ruleNames.size()), matching = 0;
  if (ruleName.empty()) return all;
  for (const auto& name : style.ruleNames)
    if (String(ruleName).EqualsNoCase(name.c_str())) ++matching;
  // A name that matches no rule counts all of them: with three rules, a name matching one gives 1
  // and an unknown name gives 3.
  return matching > 0 ? matching : all;
}

}  // namespace

ComPtr<ICIMTextSymbol> CreateLegendTextSymbol() {
  ComPtr<ICIMTextSymbol> text = CreateAs<ICIMTextSymbol>(CLSID_CIMTextSymbol);
  ComPtr<ICIMPolygonSymbol> glyphs = CreateCIMPolygonSymbol();
  ComPtr<IArrayOfCIMSymbolLayer> layers = CreateAs<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  ComPtr<ICIMSolidFill> fill = CreateAs<ICIMSolidFill>(CLSID_CIMSolidFill);
  ComPtr<ICIMColor> black = Kesh::CreateRGBColor(0, 0, 0, 100);
  // AsOf accepts null, so a failed creation above is caught by the single test below, before
  // anything is used.
  ComPtr<ICIMSymbolLayer> fillLayer = AsOf<ICIMSymbolLayer>(fill.get());
  ComPtr<ICIMMultiLayerSymbol> multi = AsOf<ICIMMultiLayerSymbol>(glyphs.get());
  // On any failure the function returns null, and DrawLegendSymbol draws nothing for a null
  // symbol: the legend then has its patches but no text.
  if (!text || !glyphs || !layers || !fill || !black || !fillLayer || !multi) return nullptr;
  if (FAILED(fill->putref_Color(black)) || FAILED(layers->Add(fillLayer)) || FAILED(multi->putref_SymbolLayers(layers)))
    return nullptr;
  // Where the family is missing the font library's closest sans-serif stands in.
  if (FAILED(text->put_FontFamilyName(L"Arial Unicode MS")) || FAILED(text->put_FontStyleName(L"Regular")) ||
      FAILED(text->put_Height(8.0)) || FAILED(text->putref_Symbol(glyphs)) || FAILED(text->put_HorizontalAlignment(0)) ||
      FAILED(text->put_VerticalAlignment(1)) || FAILED(text->put_OffsetX(0)) || FAILED(text->put_OffsetY(0)) ||
      FAILED(text->put_Kerning(VARIANT_TRUE)) || FAILED(text->put_Underline(VARIANT_FALSE)) ||
      FAILED(text->put_Strikethrough(VARIANT_FALSE)))
    return nullptr;
  return text;
}

void DrawLegendSymbol(WMSImage& image, ICIMSymbol* symbol, const WMSLegendShape& shape, const std::wstring& text) {
  KRG::Canvas* canvas = image.Canvas();
  if (!canvas || !symbol || shape.xy.size() < 2) return;
  const std::vector<double>& xy = shape.xy;
  // The coordinates are a flat list of x, y pairs, so at least two values are needed for one
  // point.
  const LONG count = static_cast<LONG>(xy.size() / 2);
  // The kind of symbol is found by asking for each interface in turn. A symbol that cannot be
  // converted is passed over without an error to the caller.
  if (ComPtr<ICIMPointSymbol> point = AsOf<ICIMPointSymbol>(symbol)) {
    ComPtr<IKRGBasicMarkerSymbol> marker;
    if (SUCCEEDED(Kesh::ToKRGSymbol(point.get(), &marker)) && marker)
      for (LONG i = 0; i < count; ++i) marker->Draw(canvas, xy[2 * i], xy[2 * i + 1]);
  }
  if (ComPtr<ICIMLineSymbol> line = AsOf<ICIMLineSymbol>(symbol)) {
    ComPtr<IKRGPaintSymbol> paint;
    if (SUCCEEDED(Kesh::ToKRGSymbol(line.get(), nullptr, nullptr, true, &paint)) && paint)
      paint->Draw(canvas, xy.data(), count, -1);
  }
  if (ComPtr<ICIMPolygonSymbol> polygon = AsOf<ICIMPolygonSymbol>(symbol)) {
    ComPtr<IKRGPaintSymbol> paint;
    if (SUCCEEDED(Kesh::ToKRGSymbol(polygon.get(), nullptr, nullptr, true, &paint)) && paint) {
      if (shape.envelope && count >= 2) {
        // An envelope gives two opposite corners, which are widened to a ring of four points: 4,
        // 4, 16, 16 becomes (4,4), (16,4), (16,16), (4,16).
        const double ring[] = {xy[0], xy[1], xy[2], xy[1], xy[2], xy[3], xy[0], xy[3]};
        paint->Draw(canvas, ring, 4, -1);
      } else {
        paint->Draw(canvas, xy.data(), count, -1);
      }
    }
  }
  if (AsOf<ICIMTextSymbol>(symbol)) {
    ComPtr<IKRGSymbol> converted;
    ComPtr<IKRGTextPainter> painter;
    // Text is drawn once, at the first point only.
    if (SUCCEEDED(Kesh::ConvertToKRGSymbol(symbol, &converted, &painter)) && painter &&
        SUCCEEDED(painter->put_Text(text.c_str(), -1)))
      painter->Draw(canvas, xy[0], xy[1]);
  }
  // Clears the thread's COM error object, so that a failed conversion here is not taken for the
  // error of a later call.
  SetErrorInfo(0, nullptr);
}

void WMSServerX::DrawServiceLegend(LONG layerId, const std::wstring& format, bool transparent, uint32_t background,
                                   LONG* width, LONG* height, IStream* stream, IMapServerInfo* info) {
  // Width and height go both ways: they bring the smallest size wanted and return the size used.
  // Every early return before the measuring leaves them as they came.
  if (!width || !height) return;
  ComPtr<IMapLayerInfo> layer = GetLayerInfoById(layerTable_, layerId);
  if (!layer) return;
  ComPtr<IMapServer> server = ServerObject().As<IMapServer>();
  if (!server || !info) return;
  BString mapName;
  info->get_Name(&mapName);
  // The id the layer info reports is the one sent to the map server; the caller's id stands in
  // when it cannot be read.
  LONG serviceId = layerId;
  if (ComPtr<IMapTableInfo> table = AsOf<IMapTableInfo>(layer.get())) table->get_ID(&serviceId);

  ComPtr<IMapDescription> description = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ILongArray> ids = CreateLongArray();
  ComPtr<IImageType> type = CreateAs<IImageType>(carto::CLSID_ImageType);
  if (!description || !ids || !type) return;
  description->put_Name(mapName.get());
  ids->Add(serviceId);
  type->put_Format(13);     // 32-bit PNG
  type->put_ReturnType(1);  // the patch bytes in the result
  ComPtr<IUnknown> result;
  const HRESULT hr = server->GetLegendInfo(description.get(), nullptr, ids.get(), nullptr, type.get(), &result);
  SetErrorInfo(0, nullptr);
  // A failed legend call keeps the sizes it was given.
  if (FAILED(hr) || !result) return;
  const std::vector<WMSServiceLegendRow> rows = ReadServiceLegendRows(result.get());
  LONG widest = 0;
  MeasureServiceLegend(rows, maxImageWidth_, maxImageHeight_, width, height, &widest);
  // Without a stream the call ends here, which is how the capabilities document gets its legend
  // sizes.
  if (!stream) return;
  // The function returns nothing, so a drawing failure shows only in the log.
  if (FAILED(DrawServiceLegendRows(rows, widest, format, transparent, background, *width, *height, stream)))
    logger_.LogMessage(1, L"WMSServer.get_Data", 16008, L"The legend image could not be written.");
}

std::vector<WMSServiceLegendRow> ReadServiceLegendRows(IUnknown* legendInfos) {
  std::vector<WMSServiceLegendRow> rows;
  ComPtr<IMapServerLegendInfos> legends = AsOf<IMapServerLegendInfos>(legendInfos);
  if (!legends) return rows;
  LONG infoCount = 0;
  legends->get_Count(&infoCount);
  for (LONG i = 0; i < infoCount; ++i) {
    ComPtr<IMapServerLegendInfo> legend;
    ComPtr<ILegendGroups> groups;
    // A legend, group or class that cannot be read is skipped, and the remaining ones still get
    // their rows.
    if (FAILED(legends->get_Element(i, &legend)) || !legend || FAILED(legend->get_LegendGroups(&groups)) || !groups)
      continue;
    LONG groupCount = 0;
    groups->get_Count(&groupCount);
    for (LONG g = 0; g < groupCount; ++g) {
      ComPtr<ILegendGroup> group;
      ComPtr<ILegendClasses> classes;
      if (FAILED(groups->get_Element(g, &group)) || !group || FAILED(group->get_Classes(&classes)) || !classes) continue;
      BString heading;
      group->get_Heading(&heading);
      // Only a heading with text makes a row, and it comes before the classes of its group.
      if (heading.c_str() && *heading.c_str()) {
        WMSServiceLegendRow row;
        row.heading = true;
        row.text = heading.c_str();
        rows.push_back(std::move(row));
      }
      LONG classCount = 0;
      classes->get_Count(&classCount);
      for (LONG c = 0; c < classCount; ++c) {
        ComPtr<ILegendClass> item;
        if (FAILED(classes->get_Element(c, &item)) || !item) continue;
        WMSServiceLegendRow row;
        BString label;
        item->get_Label(&label);
        row.text = label.c_str() ? label.c_str() : L"";
        ComPtr<IImageResult> image;
        if (SUCCEEDED(item->get_SymbolImage(&image)) && image) {
          image->get_Width(&row.width);
          image->get_Height(&row.height);
          SAFEARRAY* data = nullptr;
          if (SUCCEEDED(image->get_MimeData(&data)) && data) {
            void* bytes = nullptr;
            // These defaults describe an empty array, so if the bounds cannot be read the test
            // below fails and nothing is copied.
            LONG low = 0, high = -1;
            SafeArrayGetLBound(data, 1, &low);
            SafeArrayGetUBound(data, 1, &high);
            if (high >= low && SUCCEEDED(SafeArrayAccessData(data, &bytes))) {
              // The bytes are copied into the row because the array, which belongs to the caller
              // after the call, is destroyed just below.
              row.patch.assign(static_cast<const char*>(bytes), static_cast<size_t>(high - low + 1));
              SafeArrayUnaccessData(data);
            }
            SafeArrayDestroy(data);
          }
        }
        // The limits keep negative sizes out of the layout and let the later "height + 2" stay
        // within a LONG.
        row.width = std::clamp<LONG>(row.width, 0, 1 << 20);
        row.height = std::clamp<LONG>(row.height, 0, 1 << 20);
        rows.push_back(std::move(row));
      }
    }
  }
  return rows;
}

void MeasureServiceLegend(const std::vector<WMSServiceLegendRow>& rows, LONG maxWidth, LONG maxHeight, LONG* width,
                          LONG* height, LONG* widestPatch) {
  // The sums are kept in 64 bits and capped only at the end, so a very long legend cannot overflow
  // them.
  long long needW = 0, needH = 0;
  LONG widest = 0;
  for (const WMSServiceLegendRow& row : rows) {
    const long long n = static_cast<long long>(row.text.size());
    if (row.heading) {
      // A heading "Roads" needs 6 * (5 + 3) = 48 by 18. A 20 by 20 patch labelled "Main" needs 20
      // + 24 + 2 = 46 by 22. Together they make 48 by 40, with a widest patch of 20.
      needW = std::max(needW, 6 * (n + 3));
      needH += 18;
    } else {
      needW = std::max(needW, row.width + 6 * n + 2);
      widest = std::max(widest, row.width);
      needH += row.height + 2;
    }
  }
  // The incoming size is a lower bound and the maximum an upper one; where they conflict the
  // maximum wins.
  if (width) *width = static_cast<LONG>(std::min<long long>(std::max<long long>(*width, needW), maxWidth));
  if (height) *height = static_cast<LONG>(std::min<long long>(std::max<long long>(*height, needH), maxHeight));
  if (widestPatch) *widestPatch = widest;
}

HRESULT DrawServiceLegendRows(const std::vector<WMSServiceLegendRow>& rows, LONG widestPatch,
                              const std::wstring& format, bool transparent, uint32_t background, LONG width,
                              LONG height, IStream* stream) {
  if (!stream) return E_POINTER;
  WMSImage picture(format, background, transparent, width, height, stream);
  if (FAILED(picture.Status())) return picture.Status();
  ComPtr<ICIMTextSymbol> textSymbol = CreateLegendTextSymbol();
  ComPtr<ICIMSymbol> text = AsOf<ICIMSymbol>(textSymbol.get());
  KRG::Canvas* canvas = picture.Canvas();
  double y = 0;
  // All labels and headings start in one column, two pixels right of the widest patch.
  const double textX = widestPatch + 2;
  for (const WMSServiceLegendRow& row : rows) {
    if (row.heading) {
      DrawLegendSymbol(picture, text.get(), WMSLegendShape{{textX, y + 8}}, row.text);
      // This step and the one at the end of the loop must equal the heights that
      // MeasureServiceLegend adds, or rows run past the picture.
      y += 18;
      continue;
    }
    // The patch is decoded from its bytes and centred in the patch column.
    ComPtr<IKRGImage> patch;
    // A patch that is missing or cannot be decoded leaves its space blank; the label is still
    // drawn.
    if (!row.patch.empty() && SUCCEEDED(KRG::CreateImage(row.patch, canvas->Dpi(), &patch)) && patch) {
      double pw = 0, ph = 0;
      patch->get_Size(&pw, &ph);
      cairo_t* cr = canvas->Context();
      // Saving and restoring the context keeps one row's shift from adding to the next one's.
      cairo_save(cr);
      // With a widest patch of 20, a row at y 18 that is 20 high and an image of 16 by 16, the
      // corner lands at x 10 - 8 = 2 and y 18 + 10 - 8 = 20.
      cairo_translate(cr, static_cast<double>(widestPatch / 2) - pw / 2, y + static_cast<double>(row.height / 2) - ph / 2);
      patch->DrawOn(canvas);
      cairo_restore(cr);
    }
    SetErrorInfo(0, nullptr);
    DrawLegendSymbol(picture, text.get(), WMSLegendShape{{textX, y + row.height / 2}}, row.text);
    y += row.height + 2;
  }
  return picture.Finish();
}

LONG CountStyleLegendRows(const SLDStyle& style, const std::wstring& ruleName) {
  return SelectedRuleCount(style, ruleName) + (style.title.empty() ? 0 : 1);
}

void GetStyleLegendSize(const SLDStyle& style, const std::wstring& ruleName, LONG* width, LONG* height) {
  // A title "Rivers" and one rule labelled "Main stream" make two rows, so 32 high, and 6 * 11 +
  // 40 = 106 wide.
  if (height) *height = 16 * CountStyleLegendRows(style, ruleName);
  size_t longest = style.title.size();
  for (size_t i = 0; i < style.ruleNames.size(); ++i) {
    if (!RuleSelected(ruleName, style.ruleNames[i])) continue;
    std::wstring label;
    if (i < style.drawingDescriptions.size() && FirstRuleClass(style.drawingDescriptions[i].get(), &label, nullptr))
      longest = std::max(longest, label.size());
  }
  if (width) *width = static_cast<LONG>(6 * longest + 40);
}

bool DrawStyleLegend(const SLDStyle& style, IStream* out, const std::wstring& format, bool transparent,
                     uint32_t background, const std::wstring& ruleName, LONG width, LONG height) {
  if (!out) return false;
  WMSImage image(format, background, transparent, width, height, nullptr);
  if (FAILED(image.Status())) return false;
  ComPtr<ICIMTextSymbol> textSymbol = CreateLegendTextSymbol();
  ComPtr<ICIMSymbol> text = AsOf<ICIMSymbol>(textSymbol.get());
  const LONG rows = CountStyleLegendRows(style, ruleName);
  // The given height is shared equally in whole pixels: 100 for three rows gives 33 each, and the
  // last pixel stays empty. The test avoids a division by zero for a style without title and
  // rules.
  const LONG rowHeight = rows > 0 ? height / rows : height;
  // Symbols are centred at a tenth of the width, and their labels start at two tenths.
  const double x0 = 0.1 * width, r = rowHeight;
  LONG k = 0;
  if (!style.title.empty()) {
    DrawLegendSymbol(image, text.get(), WMSLegendShape{{x0, 0.5 * r}}, style.title);
    k = 1;
  }
  // Rules are listed from the last to the first. The title, if there is one, has already taken row
  // 0, so k starts at 1.
  for (size_t i = style.ruleNames.size(); i-- > 0;) {
    if (!RuleSelected(ruleName, style.ruleNames[i])) continue;
    const double yc = k * r + 0.5 * r;
    ++k;
    // The rule name is the label unless the rule's first class supplies its own.
    std::wstring label = style.ruleNames[i];
    ComPtr<ICIMSymbol> symbol;
    // Descriptions belong to rule names by index, and that list may be the shorter one.
    if (i < style.drawingDescriptions.size() &&
        FirstRuleClass(style.drawingDescriptions[i].get(), &label, &symbol) && symbol) {
      // Each sample fits a 12 pixel square around the centre: a marker at its middle, a line
      // across it, or a polygon filling it.
      if (AsOf<ICIMPointSymbol>(symbol.get()))
        DrawLegendSymbol(image, symbol.get(), WMSLegendShape{{x0, yc}}, L"");
      else if (AsOf<ICIMLineSymbol>(symbol.get()))
        DrawLegendSymbol(image, symbol.get(), WMSLegendShape{{x0 - 6, yc, x0 + 6, yc}}, L"");
      else if (AsOf<ICIMPolygonSymbol>(symbol.get()))
        DrawLegendSymbol(image, symbol.get(), WMSLegendShape{{x0 - 6, yc - 6, x0 + 6, yc + 6}, true}, L"");
    }
    DrawLegendSymbol(image, text.get(), WMSLegendShape{{2 * x0, yc}}, label);
  }
  // The image is read back from its own memory stream: no temporary file.
  if (FAILED(image.Finish())) return false;
  // The image must be finished before its stream is read. An empty result counts as a failure, so
  // nothing is written to the caller's stream.
  std::string bytes;
  if (FAILED(KRG::ReadAll(image.Stream(), &bytes)) || bytes.empty()) return false;
  return SUCCEEDED(KRG::WriteAll(out, bytes.data(), bytes.size()));
}

HRESULT SaveLegendImageToFile(WMSImage& image, const std::wstring& path) {
  HRESULT hr = image.Finish();
  if (FAILED(hr)) return hr;
  std::string bytes;
  if (FAILED(hr = KRG::ReadAll(image.Stream(), &bytes))) return hr;
  // An existing file is replaced. The image is finished and read first, so a failure there leaves
  // the old file untouched.
  std::ofstream file(String(path).ToUtf8(), std::ios::binary | std::ios::trunc);
  if (!file) return E_ACCESSDENIED;
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may reach the disk only on closing, so the file state is tested afterwards to
  // catch a late write error.
  file.close();
  return file ? S_OK : E_FAIL;
}

}  // namespace ovra
