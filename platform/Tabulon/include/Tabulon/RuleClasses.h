// Rule classes: named sets of rules kept by a workspace extension. Every feature of a
// feature class drawn by rules holds the id of its rule in the rule-id field; a rule has a
// name and a symbol (the text of a CIM symbol reference). Workspaces answer
// IWorkspaceExtensionManager; the rule extension (class id CLSID_RuleClassExtension)
// answers IRuleClassContainer.
#pragma once

#include <ole/oleauto.h>

#include <Qzbase/ServerEnvironment.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IRule : IUnknown {
  virtual HRESULT get_RuleID(LONG* id) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The rule's symbol as CIM symbol reference JSON; empty when it has none.
  virtual HRESULT get_SymbolText(BSTR* text) = 0;

 protected:
  ~IRule() = default;
};
OLE_DECLARE_IID(IRule, "{1CEBCB84-36BA-4408-964E-900ABA996E19}");

// The rules of a rule class in rule-id order.
struct IRules : IUnknown {
  virtual HRESULT Reset() = 0;
  // S_FALSE, -1 and null after the last rule.
  virtual HRESULT Next(LONG* ruleId, IRule** rule) = 0;
  // E_INVALIDARG with error info for an id of no rule.
  virtual HRESULT get_RuleName(LONG ruleId, BSTR* name) = 0;

 protected:
  ~IRules() = default;
};
OLE_DECLARE_IID(IRules, "{56F4E047-B561-4277-8457-E456D8DC765B}");

struct IRuleClass : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The index of the rule-id field among the feature class's fields.
  virtual HRESULT get_RuleIDFieldIndex(LONG* index) = 0;
  virtual HRESULT get_Rules(IRules** rules) = 0;

 protected:
  ~IRuleClass() = default;
};
OLE_DECLARE_IID(IRuleClass, "{1DE3F032-616A-44E7-B71E-203E0D4773CA}");

struct IRuleClassContainer : IUnknown {
  // E_INVALIDARG with error info when the workspace has no rule class of that name (the
  // name compares without regard to case).
  virtual HRESULT get_RuleClassByName(BSTR name, IRuleClass** ruleClass) = 0;

 protected:
  ~IRuleClassContainer() = default;
};
OLE_DECLARE_IID(IRuleClassContainer, "{E0892353-6AD7-4926-863B-35E58F30AB13}");

struct IWorkspaceExtensionManager : IUnknown {
  // The extension whose class id the UID holds; S_FALSE and null when the workspace has
  // none of that kind.
  virtual HRESULT FindExtension(IUID* extensionClass, IUnknown** extension) = 0;

 protected:
  ~IWorkspaceExtensionManager() = default;
};
OLE_DECLARE_IID(IWorkspaceExtensionManager, "{CD4B6FF9-F137-4CCD-8B23-2B848AD7F163}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tabulon {
// The rule extension of a workspace (not creatable; found through the extension manager).
inline constexpr CLSID CLSID_RuleClassExtension = OLE_GUID("{196DAE09-87E9-4F92-AD0A-83080D5EA145}");
}  // namespace tabulon
