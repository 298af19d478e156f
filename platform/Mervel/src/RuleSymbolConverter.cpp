// The rule symbol converter: a rule's stored symbol reference, read back and checked
// against the geometry type it is to draw.
#include "Mervel/RuleSymbolConverter.h"

#include <string>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <ole/errorinfo.h>

#include "Mervel/CIMValues.h"

namespace Kesh {
namespace {

HRESULT Refuse(const std::wstring& message) {
  return ole::PostErrorInfo(IID_IRuleSymbolConverter, L"Mervel", message.c_str(), E_INVALIDARG);
}

class RuleSymbolHolder final : public QzObject<IRuleSymbolHolder> {
 public:
  explicit RuleSymbolHolder(ComPtr<ICIMSymbolReference> reference) : reference_(std::move(reference)) {}
  HRESULT get_SymbolReference(ICIMSymbolReference** reference) override { return reference_.CopyTo(reference); }

 private:
  ComPtr<ICIMSymbolReference> reference_;
};

bool FitsGeometry(ICIMSymbol* symbol, LONG geometryType) {
  switch (geometryType) {
    case 1:
    case 2: return static_cast<bool>(As<ICIMPointSymbol>(symbol));
    case 3: return static_cast<bool>(As<ICIMLineSymbol>(symbol));
    case 4: return static_cast<bool>(As<ICIMPolygonSymbol>(symbol));
    default: return false;
  }
}

class RuleSymbolConverter final : public QzObject<IRuleSymbolConverter> {
 public:
  HRESULT ConvertRule(IRule* rule, LONG geometryType, BSTR ruleName, IRuleSymbolHolder** holder) override {
    if (!holder) return E_POINTER;
    *holder = nullptr;
    const std::wstring name = BString(ruleName).str();
    BString text;
    if (!rule || FAILED(rule->get_SymbolText(text.Out())) || text.IsEmpty())
      return Refuse(L"The rule \"" + name + L"\" has no symbol.");
    ComPtr<ICIMSerializer> serializer;
    HRESULT hr = QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
    if (FAILED(hr) || !serializer) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> object;
    ComPtr<ICIMSymbolReference> reference;
    ComPtr<ICIMSymbol> symbol;
    if (FAILED(serializer->FromJSON(text.c_str(), &object)) || !(reference = As<ICIMSymbolReference>(object.get())))
      return Refuse(L"The symbol of the rule \"" + name + L"\" is no symbol reference.");
    if (FAILED(reference->get_Symbol(&symbol)) || !symbol || !FitsGeometry(symbol.get(), geometryType))
      return Refuse(L"The symbol of the rule \"" + name + L"\" does not draw geometry type " +
                    std::to_wstring(geometryType) + L".");
    *holder = QzMakeObject<RuleSymbolHolder, IRuleSymbolHolder>(reference).Detach();
    return *holder ? S_OK : E_OUTOFMEMORY;
  }
};

}  // namespace

static const QzClassRegistrar ruleSymbolConverterRegistrar(CLSID_RuleSymbolConverter, L"RuleSymbolConverter",
                                                          &QzCreateObjectOf<RuleSymbolConverter>);

}  // namespace Kesh
