// The editing templates of a layer or standalone table: their texts and default values,
// and for layers with a renderer a thumbnail of the symbol a new feature would get.
#include <cmath>
#include <string>

#include <Krgapi/KRGExport.h>
#include <Mervel/CIMValues.h>
#include <Mervel/PreviewHelper.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/Streams.h>
#include <Qzbase/Variant.h>
#include <Rendix/Base64Utils.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/Subtypes.h>

#include "frame/TypedCreators.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

// Builds an array with one property set per editing template of a layer or table. The service
// method finds the templates and, for layers, the renderer in the map's definitions, then copies
// each template's texts and parses its default values. With a renderer, those values act as a
// sample feature: they select a symbol, which is drawn to a PNG and stored in Base64. A template
// whose symbol is missing or draws nothing is left out, while one without a renderer, or with a
// renderer of another kind, is kept without a thumbnail.
constexpr int kLineThumbnailSize = 32;  // pixels, lines and areas drawn across it

// Works on a copy, so the caller's value keeps its type. Values become comparable as text: the
// number 3 gives "3". A value that has no text form, such as VT_NULL, gives an empty text.
std::wstring TextOf(const VARIANT& value) {
  Variant copy;
  if (FAILED(VariantCopy(&copy, &value)) || !copy.ChangeType(VT_BSTR) || !copy.bstrVal) return {};
  return copy.bstrVal;
}

// The template's default values, a property set keyed by field name.
HRESULT DefaultValuesOf(ICIMEditingTemplate* editing, ComPtr<IPropertySet>& values) {
  // Created before the JSON is read, so a template without defaults yields an empty set and S_OK.
  // JSON that can't be parsed is an error, which makes the whole request fail.
  values = CreateAsPropertySet(CLSID_PropertySet);
  if (!values) return E_OUTOFMEMORY;
  BString json;
  editing->get_DefaultValues(json.Out());
  if (json.IsEmpty()) return S_OK;
  ComPtr<IJSONObject> parsed = CreateJSONObject();
  if (!parsed) return E_OUTOFMEMORY;
  HRESULT hr = parsed->FromJSONString(json);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  parsed->GetMemberCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name;
    Variant value;
    // A member that can't be read is skipped and the others are kept.
    if (SUCCEEDED(parsed->GetMemberAt(i, name.Out(), &value))) values->SetProperty(name, value);
  }
  return S_OK;
}

