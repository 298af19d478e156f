/*
 * Translates data-function arguments in expressions between web names and CIM names. PathHelper
 * first collects the lookups, from explicit inserts or from a map and its tables, and the two
 * Expression methods then apply them in opposite directions. Both leave the text scanning to
 * RewriteArguments and pass a callback that maps one literal according to the rule's kind. A name
 * without a lookup stays as written. Relationship arguments need both the labels and the
 * relationship info, so BuildRelationshipInfo or an explicit insert must come before they can be
 * rewritten.
 */
#include "Mervel/TolvexUtil.h"

#include <cwctype>
#include <functional>

#include <Qzbase/BString.h>
#include <Servimo/MEMap.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/RelationshipClass.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

namespace Kesh::TolvexUtil {
namespace {

// Maps character by character and keeps the length, so an index into the result is valid in the
// original text as well; RewriteArguments depends on this.
std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

template <class I>
std::wstring NameOf(I* object) {
  ComPtr<IDataset> dataset = ComPtr<IUnknown>(object).As<IDataset>();
  BString name;
  if (dataset) dataset->get_Name(name.Out());
  return name.str();
}

// Takes the getter as a member pointer so that labels and key names share one reader. The result
// code is not looked at, and the text is returned as the getter left it.
std::wstring Text(HRESULT (STDMETHODCALLTYPE IRelationshipClass::*get)(BSTR*), IRelationshipClass* relationship) {
  BString text;
  (relationship->*get)(text.Out());
  return text.str();
}

bool IsIdentifierChar(wchar_t c) { return std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c == L'$'; }

// The end of the string literal starting at `at` (its closing quote), npos when unterminated.
size_t LiteralEnd(const std::wstring& text, size_t at) {
  const wchar_t quote = text[at];
  for (size_t i = at + 1; i < text.size(); ++i) {
    // Steps over the character after a backslash, so an escaped quote does not end the literal:
    // for "a\"b" starting at 0 the result is 5, not 3.
    if (text[i] == L'\\') ++i;
    else if (text[i] == quote) return i;
  }
  return std::wstring::npos;
}

std::wstring Unescape(const std::wstring& body) {
  std::wstring out;
  for (size_t i = 0; i < body.size(); ++i) {
    // Drops the backslash and keeps the next character as it is. A lone backslash at the end has
    // nothing to escape and is kept.
    if (body[i] == L'\\' && i + 1 < body.size()) ++i;
    out += body[i];
  }
  return out;
}

// Escapes backslashes and the one quote character that encloses the literal, so the other kind of
// quote passes through unchanged and a replacement cannot end the literal early.
std::wstring Escape(const std::wstring& text, wchar_t quote) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == quote || c == L'\\') out += L'\\';
    out += c;
  }
  return out;
}

size_t SkipSpace(const std::wstring& text, size_t i) {
  while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
  return i;
}

struct Rule {
  const wchar_t* function;  // lower case
  const wchar_t* profile;   // lower case
  // Tells the callbacks which lookup to use: 0 for an item id or CIM path, 1 for a layer or table
  // name, 2 for a relationship. The numbers must match the tests in both Expression methods.
  int kind;
};
constexpr Rule kRules[] = {
    {L"featuresetbyid", L"$map", 0},
    {L"featuresetbyname", L"$map", 1},
    {L"featuresetbyrelationshipname", L"$feature", 2},
};

