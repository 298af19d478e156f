// A renderer's colour ramp as the "colorRamp" of its authoring info.
#include <Mervel/ClassicColorRamps.h>
#include <Mervel/ColorRampColors.h>
#include <Plandra/JSONSerializerCarto.h>
#include <Mervel/SymbolReaders.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

// A two-colour part that starts and ends in one colour.
ComPtr<ICIMColorRamp> SingleColorPart(ICIMColor* color) {
  ComPtr<ICIMLinearContinuousColorRamp> part = CreateAs<ICIMLinearContinuousColorRamp>(CLSID_CIMLinearContinuousColorRamp);
  if (!part) return {};
  part->putref_FromColor(color);
  part->putref_ToColor(color);
  return part.As<ICIMColorRamp>();
}

// A multipart ramp of single-colour parts, one per colour; null when none was added.
ComPtr<ICIMColorRamp> PartsOf(const std::vector<ComPtr<ICIMColor>>& colors) {
  ComPtr<ICIMMultipartColorRamp> multipart = CreateMultipartColorRamp();
  if (!multipart) return {};
  ComPtr<IArrayOfCIMColorRamp> parts = CreateAs<IArrayOfCIMColorRamp>(CLSID_ArrayOfCIMColorRamp);
  if (!parts) return {};
  LONG added = 0;
  for (const auto& color : colors) {
    if (!color) continue;
    ComPtr<ICIMColorRamp> part = SingleColorPart(color.get());
    if (part && SUCCEEDED(parts->Add(part.get()))) ++added;
  }
  if (added == 0 || FAILED(multipart->putref_ColorRamps(parts.get()))) return {};
  return multipart.As<ICIMColorRamp>();
}

}  // namespace

HRESULT JSONSerializerRendix::QueryJSONColorRamp(ICIMColorRamp* ramp, LONG classCount, IJSONObject** out) const {
  if (!ramp) return E_INVALIDARG;
  if (!out) return E_POINTER;
  const LONG samples = classCount > 12 ? classCount : 13;
  ComPtr<ICIMColorRamp> current;
  if (FAILED(Kesh::XMLClone(ramp, IID_ICIMColorRamp, current.OutVoid())) || !current) return E_FAIL;

  if (auto list = current.As<ICIMColorListRamp>()) {
    ComPtr<IArrayOfCIMColor> colors;
    list->get_Colors(colors.GetAddressOf());
    if (colors) {
      LONG n = 0;
      colors->get_Count(&n);
      if (n <= 0) return E_INVALIDARG;
      std::vector<ComPtr<ICIMColor>> items;
      for (LONG i = 0; i < n; ++i) {
        ComPtr<ICIMColor> color;
        colors->get_Item(i, color.GetAddressOf());
        items.push_back(color);
      }
      if (ComPtr<ICIMColorRamp> rebuilt = PartsOf(items)) current = rebuilt;
    }
  }
  if (current.As<ICIMSampledColorRamp>()) {
    // Sampled through the graphics library: its colours, one part each.
    KRG::ColorRamp sampled;
    std::vector<ComPtr<ICIMColor>> items;
    if (SUCCEEDED(Kesh::ToKRGColorRamp(current.get(), &sampled)))
      for (const KRG::RGBA& color : KRG::CreateColorArray(sampled, samples, 0, nullptr))
        items.push_back(Kesh::ToCIMColor(color));
    if (ComPtr<ICIMColorRamp> rebuilt = PartsOf(items)) current = rebuilt;
  }

  // The classic form of the ramp, part by part.
  ComPtr<IColorRamp> classic;
  if (SUCCEEDED(Kesh::ConvertTo9xColorRamp(current.get(), classic.GetAddressOf())) && classic) {
    ComPtr<IJSONObject> json = CreateJSONObject();
    if (json && SUCCEEDED(plandra::JSONSerializerCarto::ToJSONColorRamp(classic.get(), json.get()))) {
      *out = json.Detach();
      return S_OK;
    }
  }

  // Otherwise the ramp from its first colour to its last.
  ComPtr<ICIMColor> first = Kesh::GetCIMColorFromCIMColorRamp(current.get(), 0, 100, false);
  ComPtr<ICIMColor> last = Kesh::GetCIMColorFromCIMColorRamp(current.get(), 99, 100, false);
  ComPtr<IJSONArray> from = QueryJSONColor(first.get(), true);
  ComPtr<IJSONArray> to = QueryJSONColor(last.get(), true);
  if (!first || !to) return E_FAIL;
  ComPtr<IJSONObject> json = CreateJSONObject();
  if (!json) return E_OUTOFMEMORY;
  PutText(json.get(), L"type", L"algorithmic");
  PutText(json.get(), L"algorithm", L"ovraCIELabAlgorithm");
  json->AddArray(BString(L"fromColor"), from.get());
  json->AddArray(BString(L"toColor"), to.get());
  *out = json.Detach();
  return S_OK;
}

}  // namespace ovra
