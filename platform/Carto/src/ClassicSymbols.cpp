#include "Carto/ClassicSymbols.h"

#include "CartoRegistration.h"

namespace {

// A holder that also answers the interface its own one derives from.
template <class I, class Base>
class DerivedHolder : public QzObject<I> {
 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<Base>()) return QzObject<I>::QueryOther(iid, out);
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
};

class SimpleMarkerSymbol : public DerivedHolder<ISimpleMarkerSymbol, IMarkerSymbol> {
 public:
  SimpleMarkerSymbol() {
    Size_.v = 8.0;
    OutlineSize_.v = 1.0;
  }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_SIMPLE_MARKER_PROPERTIES(CARTO_IMPLEMENT)
};

class PictureMarkerSymbol : public DerivedHolder<IPictureMarkerSymbol, IMarkerSymbol> {
 public:
  PictureMarkerSymbol() { Size_.v = 8.0; }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)
};

class SimpleLineSymbol : public DerivedHolder<ISimpleLineSymbol, ILineSymbol> {
 public:
  SimpleLineSymbol() { Width_.v = 1.0; }
  CARTO_LINE_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, Style, LONG)
};

class PictureFillSymbol : public DerivedHolder<IPictureFillSymbol, IFillSymbol> {
 public:
  PictureFillSymbol() {
    XScale_.v = 1.0;
    YScale_.v = 1.0;
  }
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_FILL_PROPERTIES(CARTO_IMPLEMENT)
};

class TextSymbol : public QzObject<ITextSymbol> {
 public:
  TextSymbol() { Size_.v = 8.0; }
  CARTO_TEXT_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(SimpleMarkerSymbol);
CARTO_REGISTER(PictureMarkerSymbol);
CARTO_REGISTER(SimpleLineSymbol);
CARTO_REGISTER(PictureFillSymbol);
CARTO_REGISTER(TextSymbol);
