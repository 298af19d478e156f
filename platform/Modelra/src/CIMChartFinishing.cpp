// The finishing step of charts: a chart filled part by part ends with every part present.
#include <new>

#include <Modelra/CIMChartFinishing.h>

#include "CIMObject.h"
#include "CIMSchema.h"

namespace Modelra {
namespace {

// Creates an object of the class and returns it as I. The result is null both when creation fails
// and when the object does not answer I, and Complete reports either case as out of memory.
template <class I>
ComPtr<I> NewPart(REFCLSID clsid) {
  ComPtr<ICIMObject> object = CIMObject::Create(FindClass(clsid));
  ComPtr<I> part;
  if (object) object->QueryInterface(ole::iid_of<I>(), reinterpret_cast<void**>(part.GetAddressOf()));
  return part;
}

// Puts a new part where the getter finds none; false when nothing was missing.
template <class I, class Getter, class Setter>
HRESULT Complete(ICIMChart* chart, Getter get, Setter set, REFCLSID clsid, bool* added) {
  ComPtr<I> part;
  HRESULT hr = (chart->*get)(part.GetAddressOf());
  if (FAILED(hr)) return hr;
  // A part that is already there is left as it is, whatever it contains.
  if (part) return S_OK;
  part = NewPart<I>(clsid);
  if (!part) return E_OUTOFMEMORY;
  hr = (chart->*set)(part.get());
  // Set but never cleared here, so one flag can gather the outcome of several calls.
  if (SUCCEEDED(hr)) *added = true;
  return hr;
}

// Gives a chart object one more interface. Identity and reference count are the owner's: a query
// on the view reaches the owner's interfaces, and the view keeps no count of its own.
class ChartFinishingView final : public ICIMChartFinishing, public CIMView {
 public:
  explicit ChartFinishingView(CIMObject* owner) : owner_(owner) {}
  HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  void* Pointer() override { return static_cast<ICIMChartFinishing*>(this); }

  // Completes general properties, legend, series and axes in that order and stops at the first
  // failure, leaving parts added before it in the chart. S_OK means at least one part was added,
  // S_FALSE that the chart was already complete.
  HRESULT Finish() override {
    ComPtr<ICIMChart> chart;
    HRESULT hr = owner_->QueryInterface(ole::iid_of<ICIMChart>(), reinterpret_cast<void**>(chart.GetAddressOf()));
    if (FAILED(hr) || !chart) return FAILED(hr) ? hr : E_NOINTERFACE;
    bool added = false;
    ICIMChart* c = chart.get();
    if (FAILED(hr = Complete<ICIMChartGeneralProperties>(c, &ICIMChart::get_GeneralProperties,
                                                          &ICIMChart::putref_GeneralProperties,
                                                          CLSID_CIMChartGeneralProperties, &added)) ||
        FAILED(hr = Complete<ICIMChartLegend>(c, &ICIMChart::get_Legend, &ICIMChart::putref_Legend, CLSID_CIMChartLegend,
                                              &added)) ||
        FAILED(hr = Complete<IArrayOfCIMChartSeries>(c, &ICIMChart::get_Series, &ICIMChart::putref_Series,
                                                     CLSID_ArrayOfCIMChartSeries, &added)) ||
        FAILED(hr = Complete<IArrayOfCIMChartAxis>(c, &ICIMChart::get_Axes, &ICIMChart::putref_Axes,
                                                   CLSID_ArrayOfCIMChartAxis, &added)))
      return hr;
    return added ? S_OK : S_FALSE;
  }

 private:
  // A plain pointer; the constructor takes no reference on the owner.
  CIMObject* owner_;
};

// With nothrow, running out of memory gives null instead of an exception.
CIMView* MakeChartFinishingView(CIMObject* owner) { return new (std::nothrow) ChartFinishingView(owner); }

}  // namespace

void RegisterOperationInterfaces() {
  RegisterOperations(CLSID_CIMChart, ole::iid_of<ICIMChartFinishing>(), &MakeChartFinishingView);
}

}  // namespace Modelra
