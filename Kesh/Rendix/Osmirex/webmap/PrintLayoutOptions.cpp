#include "webmap/PrintLayoutOptions.h"

#include <algorithm>
#include <cwchar>
#include <functional>
#include <vector>

#include <Formix/GeometryTypes.h>
#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/LayoutUtility.h>
#include <Mervel/RepositoryUtil.h>
#include <Qzbase/BString.h>
#include <Qzbase/MetadataDocument.h>
#include <Qzbase/Streams.h>
#include <Qzbase/String.h>
#include <ole/persist.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Metadata element paths of the print texts.
constexpr const wchar_t* kMetadataTitle = L"title";
constexpr const wchar_t* kMetadataContactName = L"contact/name";
constexpr const wchar_t* kMetadataCredits = L"credits";

std::vector<std::wstring> Texts(SAFEARRAY* raw) { return raw ? Kesh::TextsOf(raw) : std::vector<std::wstring>{}; }

std::wstring UriOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (auto definition = Kesh::As<ICIMDefinition>(layer)) definition->get_URI(uri.Out());
  return uri.str();
}

ComPtr<ILayoutUtility> LayoutUtility() { return CreateAs<ILayoutUtility>(mervel::CLSID_LayoutUtility); }

// Elements of the container (into groups) answering the interface.
std::vector<ComPtr<ICIMElement>> ListElements(ILayoutUtility* utility, IUnknown* container, REFIID iid) {
  std::vector<ComPtr<ICIMElement>> out;
  auto list = CreateAs<IArrayOfCIMElement>(CLSID_ArrayOfCIMElement);
  LONG count = 0;
  if (!utility || !list || FAILED(utility->ListElements(container, iid, list.get())) || FAILED(list->get_Count(&count)))
    return out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMElement> element;
    if (SUCCEEDED(list->get_Item(i, element.GetAddressOf())) && element) out.push_back(element);
  }
  return out;
}