// The symbol a feature with `values` gets from a simple, unique value or class breaks
// renderer. False for other renderers (they draw no thumbnail); true with a null symbol
// when the renderer gives the feature none.
bool SymbolForValues(ICIMRenderer* renderer, IPropertySet* values, ComPtr<ICIMSymbolReference>& symbol) {
  symbol = nullptr;
  if (auto simple = Kesh::As<ICIMSimpleRenderer>(renderer)) {
    // A simple renderer has one symbol for all features, so the values play no part.
    simple->get_Symbol(&symbol);
    return true;
  }
  if (auto unique = Kesh::As<ICIMUniqueValueRenderer>(renderer)) {
    SAFEARRAY* raw = nullptr;
    unique->get_Fields(&raw);
    std::vector<std::wstring> key;
    // The key holds one text per renderer field, in the renderer's order. A field without a value
    // adds an empty text and isn't dropped, so the positions still line up: fields TYPE and ZONE
    // with only TYPE = 3 give "3" and "".
    for (const std::wstring& field : Kesh::TextsOf(raw)) {
      Variant value;
      values->GetProperty(BString(field.c_str()), &value);
      key.push_back(TextOf(value));
    }
    ComPtr<IArrayOfCIMUniqueValueGroup> groups;
    unique->get_Groups(&groups);
    LONG groupCount = 0;
    if (groups) groups->get_Count(&groupCount);
    for (LONG g = 0; g < groupCount; ++g) {
      ComPtr<ICIMUniqueValueGroup> group;
      ComPtr<IArrayOfCIMUniqueValueClass> classes;
      if (FAILED(groups->get_Item(g, &group)) || !group || FAILED(group->get_Classes(&classes)) || !classes) continue;
      LONG classCount = 0;
      classes->get_Count(&classCount);
      for (LONG c = 0; c < classCount; ++c) {
        ComPtr<ICIMUniqueValueClass> item;
        ComPtr<IArrayOfCIMUniqueValue> uniqueValues;
        if (FAILED(classes->get_Item(c, &item)) || !item || FAILED(item->get_Values(&uniqueValues)) || !uniqueValues)
          continue;
        LONG valueCount = 0;
        uniqueValues->get_Count(&valueCount);
        for (LONG v = 0; v < valueCount; ++v) {
          ComPtr<ICIMUniqueValue> value;
          if (FAILED(uniqueValues->get_Item(v, &value)) || !value) continue;
          SAFEARRAY* fieldValues = nullptr;
          value->get_FieldValues(&fieldValues);
          // Equal means the same number of texts, in the same order, with the same case. One class
          // can list several such combinations, and they share its symbol. The first match in
          // group and class order wins.
          if (Kesh::TextsOf(fieldValues) == key) {
            item->get_Symbol(&symbol);
            return true;
          }
        }
      }
    }
    // No class matched. Without a default symbol in use the result is true with a null symbol, and
    // the caller leaves the template out.
    VARIANT_BOOL useDefault = VARIANT_FALSE;
    unique->get_UseDefaultSymbol(&useDefault);
    if (useDefault) unique->get_DefaultSymbol(&symbol);
    return true;
  }
  if (auto breaks = Kesh::As<ICIMClassBreaksRenderer>(renderer)) {
    BString field;
    breaks->get_Field(field.Out());
    Variant value;
    values->GetProperty(field, &value);
    // Lets any finite value through if the renderer supplies no minimum.
    double minimum = -HUGE_VAL;
    breaks->get_MinimumBreak(&minimum);
    ComPtr<IArrayOfCIMClassBreak> list;
    breaks->get_Breaks(&list);
    LONG count = 0;
    // The count stays 0, and the loop is skipped, for a value that is no number, isn't finite or
    // lies below the minimum; the default symbol then decides. The conversion must stay ahead of
    // the other tests, because dblVal is valid only after it.
    if (list && value.ChangeType(VT_R8) && std::isfinite(value.dblVal) && value.dblVal >= minimum) list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMClassBreak> item;
      double upper = 0;
      if (FAILED(list->get_Item(i, &item)) || !item || FAILED(item->get_UpperBound(&upper))) continue;
      // Upper bounds are inclusive and the first one that fits wins, which relies on the breaks
      // being in ascending order. With bounds 10, 20 and 30, a value of 10 falls in the first
      // class, 10.5 in the second, and 31 in none.
      if (value.dblVal <= upper) {
        item->get_Symbol(&symbol);
        return true;
      }
    }
    VARIANT_BOOL useDefault = VARIANT_FALSE;
    breaks->get_UseDefaultSymbol(&useDefault);
    if (useDefault) breaks->get_DefaultSymbol(&symbol);
    return true;
  }
  return false;
}