// Rewrites the second argument of the data functions of kRules with `replace`(rule kind,
// literal text); an empty replacement keeps the literal. Literals and comments elsewhere are
// skipped; an unterminated literal or comment ends the scan with the rest unchanged.
std::wstring RewriteArguments(const std::wstring& expression,
                              const std::function<std::wstring(int, const std::wstring&)>& replace) {
  const std::wstring lower = Lower(expression);
  std::wstring out;
  // Everything before this index is already in the output. Text is copied only at a replacement
  // and once at the end, so untouched parts come through exactly as written.
  size_t copied = 0;
  size_t i = 0;
  while (i < expression.size()) {
    const wchar_t c = expression[i];
    if (c == L'"' || c == L'\'' || c == L'`') {
      const size_t end = LiteralEnd(expression, i);
      if (end == std::wstring::npos) break;
      i = end + 1;
      continue;
    }
    if (c == L'/' && i + 1 < expression.size() && (expression[i + 1] == L'/' || expression[i + 1] == L'*')) {
      const size_t end = expression[i + 1] == L'/' ? expression.find(L'\n', i) : expression.find(L"*/", i + 2);
      if (end == std::wstring::npos) break;
      i = end + (expression[i + 1] == L'/' ? 1 : 2);
      continue;
    }
    // A name may match only at the start of an identifier; otherwise the tail of myFeatureSetById
    // would be taken for the function.
    if (i > 0 && IsIdentifierChar(expression[i - 1])) {
      ++i;
      continue;
    }
    bool matched = false;
    for (const Rule& rule : kRules) {
      const std::wstring function = rule.function;
      // Compares in the lowered copy, so function and profile names match in any case, while the
      // output is always cut from the original expression.
      if (lower.compare(i, function.size(), function) != 0) continue;
      size_t at = SkipSpace(expression, i + function.size());
      if (at >= expression.size() || expression[at] != L'(') continue;
      at = SkipSpace(expression, at + 1);
      const std::wstring profile = rule.profile;
      // The index is at most the length of the text here, because the bracket before it was just
      // found; compare throws for a position beyond the end.
      if (lower.compare(at, profile.size(), profile) != 0) continue;
      at += profile.size();
      // Rejects longer names such as $mapper that merely begin with the profile name.
      if (at < expression.size() && IsIdentifierChar(expression[at])) continue;
      at = SkipSpace(expression, at);
      if (at >= expression.size() || expression[at] != L',') continue;
      at = SkipSpace(expression, at + 1);
      // Only a plain quoted literal can be translated. Variables, computed arguments and backtick
      // literals leave the call unchanged.
      if (at >= expression.size() || (expression[at] != L'"' && expression[at] != L'\'')) continue;
      const size_t end = LiteralEnd(expression, at);
      if (end == std::wstring::npos) continue;
      const std::wstring value = Unescape(expression.substr(at + 1, end - at - 1));
      const std::wstring replacement = replace(rule.kind, value);
      i = end + 1;
      matched = true;
      // The copied index has not moved, so the original literal goes out with the next chunk.
      if (replacement.empty()) break;
      // Copies up to and including the opening quote. In FeatureSetByName($map, "A") the quotes
      // stand at 23 and 25: characters 0 to 23 go out, then the replacement, and copying resumes
      // at 25 with the closing quote.
      out += expression.substr(copied, at + 1 - copied);
      out += Escape(replacement, expression[at]);
      copied = end;
      break;
    }
    if (!matched) ++i;
  }
  out += expression.substr(copied);
  return out;
}

}  // namespace

void PathHelper::Reset() {
  pairs_.clear();
  layerToTable_.clear();
  relationships_.clear();
  labels_.clear();
  relationshipLabels_.clear();
}

// Each CIM path occurs once, and inserting it again replaces its item id. Item ids are not checked
// for duplicates; if two paths share one, FindCIMPath returns the path inserted first.
void PathHelper::InsertCIMPathAndItemId(const std::wstring& cimPath, const std::wstring& itemId) {
  if (cimPath.empty() || itemId.empty()) return;
  for (auto& pair : pairs_) {
    if (pair.first == cimPath) {
      pair.second = itemId;
      return;
    }
  }
  pairs_.emplace_back(cimPath, itemId);
}

std::wstring PathHelper::FindItemId(const std::wstring& cimPath) const {
  for (const auto& pair : pairs_)
    if (pair.first == cimPath) return pair.second;
  return {};
}

