// Rule classes, from the workspace tables gdb_rule_classes and gdb_rules.
#include "Tabulon/RuleClasses.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <Formix/ErrorReport.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "RuleClassesInternal.h"

namespace tabulon {
namespace {

// Each refusal here carries E_INVALIDARG and differs only in its text and in the interface it is
// reported for.
HRESULT Fail(REFIID iid, const std::wstring& message) { return formix::ReportError(E_INVALIDARG, iid, message, L"Tabulon"); }

// One row of gdb_rules, held by value. RuleClass, Rules and Rule each keep their own copy, so none
// of them depends on another staying alive.
struct RuleEntry {
  LONG id = 0;
  std::wstring name;
  std::wstring symbol;
};

class Rule final : public QzObject<IRule> {
 public:
  explicit Rule(RuleEntry entry) : entry_(std::move(entry)) {}
  HRESULT get_RuleID(LONG* id) override { return id ? (*id = entry_.id, S_OK) : E_POINTER; }
  HRESULT get_Name(BSTR* name) override { return name ? BString(entry_.name).CopyTo(name) : E_POINTER; }
  HRESULT get_SymbolText(BSTR* text) override { return text ? BString(entry_.symbol).CopyTo(text) : E_POINTER; }

 private:
  RuleEntry entry_;
};

// Combines a forward cursor with a lookup by id over one private list. Only Reset and Next touch
// the cursor, so get_RuleName can be called in the middle of an enumeration.
class Rules final : public QzObject<IRules> {
 public:
  explicit Rules(std::vector<RuleEntry> entries) : entries_(std::move(entries)) {}
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }
  HRESULT Next(LONG* ruleId, IRule** rule) override {
    if (!ruleId || !rule) return E_POINTER;
    *ruleId = -1;
    *rule = nullptr;
    // Both outputs are already -1 and null here, so the end of the list never hands back stale
    // values. Further calls keep giving S_FALSE until Reset.
    if (next_ >= entries_.size()) return S_FALSE;
    const RuleEntry& entry = entries_[next_++];
    ComPtr<IRule> made = QzMakeObject<Rule, IRule>(entry);
    if (!made) return E_OUTOFMEMORY;
    *ruleId = entry.id;
    *rule = made.Detach();
    return S_OK;
  }
  HRESULT get_RuleName(LONG ruleId, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // A linear search; if an id occurs twice, the first entry wins.
    for (const RuleEntry& entry : entries_) {
      if (entry.id == ruleId) return BString(entry.name).CopyTo(name);
    }
    return Fail(IID_IRules, L"There is no rule " + std::to_wstring(ruleId) + L".");
  }

 private:
  std::vector<RuleEntry> entries_;
  size_t next_ = 0;
};

class RuleClass final : public QzObject<IRuleClass> {
 public:
  RuleClass(std::wstring name, LONG fieldIndex, std::vector<RuleEntry> rules)
      : name_(std::move(name)), fieldIndex_(fieldIndex), rules_(std::move(rules)) {}
  HRESULT get_Name(BSTR* name) override { return name ? BString(name_).CopyTo(name) : E_POINTER; }
  HRESULT get_RuleIDFieldIndex(LONG* index) override { return index ? (*index = fieldIndex_, S_OK) : E_POINTER; }
  // Every call builds a new Rules with its own copy and its cursor at 0, so two callers can
  // enumerate without disturbing each other.
  HRESULT get_Rules(IRules** rules) override {
    if (!rules) return E_POINTER;
    *rules = QzMakeObject<Rules, IRules>(rules_).Detach();
    return *rules ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::wstring name_;
  // Position of the rule id field in the class's table, resolved once when the class is looked up;
  // get_RuleClassByName refuses a negative one.
  LONG fieldIndex_;
  std::vector<RuleEntry> rules_;
};

// Texts from the workspace go in as SQL literals only.
class RuleClassExtension final : public QzObject<IRuleClassContainer> {
 public:
  RuleClassExtension(std::shared_ptr<GdalSource> source, IWorkspace* workspace)
      : source_(std::move(source)), workspace_(workspace) {}

