// Rule renderers are drawn as unique values on the rule-id field: one class per rule of
// the layer's rule class, with the rule's symbol, and the invalid-rule colour as the
// default symbol when the renderer draws invalid rules.
#pragma once

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Tabulon/Table.h>

namespace servimo {

// The unique value renderer standing for `rules` over `featureClass`; null when the rule
// class cannot be found or read (the layer then draws nothing, as before).
ComPtr<ICIMRenderer> RuleRendererAsUniqueValues(ICIMRuleRenderer* rules, IFeatureClass* featureClass);

}  // namespace servimo