// Visits the sublayers of a list, with `recursive` those inside composites after their composite.
void ForEachSublayer(IArrayOfCIMSubLayerBase* sublayers, bool recursive, const std::function<void(ICIMSubLayer*)>& visit,
                     int depth = 0) {
  LONG count = 0;
  if (!sublayers || depth > 64 || FAILED(sublayers->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMSubLayer> sublayer;
    if (FAILED(sublayers->get_Item(i, sublayer.GetAddressOf())) || !sublayer) continue;
    visit(sublayer.get());
    ComPtr<IArrayOfCIMSubLayerBase> children;
    if (auto composite = Kesh::As<ICIMCompositeSubLayer>(sublayer.get());
        recursive && composite && composite->get_SubLayers(children.GetAddressOf()) == S_OK)
      ForEachSublayer(children.get(), recursive, visit, depth + 1);
  }
}

ComPtr<IArrayOfCIMSubLayerBase> SublayersOf(ICIMLayerDefinition* layer) {
  ComPtr<IArrayOfCIMSubLayerBase> sublayers;
  if (auto service = Kesh::As<ICIMServiceLayerDefinition>(layer)) service->get_SubLayers(sublayers.GetAddressOf());
  return sublayers;
}

std::wstring SublayerId(ICIMSubLayer* sublayer) {
  BString id;
  if (sublayer) sublayer->get_Id(id.Out());
  return id.str();
}

class LegendBuilder {
 public:
  LegendBuilder(ICIMLayoutDocument* document, IArrayOfCIMLegendItem* items) : document_(document), items_(items) {
    if (document_) document_->get_LayerDefinitions(definitions_.GetAddressOf());
  }

  // One layer (or, without one, a URI) into the legend's items; groups give their members'.
  void AddLegendItems(ICIMLayerDefinition* layer, const std::wstring& uri, int depth = 0) {
    if (!items_ || depth > 64) return;
    if (Kesh::As<ICIMMapServiceLayerDefinition>(layer)) return;
    if (Kesh::As<ICIMGroupLayerDefinition>(layer)) {
      for (const std::wstring& child : Kesh::LayerUtil::GetGroupLayerURIs(layer)) {
        ComPtr<ICIMLayerDefinition> member = Kesh::LayerUtil::FindLayerDefinition(child.c_str(), definitions_.get());
        if (member) AddLegendItems(member.get(), std::wstring(), depth + 1);
      }
      return;
    }
    auto item = CreateAs<ICIMLegendItem>(CLSID_CIMLegendItem);
    if (!item) return;
    const std::wstring itemUri = layer ? UriOf(layer) : uri;
    if (!itemUri.empty()) item->put_LayerURI(itemUri.c_str());
    ComPtr<ICIMRenderer> renderer;
    auto feature = Kesh::As<ICIMGeoFeatureLayerDefinition>(layer);
    if (feature && feature->get_Renderer(renderer.GetAddressOf()) == S_OK && renderer &&
        (Kesh::As<ICIMDotDensityRenderer>(renderer.get()) || Kesh::As<ICIMHeatMapRenderer>(renderer.get()))) {
      BString name;
      Kesh::As<ICIMDefinition>(layer)->get_Name(name.Out());
      item->put_Name(name.str().c_str());
      item->put_ShowLayerName(VARIANT_TRUE);
      item->put_ShowHeading(VARIANT_TRUE);
    }
    items_->Add(item.get());
  }

 private:
  ICIMLayoutDocument* document_;
  IArrayOfCIMLegendItem* items_;
  ComPtr<IArrayOfCIMDefinition> definitions_;
};

// An id of "subLayerIds": a string unchanged, an integer in decimal, anything else empty.
std::wstring SublayerIdText(const JSONArr& ids, LONG index) {
  VARIANT value = ids.GetValue(index).Detach();
  std::wstring text;
  if (value.vt == VT_BSTR && value.bstrVal) text = value.bstrVal;
  else if (value.vt == VT_I4) text = String::Format(L"%d", value.lVal).str();
  else if (value.vt == VT_I8 && value.llVal >= INT32_MIN && value.llVal <= INT32_MAX)
    text = String::Format(L"%d", static_cast<int>(value.llVal)).str();
  VariantClear(&value);
  return text;
}

void ApplyLegend(JSONWebConverter& converter, ICIMLayoutDocument* document, ICIMLegend* legend,
                 const JSONObj& layoutOptions, std::vector<std::wstring>& layerList) {
  const JSONObj legendOptions = layoutOptions.GetChild(L"legendOptions");
  if (!legendOptions || legendOptions.IsEmpty() || legendOptions.GetMemberCount() == 0) {
    legend->put_AutoVisibility(VARIANT_FALSE);
    return;
  }
  VARIANT_BOOL autoAdd = VARIANT_FALSE;
  ComPtr<IArrayOfCIMLegendItem> items;
  if (SUCCEEDED(legend->get_AutoAdd(&autoAdd)) && autoAdd != VARIANT_FALSE) {
    if (legend->get_Items(items.GetAddressOf()) != S_OK || !items) {
      items = CreateAs<IArrayOfCIMLegendItem>(CLSID_ArrayOfCIMLegendItem);
      if (items && FAILED(legend->putref_Items(items.get()))) items = nullptr;
    }
    LegendBuilder builder(document, items.get());
    const JSONArr entries = legendOptions.GetArray(L"operationalLayers");
    for (LONG i = entries.GetCount() - 1; items && i >= 0; --i) {
      const JSONObj entry = entries.GetObj(i);
      if (!entry) continue;
      const std::wstring id = entry.GetString(L"id").str();
      auto found = converter.LayersByWebMapId().find(id);
      if (id.empty() || found == converter.LayersByWebMapId().end() || !found->second) continue;
      ICIMLayerDefinition* layer = found->second.get();
      builder.AddLegendItems(layer, std::wstring());
      if (!Kesh::As<ICIMServiceLayerDefinition>(layer)) continue;
      const JSONArr ids = entry.GetArray(L"subLayerIds");
      if (ids && ids.GetCount() > 0) {
        for (LONG k = ids.GetCount() - 1; k >= 0; --k) {
          const std::wstring subId = SublayerIdText(ids, k);
          const std::wstring uri = subId.empty() ? std::wstring() : CreateURIForSublayer(layer, subId);
          if (!uri.empty()) builder.AddLegendItems(nullptr, uri);
        }
      } else {
        ForEachSublayer(SublayersOf(layer).get(), true, [&](ICIMSubLayer* sublayer) {
          if (!Kesh::As<ICIMCompositeSubLayer>(sublayer))
            builder.AddLegendItems(nullptr, CreateURIForSublayer(layer, SublayerId(sublayer)));
        });
      }
    }
  }
  // A legend that makes no items keeps its whole layer list; else the list keeps the layers and sublayers
  // that have no item.
  if (autoAdd == VARIANT_FALSE) return;
  LONG count = 0;
  if (items) items->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLegendItem> item;
    BString uri;
    if (FAILED(items->get_Item(i, item.GetAddressOf())) || !item || FAILED(item->get_LayerURI(uri.Out()))) continue;
    layerList.erase(std::remove(layerList.begin(), layerList.end(), uri.str()), layerList.end());
  }
}

