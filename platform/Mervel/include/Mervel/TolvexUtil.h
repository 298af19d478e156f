// Pairs of CIM path and web map layer id kept while a web map or web scene is converted, so
// that expressions naming a layer by its web id can be pointed at the CIM layer.
//
// Expression paths, web form to CIM form (ExpressionWebToCIM). Expressions are rewritten as
// text and never evaluated. Only the second argument of three data functions is touched, and
// only when it is a string literal ('...' or "...") and the first argument is the named profile
// variable (any case); text inside other literals and comments stays as it is:
//   FeatureSetById($map, "<web id>")              the web id of a registered CIM path becomes
//                                                 that CIM path;
//   FeatureSetByName($map, "<layer name>")        a layer name registered with its table
//                                                 (InsertLayerToTableName, BuildLayerToFeatureClassNames)
//                                                 becomes the table name;
//   FeatureSetByRelationshipName($feature, "<l>") the web names a relationship of the feature's
//                                                 table by the related table's label (the
//                                                 forward path label on the origin side, the
//                                                 backward one on the destination side); a label
//                                                 of a relationship of that table (BuildRelationshipInfo,
//                                                 BuildLayerToFeatureClassNames) whose name is
//                                                 registered becomes the relationship name, the
//                                                 relationship's CIM path.
// The feature's table is the table registered for the layer name, else the layer name itself.
// An expression that matches no rule comes back unchanged; an empty one comes back empty.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

struct ITable;
struct IMEMap;

namespace Kesh::TolvexUtil {

// What an expression needs of a relationship: its keys, as the map engine records them.
struct TolvexRelationshipInfo {
  std::wstring originPrimaryKey;
  std::wstring originForeignKey;
  std::wstring destinationPrimaryKey;
  std::wstring destinationForeignKey;
  bool operator==(const TolvexRelationshipInfo&) const = default;
};

class PathHelper {
 public:
  // Forgets every pair, name and relationship.
  void Reset();
  // Adds the pair; a later pair for the same CIM path replaces the earlier one. Empty texts
  // are not kept.
  void InsertCIMPathAndItemId(const std::wstring& cimPath, const std::wstring& itemId);

  // The web id of a CIM path, empty when none.
  std::wstring FindItemId(const std::wstring& cimPath) const;
  // The CIM path of a web id (the first pair that has it), empty when none.
  std::wstring FindCIMPath(const std::wstring& itemId) const;
  const std::vector<std::pair<std::wstring, std::wstring>>& Pairs() const { return pairs_; }

  // The table a layer reads; a later name replaces the earlier one. Empty texts are not kept.
  void InsertLayerToTableName(const std::wstring& layerName, const std::wstring& tableName);
  // The table name of a layer name, empty when none.
  std::wstring FindTableName(const std::wstring& layerName) const;
  // The relationship classes of the table (both roles): their names with the labels under which
  // the table sees them, and their keys.
  void BuildRelationshipInfo(ITable* table);
  // A relationship's keys under its name (a later one replaces the earlier). Empty names are kept.
  void InsertRelationshipNameToInfo(const std::wstring& relationshipName, const TolvexRelationshipInfo& info);
  // The keys of a relationship name, null when none.
  const TolvexRelationshipInfo* FindRelationshipInfo(const std::wstring& relationshipName) const;
  // Every layer and standalone table of the map (nested layers too) with its feature class or
  // table name, and the relationship labels of those tables.
  void BuildLayerToFeatureClassNames(IMEMap* map);

  // The expression in CIM form, by the rules above.
  std::wstring ExpressionWebToCIM(const std::wstring& layerName, const std::wstring& expression) const;
  // The expression in web form, the inverse of ExpressionWebToCIM: a registered CIM path becomes
  // its web id, a registered table name the (first, by name) layer reading it, and a
  // relationship name of the feature's table the label under which that table sees it.
  std::wstring ExpressionCIMToWeb(const std::wstring& layerName, const std::wstring& expression) const;
  // The first layer name (in name order) registered with the table, empty when none.
  std::wstring FindLayerName(const std::wstring& tableName) const;

 private:
  void AddRelationshipLabels(ITable* table);

  std::vector<std::pair<std::wstring, std::wstring>> pairs_;
  std::map<std::wstring, std::wstring> layerToTable_;
  std::map<std::wstring, TolvexRelationshipInfo> relationships_;
  // (table name lower-cased, label lower-cased) to the relationship name.
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> labels_;
  // (table name lower-cased, relationship name) to the label as the table gives it.
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> relationshipLabels_;
};

}  // namespace Kesh::TolvexUtil
