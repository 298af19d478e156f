// The simple renderer and the legend order of renderers and visual variables.
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

// The renderer type is tested before `output`, so another kind of renderer gives S_FALSE even with
// a null output. A symbol that cannot be written does not fail the call.
HRESULT JSONSerializerRendix::QueryJSONSimpleRenderer(LONG geometryType, const ServerLogger* logger,
                                                      IUnknown* renderer, IJSONObject* output, bool cimSymbols,
                                                      bool scene, bool extrudePolygons) {
  ComPtr<ICIMSimpleRenderer> simple = Kesh::As<ICIMSimpleRenderer>(renderer);
  if (!simple) return S_FALSE;
  if (!output) return E_POINTER;
  PutText(output, L"type", L"simple");
  auto symbol = Object<ICIMSymbolReference>(simple.get(), &ICIMSimpleRenderer::get_Symbol);
  ComPtr<IJSONObject> symbolJSON = CreateJSONObject();
  // Starts as a failure so that a symbol object that could not be created is not taken for a
  // downgrade, which only S_FALSE stands for.
  HRESULT symbolResult = E_FAIL;
  if (symbolJSON) {
    symbolResult = QueryJSONSymbol(geometryType, symbol.get(), symbolJSON.get(), cimSymbols, false, scene, false,
                                   extrudePolygons);
    // Added whatever the result was, so "symbol" is present even when the query failed and may
    // then be incomplete.
    output->AddObject(BString(L"symbol"), symbolJSON.get());
  }
  auto alternates = Object<IArrayOfCIMSymbolReference>(simple.get(), &ICIMSimpleRenderer::get_AlternateSymbols);
  ComPtr<IJSONArray> alternateJSON =
      QueryJSONAlternateSymbols(alternates.get(), geometryType, cimSymbols, scene, extrudePolygons);
  // Null means there is nothing to write, so the member is left out.
  if (alternateJSON) output->AddArray(BString(L"alternateSymbols"), alternateJSON.get());
  if (symbolResult == S_FALSE) LogRendererSymbolDowngrade(logger, 5);
  BString label = Text(simple.get(), &ICIMSimpleRenderer::get_Label);
  // An empty label or description is left out and not written as an empty text.
  if (!label.IsEmpty()) PutText(output, L"label", label.c_str());
  BString description = Text(simple.get(), &ICIMSimpleRenderer::get_Description);
  if (!description.IsEmpty()) PutText(output, L"description", description.c_str());
  return S_OK;
}

void JSONSerializerRendix::WriteLegendOrder(IJSONObject* object, VARIANT_BOOL ascending) {
  if (!object) return;
  // Reuses a "legendOptions" object already on the renderer or visual variable, so other members
  // in it are kept and just the order is set.
  ComPtr<IJSONObject> legend = MemberObject(object, L"legendOptions");
  if (legend) PutText(legend.get(), L"order", ascending ? L"ascendingValues" : L"descendingValues");
}

}  // namespace ovra