  // Finds the class row, then its rules, then turns the stored table and field names into a field
  // index. The output stays null on every failure.
  HRESULT get_RuleClassByName(BSTR name, IRuleClass** ruleClass) override {
    if (!ruleClass) return E_POINTER;
    *ruleClass = nullptr;
    const std::wstring wanted = BString(name).str();
    std::vector<std::vector<std::string>> classes, rows;
    {
      // The lock spans both queries, so they run as one step for other users of this lock. It ends
      // with the block, before the table is opened.
      std::lock_guard<std::recursive_mutex> guard(source_->lock);
      const std::string literal = SqlLiteral(ole::ToUtf8(wanted));
      classes = source_->Query("SELECT rule_class_name, table_name, rule_id_field FROM gdb_rule_classes "
                               "WHERE rule_class_name = " + literal + " COLLATE NOCASE");
      // Exactly one match is required. NOCASE can match both "Roads" and "ROADS", and two rows are
      // refused just like none. The rules query names no collation, so it uses the stored spelling
      // from classes[0][0] and not the caller's.
      if (classes.size() == 1 && classes[0].size() == 3)
        rows = source_->Query("SELECT rule_id, rule_name, symbol FROM gdb_rules WHERE rule_class_name = " +
                              SqlLiteral(classes[0][0]) + " ORDER BY rule_id");
    }
    if (classes.size() != 1 || classes[0].size() != 3)
      return Fail(IID_IRuleClassContainer, L"There is no rule class \"" + wanted + L"\".");
    ComPtr<ITable> table;
    LONG index = -1;
    const std::wstring tableName = ole::FromUtf8(classes[0][1]), fieldName = ole::FromUtf8(classes[0][2]);
    // A table that cannot be opened and a field that cannot be found end in the same error. The
    // index starts at -1, so a FindField that succeeds without finding anything is caught as well.
    if (FAILED(workspace_->OpenTable(BString(tableName), &table)) || !table ||
        FAILED(table->FindField(BString(fieldName), &index)) || index < 0)
      return Fail(IID_IRuleClassContainer, L"The rule class \"" + wanted + L"\" names the field \"" + fieldName +
                                               L"\" of \"" + tableName + L"\", which does not exist.");
    std::vector<RuleEntry> rules;
    // Malformed rows are left out one by one; they do not fail the whole class.
    for (const auto& row : rows) {
      if (row.size() != 3) continue;
      char* end = nullptr;
      const long id = std::strtol(row[0].c_str(), &end, 10);
      // "12" stops at the terminator and is kept, while "12a" stops at 'a' and is skipped. Empty
      // text needs its own test, since strtol would give 0 with *end also zero. The range test
      // keeps the cast to LONG from changing the value where long is wider.
      if (row[0].empty() || *end || id < INT32_MIN || id > INT32_MAX) continue;
      rules.push_back(RuleEntry{static_cast<LONG>(id), ole::FromUtf8(row[1]), ole::FromUtf8(row[2])});
    }
    *ruleClass = QzMakeObject<RuleClass, IRuleClass>(ole::FromUtf8(classes[0][0]), index, std::move(rules)).Detach();
    return *ruleClass ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Shared ownership keeps the source and its lock alive for as long as the extension lives.
  std::shared_ptr<GdalSource> source_;
  ComPtr<IWorkspace> workspace_;
};

}  // namespace

// A null source or workspace is answered like a workspace of another kind, with S_FALSE and null.
// S_FALSE passes SUCCEEDED, so callers must test the pointer too.
HRESULT CreateRuleClassExtension(std::shared_ptr<GdalSource> source, IWorkspace* workspace, IUnknown** extension) {
  if (!extension) return E_POINTER;
  *extension = nullptr;
  if (!source || !workspace || !source->IsGeoPackage()) return S_FALSE;
  *extension = QzMakeObject<RuleClassExtension, IUnknown>(std::move(source), workspace).Detach();
  return *extension ? S_OK : E_OUTOFMEMORY;
}

}  // namespace tabulon