bool IsUnitMetric(LONG code) {
  switch (code) {
    case formix::kUnitMillimeters:
    case formix::kUnitCentimeters:
    case formix::kUnitMeters:
    case formix::kUnitKilometers:
    case formix::kUnitDecimeters:
      return true;
    default:
      return false;
  }
}

// The label a unit gives itself.
const wchar_t* UnitLabel(LONG code) {
  switch (code) {
    case formix::kUnitInches: return L"Inches";
    case formix::kUnitPoints: return L"Points";
    case formix::kUnitFeet: return L"Feet";
    case formix::kUnitYards: return L"Yards";
    case formix::kUnitMiles: return L"Miles";
    case formix::kUnitNauticalMiles: return L"Nautical Miles";
    case formix::kUnitMillimeters: return L"Millimeters";
    case formix::kUnitCentimeters: return L"Centimeters";
    case formix::kUnitMeters: return L"Meters";
    case formix::kUnitKilometers: return L"Kilometers";
    case formix::kUnitDecimeters: return L"Decimeters";
    default: return L"";
  }
}

void ApplyScaleBars(ILayoutUtility* utility, ICIMLayout* layout, const JSONObj& options) {
  for (const ComPtr<ICIMElement>& element : ListElements(utility, layout, IID_ICIMScaleBar)) {
    ComPtr<ICIMScaleBar> bar = Kesh::As<ICIMScaleBar>(element.get());
    LONG units = formix::kUnitUnknown;
    if (!bar || FAILED(bar->get_Units(&units))) continue;
    if (units == formix::kUnitDecimalDegrees) continue;  // angular: kept as the template has it
    const bool metric = IsUnitMetric(units);
    const BString keyword = options.GetString(metric ? L"metricUnit" : L"nonMetricUnit");
    const BString label = options.GetString(metric ? L"metricLabel" : L"nonMetricLabel");
    const LONG code = keyword.str().empty() ? 0 : ConvertStringUnit(keyword.str().c_str());
    if (code != 0 && code != units) {
      bar->put_Units(code);
      bar->put_UnitLabel(UnitLabel(code));
    }
    if (!label.str().empty()) bar->put_UnitLabel(label.str().c_str());
  }
}

void ApplyCustomTextElement(ILayoutUtility* utility, ICIMLayout* layout, const JSONObj& entry) {
  if (!entry || entry.GetMemberCount() < 1) return;
  BString name;
  VARIANT value = entry.GetMemberAt(0, name.Out()).Detach();
  if (name.str().empty() || value.vt != VT_BSTR) {
    VariantClear(&value);
    return;
  }
  const std::wstring text = value.bstrVal ? value.bstrVal : L"";
  VariantClear(&value);
  const std::wstring wanted = L"{" + name.str() + L"}";
  for (const ComPtr<ICIMElement>& element : ListElements(utility, layout, IID_ICIMGraphicElement)) {
    BString elementName;
    if (FAILED(element->get_Name(elementName.Out())) || QzCompareNoCase(elementName.str().c_str(), wanted.c_str()) != 0)
      continue;
    ComPtr<ICIMGraphic> graphic;
    ComPtr<ICIMTextGraphic> textGraphic;
    if (Kesh::As<ICIMGraphicElement>(element.get())->get_Graphic(graphic.GetAddressOf()) == S_OK)
      textGraphic = Kesh::As<ICIMTextGraphic>(graphic.get());
    if (!textGraphic) break;
    textGraphic->put_Text(text.c_str());
  }
}

ComPtr<ICIMBinaryReference> FindBinaryReference(IArrayOfCIMBinaryReference* references, const std::wstring& uri) {
  LONG count = 0;
  if (!references || uri.empty() || FAILED(references->get_Count(&count))) return nullptr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString referenceUri;
    if (SUCCEEDED(references->get_Item(i, reference.GetAddressOf())) && reference &&
        SUCCEEDED(reference->get_URI(referenceUri.Out())) && referenceUri.str() == uri)
      return reference;
  }
  return nullptr;
}

using MetadataStep = std::function<void(IPropertySet*)>;

