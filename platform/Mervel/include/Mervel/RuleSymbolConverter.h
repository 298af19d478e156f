// The rule symbol converter: the CIM symbol of one rule of a rule class (Tabulon's rule
// classes keep a rule's symbol as CIM symbol reference JSON).
#pragma once

#include <Modelra/CIM.h>
#include <Tabulon/RuleClasses.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IRuleSymbolHolder : IUnknown {
  virtual HRESULT get_SymbolReference(ICIMSymbolReference** reference) = 0;

 protected:
  ~IRuleSymbolHolder() = default;
};
OLE_DECLARE_IID(IRuleSymbolHolder, "{2DD5665F-FD3C-4935-9799-AA5CC4023E69}");

struct IRuleSymbolConverter : IUnknown {
  // A holder of the rule's symbol for the geometry type (1 point, 2 multipoint, 3
  // polyline, 4 polygon): the rule's stored symbol when it reads as a symbol reference
  // of that kind (a point symbol for points, a line symbol for lines, a polygon symbol
  // for polygons). E_INVALIDARG with error info for a rule without such a symbol, whose
  // text is no symbol reference, or of another kind; `ruleName` names it in the message.
  virtual HRESULT ConvertRule(IRule* rule, LONG geometryType, BSTR ruleName, IRuleSymbolHolder** holder) = 0;

 protected:
  ~IRuleSymbolConverter() = default;
};
OLE_DECLARE_IID(IRuleSymbolConverter, "{01D7E18E-6E7B-414B-B79E-36784F934765}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {
inline constexpr CLSID CLSID_RuleSymbolConverter = OLE_GUID("{D1A3327F-935E-4015-B2DB-B355A893B9B4}");
}  // namespace Kesh
