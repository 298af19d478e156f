/*
 * A simple fill symbol that stores its properties and can write and read them as XML.
 */
#include "Carto/FillSymbol.h"

#include "CartoRegistration.h"
#include "XMLProperties.h"

namespace {

// The properties that go into the XML: a property added to the class must be listed here too.
#define CARTO_SIMPLE_FILL_XML(X) CARTO_FILL_SYMBOL_PROPERTIES(X) X(LONG, Style, LONG)

// Writes and reads itself as XML (XMLProperties.h).
class SimpleFillSymbol : public QzObject<ISimpleFillSymbol, IXMLSerialize> {
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, Style, LONG)
  CARTO_XML_SERIALIZE(SimpleFillSymbol, CARTO_SIMPLE_FILL_XML)

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // IFillSymbol is a base of the interface above and must be answered by hand.
    if (iid != IID_IFillSymbol) return QzObject::QueryOther(iid, out);
    *out = static_cast<IFillSymbol*>(this);
    AddRef();
    return S_OK;
  }
};

}  // namespace

CARTO_REGISTER(SimpleFillSymbol);