// The record's bytes through a memory stream: loaded from, or saved to.
HRESULT LoadMetadata(IPersistStreamInit* persist, SAFEARRAY* bytes) {
  auto stream = CreateAs<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  if (!stream || !bytes) return E_FAIL;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = bytes;
  HRESULT hr = stream->ImportFromVariant(value);
  return SUCCEEDED(hr) ? persist->Load(stream.get()) : hr;
}

HRESULT SaveMetadata(IPersistStreamInit* persist, SAFEARRAY** bytes) {
  auto stream = CreateAs<IMemoryBlobStream>(CLSID_MemoryBlobStream);
  if (!stream) return E_FAIL;
  HRESULT hr = persist->Save(stream.get(), FALSE);
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(hr)) hr = stream->ExportToVariant(&value);
  if (SUCCEEDED(hr) && value.vt != (VT_ARRAY | VT_UI1)) hr = E_FAIL;
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *bytes = value.parray;
  return S_OK;
}

void UpdateLayoutMetadata(ICIMLayoutDocument* document, ICIMLayout* layout, const MetadataStep& step) {
  BString metadataUri;
  ComPtr<IArrayOfCIMBinaryReference> references;
  layout->get_MetadataURI(metadataUri.Out());
  document->get_BinaryReferences(references.GetAddressOf());
  auto record = CreateAs<IPropertySet>(CLSID_MetadataPropertySet);
  ComPtr<IPersistStreamInit> persist = Kesh::As<IPersistStreamInit>(record.get());
  if (!record || !persist) return;

  if (ComPtr<ICIMBinaryReference> reference = FindBinaryReference(references.get(), metadataUri.str())) {
    SAFEARRAY* bytes = nullptr;
    reference->get_Data(&bytes);
    const HRESULT loaded = LoadMetadata(persist.get(), bytes);
    if (bytes) SafeArrayDestroy(bytes);
    if (FAILED(loaded)) return;  // a record that is no metadata document stays as it is
    step(record.get());
    SAFEARRAY* saved = nullptr;
    if (SUCCEEDED(SaveMetadata(persist.get(), &saved))) {
      reference->put_Data(saved);
      SafeArrayDestroy(saved);
    }
    return;
  }

  if (FAILED(persist->InitNew())) return;
  step(record.get());
  SAFEARRAY* saved = nullptr;
  if (FAILED(SaveMetadata(persist.get(), &saved))) return;
  const std::wstring path = Kesh::RepositoryUtil::CreateGUIDRepositoryPath(L"Metadata");
  auto reference = CreateAs<ICIMBinaryReference>(CLSID_CIMBinaryReference);
  if (!path.empty() && reference && SUCCEEDED(reference->put_URI(path.c_str())) && SUCCEEDED(reference->put_Data(saved))) {
    if (!references) {
      references = CreateAs<IArrayOfCIMBinaryReference>(CLSID_ArrayOfCIMBinaryReference);
      if (references && FAILED(document->putref_BinaryReferences(references.get()))) references = nullptr;
    }
    if (references && SUCCEEDED(references->Add(reference.get()))) layout->put_MetadataURI(path.c_str());
  }
  SafeArrayDestroy(saved);
}