// The symbol drawn into a PNG: its height and width in pixels (a point symbol's box at
// 96 dpi, else a square) and the image in Base64. S_FALSE when it draws nothing.
HRESULT DrawThumbnail(ICIMSymbolReference* reference, LONG* height, LONG* width, std::wstring* base64) {
  ComPtr<ICIMSymbol> symbol;
  if (reference) reference->get_Symbol(&symbol);
  if (!symbol) return S_FALSE;
  *height = *width = kLineThumbnailSize;
  // Symbol sizes are in points, 72 to the inch, and are rounded up so the edge isn't cut off: 10
  // points make 13.33 and so 14 pixels. The lower limit of 1 keeps the canvas from being empty.
  if (symbol.As<ICIMPointSymbol>()) {
    double w = 0, h = 0;
    if (FAILED(Kesh::PreviewHelper::QuerySymbolSize(reference, w, h, nullptr))) return S_FALSE;
    *width = std::max<LONG>(1, static_cast<LONG>(std::ceil(w * 96.0 / 72.0)));
    *height = std::max<LONG>(1, static_cast<LONG>(std::ceil(h * 96.0 / 72.0)));
  }
  ComPtr<IMemoryBlobStream> stream = CreateMemoryBlobStream();
  if (!stream) return E_OUTOFMEMORY;
  // The canvas takes its size here, so height and width must be final by now.
  Kesh::PreviewHelper painter(*width, *height, nullptr, KRG::CLSID_ExportPNG, nullptr);
  ovraKRGRasterType type = ovraKRGRasterARGB;
  HRESULT hr = painter.CreateCanvas(stream, type);
  if (FAILED(hr)) return hr;
  if (auto point = symbol.As<ICIMPointSymbol>()) hr = painter.DrawPointSymbol(point);
  else if (auto line = symbol.As<ICIMLineSymbol>()) hr = painter.DrawLineSymbol(line);
  else if (auto polygon = symbol.As<ICIMPolygonSymbol>()) hr = painter.DrawPolygonSymbol(polygon, true, nullptr, false);
  else hr = S_FALSE;
  // Called even after a failed drawing, and before the stream is read. Its code is kept in a
  // variable of its own, so that a drawing error is reported first.
  HRESULT encoded = painter.ClearImage();
  // A success code other than S_OK, such as that of an unknown symbol type, becomes S_FALSE.
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  if (FAILED(encoded)) return encoded;
  Variant bytes;
  // The bytes are read directly from the array's memory, so anything but a byte array is turned
  // away first.
  if (FAILED(hr = stream->ExportToVariant(&bytes)) || bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) return S_FALSE;
  const ULONG count = bytes.parray->rgsabound[0].cElements;
  if (count == 0) return S_FALSE;
  return Base64Utils::EncodeStreamAsBase64(static_cast<const BYTE*>(bytes.parray->pvData), count, *base64);
}

// The getter is passed as a member pointer, so one function serves all four texts. An empty text
// is stored as "", which keeps the key in the record.
HRESULT SetText(IPropertySet* record, const wchar_t* key, ICIMEditingTemplate* editing,
                HRESULT (ICIMEditingTemplate::*getter)(BSTR*)) {
  BString text;
  HRESULT hr = (editing->*getter)(text.Out());
  if (FAILED(hr)) return hr;
  return record->SetProperty(BString(key), Variant(text.IsEmpty() ? L"" : text.c_str()));
}

}  // namespace

