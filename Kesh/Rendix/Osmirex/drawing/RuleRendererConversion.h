// Rule renderers to classic unique value renderers on the rule-id field, and the
// one-colour CIM symbol used as their default symbol.
#pragma once

#include <Carto/ClassicRenderers.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Tabulon/RuleClasses.h>
#include <Tabulon/Table.h>

struct IMELayer;

namespace ovra {

// One value per rule (the rule id in decimal, its symbol, its name as label) and, when the
// rule renderer asks for it, the default symbol labelled "Invalid Rule". E_POINTER
// without `classic`; S_FALSE, `classic` untouched, when a piece is missing (rule class,
// rule-id field, converter ...); S_OK.
HRESULT ConvertRuleRenderer(const ServerLogger& logger, LONG geometryType, IMELayer* layer, bool swatch,
                            const String& physicalDirectory, const String& virtualDirectory,
                            IFeatureRenderer** classic);

// The rule class named `name` through the feature class's workspace extension. E_POINTER
// without `ruleClass`; E_FAIL when the feature class has no workspace or the workspace no
// rule extension; else the lookup's result.
HRESULT FindRuleClass(IFeatureClass* featureClass, const String& name, IRuleClass** ruleClass);

// A point (1, 2), line (3) or polygon (4) symbol of one layer in `color` (may be null).
// E_POINTER without `reference`; E_FAIL for other geometry types or when a CIM object
// cannot be created.
HRESULT CreateSolidCIMSymbol(LONG geometryType, ICIMColor* color, ICIMSymbolReference** reference);

}  // namespace ovra