void ApplyElementOverrides(ILayoutUtility* utility, ICIMLayout* layout, const JSONObj& overrides) {
  const LONG count = overrides ? overrides.GetMemberCount() : 0;
  for (LONG i = 0; utility && i < count; ++i) {
    BString name;
    VARIANT value = overrides.GetMemberAt(i, name.Out()).Detach();
    ComPtr<IJSONObject> object;
    if (value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) object = Kesh::As<IJSONObject>(value.punkVal);
    VariantClear(&value);
    if (!object) continue;
    const std::optional<VARIANT_BOOL> visible = JSONObj(object.get()).GetBool(L"visible");
    ComPtr<ICIMElement> element;
    if (visible && utility->FindElementByName(layout, name.str().c_str(), element.GetAddressOf()) == S_OK && element)
      element->put_Visible(*visible != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

void SetText(IPropertySet* record, const wchar_t* name, const BString& text) {
  if (text.str().empty()) return;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text.str().c_str());
  BString property(name);
  record->SetProperty(property, value);
  VariantClear(&value);
}

}  // namespace

std::wstring CreateURIForSublayer(ICIMLayerDefinition* serviceLayer, const std::wstring& sublayerId) {
  const std::wstring uri = UriOf(serviceLayer);
  if (uri.empty() || sublayerId.empty()) return {};
  return uri + L"/" + sublayerId;
}

LONG ConvertStringUnit(const wchar_t* keyword) {
  static const struct {
    const wchar_t* keyword;
    LONG code;
  } kUnits[] = {
      {L"ovraInches", formix::kUnitInches},           {L"ovraPoints", formix::kUnitPoints},
      {L"ovraFeet", formix::kUnitFeet},               {L"ovraYards", formix::kUnitYards},
      {L"ovraMiles", formix::kUnitMiles},             {L"ovraNauticalMiles", formix::kUnitNauticalMiles},
      {L"ovraMillimeters", formix::kUnitMillimeters}, {L"ovraCentimeters", formix::kUnitCentimeters},
      {L"ovraMeters", formix::kUnitMeters},           {L"ovraKilometers", formix::kUnitKilometers},
      {L"ovraDecimeters", formix::kUnitDecimeters},
  };
  for (const auto& unit : kUnits)
    if (keyword && std::wcscmp(keyword, unit.keyword) == 0) return unit.code;
  return 0;
}

HRESULT ApplyPrintLayoutOptions(JSONWebConverter& converter, const JSONObj& layoutOptions) {
  ComPtr<ICIMLayoutDocument> document = Kesh::As<ICIMLayoutDocument>(converter.CurrentLayoutDocument().get());
  ComPtr<ICIMLayout> layout;
  if (!document || document->get_Layout(layout.GetAddressOf()) != S_OK || !layout) return S_FALSE;
  ComPtr<ILayoutUtility> utility = LayoutUtility();

  // The first legend only.
  ComPtr<ICIMLegend> legend;
  if (std::vector<ComPtr<ICIMElement>> legends = ListElements(utility.get(), layout.get(), IID_ICIMLegend); !legends.empty())
    legend = Kesh::As<ICIMLegend>(legends.front().get());

  // The legend's layer list: every layer of the document and every sublayer of its service layers.
  std::vector<std::wstring> layerList;
  if (legend) {
    SAFEARRAY* raw = nullptr;
    if (legend->get_Layers(&raw) == S_OK) layerList = Texts(raw);
    ComPtr<IArrayOfCIMDefinition> definitions;
    LONG count = 0;
    if (document->get_LayerDefinitions(definitions.GetAddressOf()) == S_OK && definitions) definitions->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMDefinition> definition;
      if (FAILED(definitions->get_Item(i, definition.GetAddressOf()))) continue;
      ComPtr<ICIMLayerDefinition> layer = Kesh::As<ICIMLayerDefinition>(definition.get());
      if (!layer) continue;
      layerList.push_back(UriOf(layer.get()));
      ForEachSublayer(SublayersOf(layer.get()).get(), true, [&](ICIMSubLayer* sublayer) {
        const std::wstring uri = CreateURIForSublayer(layer.get(), SublayerId(sublayer));
        if (!uri.empty()) layerList.push_back(uri);
      });
    }
  }

  if (layoutOptions && !layoutOptions.IsEmpty()) {
    if (legend) ApplyLegend(converter, document.get(), legend.get(), layoutOptions, layerList);

    const JSONObj scaleBarOptions = layoutOptions.GetChild(L"scaleBarOptions");
    if (scaleBarOptions && !scaleBarOptions.IsEmpty()) ApplyScaleBars(utility.get(), layout.get(), scaleBarOptions);

    layoutOptions.GetArray(L"customTextElements").ForEachObject([&](const JSONObj& entry) {
      ApplyCustomTextElement(utility.get(), layout.get(), entry);
    });

    const BString title = layoutOptions.GetString(L"titleText");
    const BString author = layoutOptions.GetString(L"authorText");
    const BString copyright = layoutOptions.GetString(L"copyrightText");
    if (!title.str().empty() || !author.str().empty() || !copyright.str().empty())
      UpdateLayoutMetadata(document.get(), layout.get(), [&](IPropertySet* record) {
        SetText(record, kMetadataTitle, title);
        SetText(record, kMetadataContactName, author);
        SetText(record, kMetadataCredits, copyright);
      });

    ApplyElementOverrides(utility.get(), layout.get(), layoutOptions.GetChild(L"elementOverrides"));
  }

  if (legend) {
    if (SAFEARRAY* list = Kesh::NewTextsArray(layerList)) {
      legend->put_Layers(list);
      SafeArrayDestroy(list);
    }
  }
  return S_OK;
}

}  // namespace ovra