std::wstring PathHelper::FindCIMPath(const std::wstring& itemId) const {
  for (const auto& pair : pairs_)
    if (pair.second == itemId) return pair.first;
  return {};
}

void PathHelper::InsertLayerToTableName(const std::wstring& layerName, const std::wstring& tableName) {
  if (layerName.empty() || tableName.empty()) return;
  layerToTable_[layerName] = tableName;
}

std::wstring PathHelper::FindTableName(const std::wstring& layerName) const {
  auto found = layerToTable_.find(layerName);
  return found == layerToTable_.end() ? std::wstring() : found->second;
}

void PathHelper::InsertRelationshipNameToInfo(const std::wstring& relationshipName, const TolvexRelationshipInfo& info) {
  relationships_[relationshipName] = info;
}

// Points into the stored map, so the pointer must not be used after Reset. Null means the name is
// unknown.
const TolvexRelationshipInfo* PathHelper::FindRelationshipInfo(const std::wstring& relationshipName) const {
  auto found = relationships_.find(relationshipName);
  return found == relationships_.end() ? nullptr : &found->second;
}

// Fills two lookups per table: label to relationship name, and name to label. Table names and
// looked-up labels are lowered, so those match in any case, while relationship names must match
// exactly.
void PathHelper::AddRelationshipLabels(ITable* table) {
  ComPtr<IObjectClass> objectClass = ComPtr<IUnknown>(table).As<IObjectClass>();
  const std::wstring tableName = Lower(NameOf(table));
  if (!objectClass || tableName.empty()) return;
  for (LONG role : {LONG(tabulon::kRelRoleOrigin), LONG(tabulon::kRelRoleDestination)}) {
    ComPtr<IEnumRelationshipClass> classes;
    if (FAILED(objectClass->get_RelationshipClasses(role, &classes)) || !classes) continue;
    ComPtr<IRelationshipClass> relationship;
    while (classes->Next(&relationship) == S_OK && relationship) {
      const std::wstring name = NameOf(relationship.get());
      // Seen from the origin table the forward label applies, and from the destination the
      // backward one. If one relationship is met in both roles, both labels lead to its name, but
      // the reverse lookup keeps the backward label because that role runs second.
      const std::wstring label = role == tabulon::kRelRoleOrigin
                                     ? Text(&IRelationshipClass::get_ForwardPathLabel, relationship.get())
                                     : Text(&IRelationshipClass::get_BackwardPathLabel, relationship.get());
      if (!name.empty() && !label.empty()) {
        labels_[{tableName, Lower(label)}] = name;
        relationshipLabels_[{tableName, name}] = label;
      }
      // Cleared so that the loop test sees only what the next call returns.
      relationship = nullptr;
    }
  }
}

// Stores the key fields of every relationship of the table, whatever its role, along with the
// labels. The Expression methods accept only relationships recorded this way or by an explicit
// insert.
void PathHelper::BuildRelationshipInfo(ITable* table) {
  ComPtr<IObjectClass> objectClass = ComPtr<IUnknown>(table).As<IObjectClass>();
  if (!objectClass) return;
  AddRelationshipLabels(table);
  ComPtr<IEnumRelationshipClass> classes;
  if (FAILED(objectClass->get_RelationshipClasses(tabulon::kRelRoleAny, &classes)) || !classes) return;
  ComPtr<IRelationshipClass> relationship;
  while (classes->Next(&relationship) == S_OK && relationship) {
    TolvexRelationshipInfo info{Text(&IRelationshipClass::get_OriginPrimaryKey, relationship.get()),
                                Text(&IRelationshipClass::get_OriginForeignKey, relationship.get()),
                                Text(&IRelationshipClass::get_DestinationPrimaryKey, relationship.get()),
                                Text(&IRelationshipClass::get_DestinationForeignKey, relationship.get())};
    const std::wstring name = NameOf(relationship.get());
    if (!name.empty()) InsertRelationshipNameToInfo(name, info);
    relationship = nullptr;
  }
}

