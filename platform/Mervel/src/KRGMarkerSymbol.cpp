// The graphics marker symbol of a CIM point symbol: its painter, built once.
#include <string>

#include <Krgapi/KRGError.h>
#include <ole/refcounted.h>

#include "Mervel/CIMSymbolPainter.h"
#include "Mervel/KRGSymbols.h"

namespace Kesh {
namespace {

// Wraps one painter, which takes the CIM symbol in the constructor and serves all later extent and
// draw calls. Construction can fail without an exception, so the creator must check
// Painter().Status() before handing the object out.
class KRGMarkerSymbol final : public ole::RefCounted<IKRGBasicMarkerSymbol> {
 public:
  explicit KRGMarkerSymbol(ICIMSymbol* symbol) : painter_(symbol) {}

  const CIMSymbolPainter& Painter() const { return painter_; }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IKRGSymbol && iid != IID_IKRGBasicMarkerSymbol) return E_NOINTERFACE;
    *out = static_cast<IKRGBasicMarkerSymbol*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT get_Extent(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    painter_.MarkerExtent(width, height);
    return S_OK;
  }
  HRESULT Draw(KRG::Canvas* canvas, double x, double y) override {
    if (!canvas) return E_POINTER;
    painter_.DrawMarker(*canvas, x, y);
    return S_OK;
  }

 private:
  CIMSymbolPainter painter_;
};

}  // namespace

HRESULT ConvertToKRGSymbol(ICIMSymbol* symbol, IKRGSymbol** out, IUnknown* resources, IUnknown* placements,
                           bool /*forDisplay*/, IUnknown* leaders) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!symbol) return E_POINTER;
  // Unsupported extras are refused rather than ignored, so a caller does not get a drawing that
  // silently lacks them.
  if (resources || placements || leaders)
    return KRG::ReportError(E_NOTIMPL, L"Resource maps, marker placements and leaders are not supported.");
  ComPtr<ICIMPointSymbol> point;
  // The query only tests the kind of symbol; the painter is given the original pointer.
  symbol->QueryInterface(ole::iid_of<ICIMPointSymbol>(), point.OutVoid());
  if (!point) return KRG::ReportError(E_NOTIMPL, L"Only point symbols convert to graphics symbols.");
  auto* marker = new KRGMarkerSymbol(symbol);
  const HRESULT status = marker->Painter().Status();
  if (FAILED(status)) {
    // The text must be copied before Release, which destroys the marker and the string inside its
    // painter. On success, the reference the marker was created with passes to the caller, hence
    // no AddRef.
    const std::wstring error = marker->Painter().Error();
    marker->Release();
    return KRG::ReportError(status, error.c_str());
  }
  *out = marker;
  return S_OK;
}

}  // namespace Kesh
