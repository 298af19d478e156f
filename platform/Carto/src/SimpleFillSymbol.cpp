#include "Carto/FillSymbol.h"

#include "CartoRegistration.h"

namespace {

class SimpleFillSymbol : public QzObject<ISimpleFillSymbol> {
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, Style, LONG)

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != IID_IFillSymbol) return QzObject::QueryOther(iid, out);
    *out = static_cast<IFillSymbol*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace

CARTO_REGISTER(SimpleFillSymbol);
