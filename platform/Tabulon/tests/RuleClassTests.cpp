// Rule classes of a GeoPackage through the workspace's rule extension.
#include <gtest/gtest.h>

#include <Qzbase/ServerEnvironment.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/RuleClasses.h"
#include "TestData.h"

namespace {

// Wraps a class id in the UID object that FindExtension takes. It gives null if the UID object
// cannot be created.
ComPtr<IUID> UidOf(REFCLSID clsid) {
  ComPtr<IUID> uid = Make<IUID>(CLSID_UID);
  if (uid) uid.As<IUIDSet>()->SetGUID(clsid, 0);
  return uid;
}

// Finds the rule extension through the workspace's extension manager. A failure is reported here
// but not fatal, so callers check the result for null before using it.
ComPtr<IRuleClassContainer> Rules(IWorkspace* workspace) {
  ComPtr<IWorkspaceExtensionManager> manager = ComPtr<IWorkspace>(workspace).As<IWorkspaceExtensionManager>();
  ComPtr<IUnknown> extension;
  EXPECT_TRUE(manager);
  if (manager) {
    EXPECT_EQ(S_OK, manager->FindExtension(UidOf(tabulon::CLSID_RuleClassExtension).get(), &extension));
  }
  return extension.As<IRuleClassContainer>();
}

TEST(RuleClasses, SampleCityRules) {
  ComPtr<IWorkspace> workspace = OpenSample();
  ComPtr<IRuleClassContainer> container = Rules(workspace.get());
  ASSERT_TRUE(container);
  ComPtr<IRuleClass> ruleClass;
  // The lookup ignores case, while get_Name below gives the name as it is stored.
  ASSERT_EQ(S_OK, container->get_RuleClassByName(BString(L"CITYRULES"), &ruleClass)) << LastError();
  BString name;
  ruleClass->get_Name(&name);
  EXPECT_EQ(L"CityRules", name.str());
  // fid is the first field of the cities.
  LONG index = -1;
  ruleClass->get_RuleIDFieldIndex(&index);
  EXPECT_EQ(0, index);
  ComPtr<IRules> rules;
  ASSERT_EQ(S_OK, ruleClass->get_Rules(&rules));
  // The ids have a gap, which tells a rule's id apart from its position in the list.
  const LONG ids[] = {1, 2, 10};
  const wchar_t* names[] = {L"Capital", L"Port", L"Market town"};
  // The second pass starts from an exhausted list and shows that Reset brings it back to the first
  // rule.
  for (int pass = 0; pass < 2; ++pass) {
    rules->Reset();
    for (int i = 0; i < 3; ++i) {
      LONG id = -1;
      ComPtr<IRule> rule;
      ASSERT_EQ(S_OK, rules->Next(&id, &rule));
      EXPECT_EQ(ids[i], id);
      BString ruleName, symbol;
      rules->get_RuleName(id, &ruleName);
      EXPECT_EQ(names[i], ruleName.str());
      rule->get_SymbolText(&symbol);
      // A find result of 0 means that the text starts with this member; the rest of the symbol is
      // not compared.
      EXPECT_EQ(0u, symbol.str().find(L"{\"type\":\"CIMSymbolReference\""));
    }
    // Set to 0 first so that the -1 below is known to be written by the call that reaches the end.
    LONG id = 0;
    ComPtr<IRule> none;
    EXPECT_EQ(S_FALSE, rules->Next(&id, &none));
    EXPECT_EQ(-1, id);
    EXPECT_FALSE(none);
  }
  BString missing;
  // There is a third rule, but its id is 10: names are looked up by id, not by position.
  EXPECT_EQ(E_INVALIDARG, rules->get_RuleName(3, &missing));
}

// Unknown names (also ones made to look like SQL) are refused; other extension ids and
// workspaces without rule tables have no extension.
TEST(RuleClasses, RefusalsAndOtherWorkspaces) {
  ComPtr<IWorkspace> workspace = OpenSample();
  ComPtr<IRuleClassContainer> container = Rules(workspace.get());
  ASSERT_TRUE(container);
  // The quotes have to be taken as part of the name. Were they to reach a query as syntax, the
  // second name would match every rule class instead of none.
  for (const wchar_t* name : {L"NoSuchRules", L"x' OR '1'='1", L"CityRules'--", L""}) {
    ComPtr<IRuleClass> ruleClass;
    EXPECT_EQ(E_INVALIDARG, container->get_RuleClassByName(BString(name), &ruleClass)) << name;
    EXPECT_FALSE(ruleClass);
    EXPECT_NE(std::wstring::npos, LastError().find(L"rule class")) << name;
  }
  ComPtr<IWorkspaceExtensionManager> manager = workspace.As<IWorkspaceExtensionManager>();
  ComPtr<IUnknown> extension;
  // An id that is valid but names no extension is an ordinary "not found", S_FALSE. A null id or a
  // null result pointer is a caller's error and gets an error code.
  EXPECT_EQ(S_FALSE, manager->FindExtension(UidOf(tabulon::CLSID_QueryFilter).get(), &extension));
  EXPECT_FALSE(extension);
  EXPECT_EQ(E_INVALIDARG, manager->FindExtension(nullptr, &extension));
  EXPECT_EQ(E_POINTER, manager->FindExtension(UidOf(tabulon::CLSID_RuleClassExtension).get(), nullptr));

  auto memory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  // Create hands back the path under which the same factory opens the new workspace.
  memory->Create(nullptr, BString(L"rule-classes"), &path);
  ComPtr<IWorkspace> inMemory;
  ASSERT_EQ(S_OK, memory->OpenFromFile(path, &inMemory));
  // The id is the one the sample workspace answers with S_OK, so the difference lies in the
  // workspace.
  EXPECT_EQ(S_FALSE, inMemory.As<IWorkspaceExtensionManager>()->FindExtension(
                         UidOf(tabulon::CLSID_RuleClassExtension).get(), &extension));
  EXPECT_FALSE(extension);
}

}  // namespace
