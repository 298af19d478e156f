// The rule extension of a GeoPackage workspace (RuleClasses.h), over its tables
// gdb_rule_classes and gdb_rules.
#pragma once

#include <memory>

#include "GdalData.h"

namespace tabulon {

// The rule extension of `workspace` (which `source` serves); S_FALSE and null for
// workspaces other than GeoPackages.
HRESULT CreateRuleClassExtension(std::shared_ptr<GdalSource> source, IWorkspace* workspace, IUnknown** extension);

}  // namespace tabulon