// Records layer and standalone table names with the names of their data, plus the relationship
// labels. It does not store relationship info, so on its own it does not enable relationship
// rewriting.
void PathHelper::BuildLayerToFeatureClassNames(IMEMap* map) {
  if (!map) return;
  auto visit = [this](const std::wstring& layerName, ITable* table) {
    const std::wstring tableName = NameOf(table);
    InsertLayerToTableName(layerName, tableName);
    if (table) AddRelationshipLabels(table);
  };
  if (auto layers = ComPtr<IMEMap>(map).As<IMELayerContainer>()) {
    ComPtr<IEnumMELayer> all;
    if (SUCCEEDED(layers->GetLayers(nullptr, VARIANT_TRUE, &all)) && all) {
      ComPtr<IMELayer> layer;
      while (all->Next(&layer) == S_OK && layer) {
        BString name;
        layer->get_Name(name.Out());
        ComPtr<IFeatureClass> featureClass;
        // Layers that have no feature class to offer are passed over and get no table name.
        if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass)
          visit(name.str(), ComPtr<IFeatureClass>(featureClass).As<ITable>().get());
        layer = nullptr;
      }
    }
  }
  if (auto tables = ComPtr<IMEMap>(map).As<IMEStandaloneTableContainer>()) {
    LONG count = 0;
    tables->get_StandaloneTableCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IMEStandaloneTable> table;
      if (FAILED(tables->get_StandaloneTable(i, &table)) || !table) continue;
      BString name;
      table->get_Name(name.Out());
      ComPtr<ITable> data;
      if (table->get_DataSource(&data) == S_OK && data) visit(name.str(), data.get());
    }
  }
}

// Item ids become CIM paths, layer names become table names and labels become relationship names.
// With item id 7 stored for path p, FeatureSetById($map, "7") becomes FeatureSetById($map, "p").
// The layer name selects whose relationship labels apply, and stands in for the table name when it
// has no entry.
std::wstring PathHelper::ExpressionWebToCIM(const std::wstring& layerName, const std::wstring& expression) const {
  std::wstring tableName = FindTableName(layerName);
  if (tableName.empty()) tableName = layerName;
  const std::wstring lowerTable = Lower(tableName);
  return RewriteArguments(expression, [&](int kind, const std::wstring& value) -> std::wstring {
    if (kind == 0) return FindCIMPath(value);
    if (kind == 1) return FindTableName(value);
    auto found = labels_.find({lowerTable, Lower(value)});
    // A label alone is not enough: the relationship's info must be known too, or the literal
    // stays.
    if (found != labels_.end() && relationships_.count(found->second)) return found->second;
    return {};
  });
}

// Reverse search by value. When several layers share a table, the first one in the map's iteration
// order is returned.
std::wstring PathHelper::FindLayerName(const std::wstring& tableName) const {
  for (const auto& [layer, table] : layerToTable_)
    if (table == tableName) return layer;
  return {};
}

// The reverse of ExpressionWebToCIM. Labels come back in their stored spelling, so a label typed
// in another case does not survive a round trip letter for letter.
std::wstring PathHelper::ExpressionCIMToWeb(const std::wstring& layerName, const std::wstring& expression) const {
  std::wstring tableName = FindTableName(layerName);
  if (tableName.empty()) tableName = layerName;
  const std::wstring lowerTable = Lower(tableName);
  return RewriteArguments(expression, [&](int kind, const std::wstring& value) -> std::wstring {
    if (kind == 0) return FindItemId(value);
    if (kind == 1) return FindLayerName(value);
    if (!relationships_.count(value)) return {};
    auto found = relationshipLabels_.find({lowerTable, value});
    return found == relationshipLabels_.end() ? std::wstring() : found->second;
  });
}

}  // namespace Kesh::TolvexUtil