HRESULT Osmirex::GetFeatureTemplates(BSTR mapName, LONG layerId, IArray** templates) {
  if (!templates) return E_POINTER;
  *templates = nullptr;
  if (!mapName) return E_INVALIDARG;
  // Held for the whole method, since the definitions, renderer and table below come from this
  // instance's map.
  ServiceInstanceLease lease(InstanceForMap(this, mapName), &instances);
  ServiceInstance* instance = lease.Instance();
  if (!instance || !instance->engine) return E_INVALIDARG;
  const DynamicMapService& engine = *instance->engine;

  ComPtr<IArrayOfCIMEditingTemplate> list;
  ComPtr<ICIMRenderer> renderer;
  // The id is tried as a standalone table first. A table leaves `renderer` null, so its templates
  // get no thumbnail.
  if (IMEStandaloneTable* table = engine.StandaloneTable(layerId)) {
    ComPtr<ICIMStandaloneTableDefinition> definition;
    if (FAILED(table->get_Definition(&definition)) || !definition) return E_POINTER;
    definition->get_FeatureTemplates(&list);
  } else {
    IMELayer* layer = engine.Layer(layerId);
    ComPtr<ICIMLayerDefinition> definition;
    if (layer) layer->get_LayerDefinition(&definition);
    ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>();
    // An id that belongs to neither a table nor a feature layer ends here with E_POINTER.
    if (!feature) return E_POINTER;
    feature->get_FeatureTemplates(&list);
    if (ComPtr<ICIMGeoFeatureLayerDefinition> geo = definition.As<ICIMGeoFeatureLayerDefinition>())
      geo->get_Renderer(&renderer);
  }
  ComPtr<ITable> table = GetQueryTable(instance, layerId);
  // A new feature's subtype when the template names none.
  BString subtypeField;
  LONG defaultSubtype = 0;
  if (ComPtr<ISubtypes> subtypes = table.As<ISubtypes>()) {
    VARIANT_BOOL has = VARIANT_FALSE;
    // If the table has no subtypes the field name stays empty, which switches off the subtype step
    // for each template.
    if (SUCCEEDED(subtypes->get_HasSubtype(&has)) && has) {
      subtypes->get_SubtypeFieldName(subtypeField.Out());
      subtypes->get_DefaultSubtypeCode(&defaultSubtype);
    }
  }

  ComPtr<IArray> answer = CreateArray();
  if (!answer) return E_OUTOFMEMORY;
  LONG count = 0;
  if (list) list->get_Count(&count);
  HRESULT last = S_OK;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMEditingTemplate> editing;
    // A template that can't be read is passed over, but a failure while reading its texts or
    // defaults ends the request.
    if (FAILED(list->get_Item(i, &editing)) || !editing) continue;
    ComPtr<IPropertySet> record = CreateAsPropertySet(CLSID_PropertySet);
    if (!record) return E_OUTOFMEMORY;
    HRESULT hr = SetText(record, L"<EDIT_TEMPLATE_NAME>", editing, &ICIMEditingTemplate::get_Name);
    if (SUCCEEDED(hr)) hr = SetText(record, L"<EDIT_TEMPLATE_DESCRIPTION>", editing, &ICIMEditingTemplate::get_Description);
    if (SUCCEEDED(hr)) hr = SetText(record, L"<EDIT_TEMPLATE_TAGS>", editing, &ICIMEditingTemplate::get_Tags);
    if (SUCCEEDED(hr)) hr = SetText(record, L"<EDIT_TEMPLATE_TOOL>", editing, &ICIMEditingTemplate::get_DefaultToolGUID);
    if (FAILED(hr)) return hr;
    ComPtr<IPropertySet> values;
    if (FAILED(hr = DefaultValuesOf(editing, values))) return hr;
    record->SetProperty(BString(L"<EDIT_TEMPLATE_ATTRIBUTES>"), Variant(values.As<IUnknown>().get()));
    if (!renderer) {
      answer->Add(record.As<IUnknown>());
      continue;
    }
    // The sample feature: the template's values, its subtype the default one unless named.
    if (!subtypeField.IsEmpty()) {
      Variant code;
      values->GetProperty(subtypeField, &code);
      // The test is on the value's type and not on its number, so a template that names subtype 0
      // keeps it.
      if (code.vt == VT_EMPTY || code.vt == VT_NULL) values->SetProperty(subtypeField, Variant(defaultSubtype));
    }
    ComPtr<ICIMSymbolReference> symbol;
    // Such a renderer offers no symbol to draw, so the template is answered with its texts and
    // values alone.
    if (!SymbolForValues(renderer, values, symbol)) {
      last = S_OK;
      answer->Add(record.As<IUnknown>());
      continue;
    }
    if (!symbol) continue;  // the renderer draws such a feature with no symbol
    LONG height = 0, width = 0;
    std::wstring base64;
    // Overwrites the code of the previous drawing, so the value left at the end belongs to the
    // last template that got this far.
    last = DrawThumbnail(symbol, &height, &width, &base64);
    if (last != S_OK) continue;  // nothing drawn: no template either
    ComPtr<IJSONObject> thumbnail = CreateJSONObject();
    if (!thumbnail) return E_OUTOFMEMORY;
    thumbnail->AddString(BString(L"imageData"), BString(base64.c_str()));
    thumbnail->AddString(BString(L"contentType"), BString(L"image/png"));
    thumbnail->AddLong(BString(L"height"), height);
    thumbnail->AddLong(BString(L"width"), width);
    record->SetProperty(BString(L"<EDIT_TEMPLATE_THUMBNAIL>"), Variant(thumbnail.As<IUnknown>().get()));
    answer->Add(record.As<IUnknown>());
  }
  *templates = answer.Detach();
  // S_FALSE from a drawing is turned into S_OK. A failure code is returned, but the array has been
  // handed out by then and the caller has to release it.
  return FAILED(last) ? last : S_OK;
}

}  // namespace ovra
