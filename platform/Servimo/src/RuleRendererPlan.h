// Rule renderers are drawn as unique values on the rule-id field: one class per rule of
// the layer's rule class, with the rule's symbol, and the invalid-rule colour as the
// default symbol when the renderer draws invalid rules.
#pragma once

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

#include <memory>
#include <string>
#include <vector>

#include <ogr_geometry.h>

namespace servimo {

// The unique value renderer standing for `rules` over `featureClass`; null when the rule
// class cannot be found or read (the layer then draws nothing, as before).
ComPtr<ICIMRenderer> RuleRendererAsUniqueValues(ICIMRuleRenderer* rules, IFeatureClass* featureClass);

// One class of a rule renderer's own class list: its symbol, the where clause of the
// features it draws (empty: all), its filter geometry and its scale denominators (0: no limit).
struct InlineRuleClass {
  ComPtr<ICIMSymbolReference> symbol;
  std::wstring where;
  std::wstring filterGeometry;  // geometry JSON the drawn shapes must intersect (empty: none)
  double minScale = 0.0;  // drawn from this scale on
  double maxScale = 0.0;  // drawn below this scale
  bool Applies(double scale) const;
};

// The classes `rules` holds itself, in order; empty when it holds none (it then names a
// rule class of the data instead).
std::vector<InlineRuleClass> InlineRuleClasses(ICIMRuleRenderer* rules);

// The where clause of a class's query: the class's clause checked on its own against
// `table` (so it cannot reach out of its parentheses), joined to `definition` by AND.
HRESULT RuleClassWhereClause(ITable* table, const std::wstring& definition, const std::wstring& where,
                             std::wstring* combined);

// The class's filter geometry read from `json` and taken into `dataSr` (null: left in its
// own reference); an error with error info when it cannot be read or projected.
HRESULT RuleClassFilterShape(const std::wstring& json, const OGRSpatialReference* dataSr,
                             std::unique_ptr<OGRGeometry>* shape);

}  // namespace servimo
