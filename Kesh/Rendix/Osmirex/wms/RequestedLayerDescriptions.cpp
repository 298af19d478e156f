/*
 * Rebuilds a map description's layer list so that it holds the requested layers and nothing else.
 * Each requested id is looked up in the map's existing list and copied with its members; the copy
 * is then styled, filtered, made visible and wrapped in copies of its parents, innermost first.
 * Nesting comes from the layer table, while settings come from the descriptions, which are
 * searched by id in one flat list. Where clauses from a style and from the request pass the same
 * gate before they reach a definition expression. The map gets its new list in one last call,
 * after all the copying.
 */
#include "wms/RequestedLayerDescriptions.h"

#include <Carto/DataSourceDescriptions.h>
#include <Carto/GroupLayerDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>

#include "frame/TypedCreators.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/MapDescriptionCopy.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// An id without layer info counts as a plain layer, because the flag starts false and nothing sets
// it.
bool IsGroup(const WMSLayerTable& table, LONG id) {
  ComPtr<IMapLayerInfo> info = GetLayerInfoById(table, id);
  VARIANT_BOOL group = VARIANT_FALSE;
  if (info) info->get_IsGroupLayer(&group);
  return group != VARIANT_FALSE;
}

// Empty when the layer has no info or no id list, since the count then stays 0. An element that
// cannot be read is skipped and the others keep their order.
std::vector<LONG> SubLayerIds(const WMSLayerTable& table, LONG id) {
  std::vector<LONG> ids;
  ComPtr<IMapLayerInfo> info = GetLayerInfoById(table, id);
  ComPtr<IUnknown> list;
  if (info) info->get_SubLayerIDs(&list);
  ComPtr<ILongArray> array = list.As<ILongArray>();
  LONG count = 0;
  if (array) array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    LONG sub = -1;
    if (SUCCEEDED(array->get_Element(i, &sub))) ids.push_back(sub);
  }
  return ids;
}

// An id that is not in the table also gives -1, so the walk up the parents ends there just as it
// does at a top-level layer.
LONG ParentId(const WMSLayerTable& table, LONG id) {
  for (const WMSLayerInfo& entry : table.entries)
    if (entry.id == id) return entry.parentId;
  return -1;
}

// Null means that the description is no group or that no list could be made. A group without a
// list is given an empty one here, so callers can add members without preparing the group first.
ComPtr<ILayerDescriptions> Members(ILayerDescription* description) {
  ComPtr<IGroupLayerDescription> group = ComPtr<ILayerDescription>(description).As<IGroupLayerDescription>();
  if (!group) return nullptr;
  ComPtr<ILayerDescriptions> members;
  group->get_LayerDescriptions(&members);
  if (!members) {
    members = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
    if (members) group->put_LayerDescriptions(members);
  }
  return members;
}

// The renderers of all rules as one rule renderer: the rule classes of the rules' rule
// renderers joined in order. Null when a rule's renderer is no rule renderer.
ComPtr<ICIMRenderer> MergeRuleRenderers(const std::vector<ComPtr<ICIMRenderer>>& renderers) {
  // A single renderer goes back untouched and may be of any kind. Only when there are two or more
  // must each be a rule renderer.
  if (renderers.size() == 1) return renderers.front();
  ComPtr<ICIMRuleRenderer> merged = CreateAs<ICIMRuleRenderer>(CLSID_CIMRuleRenderer);
  ComPtr<IArrayOfCIMRuleClass> classes = CreateAs<IArrayOfCIMRuleClass>(CLSID_ArrayOfCIMRuleClass);
  if (!merged || !classes || renderers.empty()) return nullptr;
  for (size_t r = 0; r < renderers.size(); ++r) {
    ComPtr<ICIMRuleRenderer> rules = renderers[r].As<ICIMRuleRenderer>();
    if (!rules) return nullptr;
    // The flag is taken from the first rule's renderer alone; those of the later ones are not
    // read.
    if (r == 0) {
      VARIANT_BOOL drawInvalid = VARIANT_FALSE;
      if (SUCCEEDED(rules->get_DrawInvalidRules(&drawInvalid))) merged->put_DrawInvalidRules(drawInvalid);
    }
    ComPtr<IArrayOfCIMRuleClass> ruleClasses;
    LONG count = 0;
    // A rule renderer without classes adds nothing, but it does not spoil the merge.
    if (FAILED(rules->get_RuleClasses(&ruleClasses)) || !ruleClasses) continue;
    ruleClasses->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMRuleClass> item;
      // A class that cannot be read is passed over, while one that cannot be added gives up the
      // whole merge, so no renderer with that class silently left out is returned.
      if (SUCCEEDED(ruleClasses->get_Item(i, &item)) && item && FAILED(classes->Add(item))) return nullptr;
    }
  }
  if (FAILED(merged->putref_RuleClasses(classes))) return nullptr;
  return merged.As<ICIMRenderer>();
}

}  // namespace

// The parentheses keep an OR on either side from binding across the AND: "A = 1 OR B = 2" with "C
// = 3" gives "(A = 1 OR B = 2) AND (C = 3)". Without them the OR would let rows through that fail
// the clause.
std::wstring AndWhereClause(const std::wstring& expression, const std::wstring& clause) {
  if (expression.empty()) return clause;
  return L"(" + expression + L") AND (" + clause + L")";
}

WhereClauseGate MakeWhereClauseGate(ISQLCheck* checker) {
  // The lambda captures this pointer by value, so the checker lives as long as any copy of the
  // gate does.
  ComPtr<ISQLCheck> held(checker);
  return [held](LONG, const std::wstring& clause) {
    if (!held) return false;
    const bool ok = SUCCEEDED(held->CheckWhereClause(BString(clause)));
    // A refused clause is an expected outcome. Clearing the thread's error object keeps a later
    // call from reporting it as its own error.
    SetErrorInfo(0, nullptr);
    return ok;
  };
}

// Only the list itself is searched, not the members of groups in it. A description whose id cannot
// be read is passed over, and a null list finds nothing.
ComPtr<ILayerDescription> FindLayerDescription(LONG layerId, ILayerDescriptions* descriptions) {
  LONG count = 0;
  if (descriptions) descriptions->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> description;
    LONG id = -1;
    if (SUCCEEDED(descriptions->get_Element(i, &description)) && description &&
        SUCCEEDED(description->get_ID(&id)) && id == layerId)
      return description;
  }
  return nullptr;
}

ComPtr<ILayerDescription> CopyLayerDescription(const WMSLayerTable& table, ILayerDescription* description) {
  if (!description) return nullptr;
  LONG id = -1;
  description->get_ID(&id);
  // The table decides what is a group, not the interfaces of the description.
  if (IsGroup(table, id)) {
    ComPtr<ILayerDescription> group = CreateAs<ILayerDescription>(carto::CLSID_GroupLayerDescription);
    if (!group) return nullptr;
    VARIANT_BOOL visible = VARIANT_TRUE;
    // Must be read before the settings are copied, as that step may overwrite it.
    group->get_Visible(&visible);
    CopyLayerDescriptionSettings(description, group);
    group->put_Visible(visible);  // a new description's, not the group's
    // The fresh empty list replaces any members the settings brought along. What goes in is up to
    // the caller: the tree copy adds every member it finds, the walk up the parents just the one
    // branch.
    if (ComPtr<IGroupLayerDescription> members = group.As<IGroupLayerDescription>())
      members->put_LayerDescriptions(CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions));
    return group;
  }
  return CopyLayerDescriptionObject(description);
}

// Works by recursion, looking up each sub-layer in the same flat list. If group 0 has the
// sub-layers 1 and 2 and only 1 has a description, the result is a copy of 0 that holds a copy of
// 1.
ComPtr<ILayerDescription> CopyLayerDescriptionTree(const WMSLayerTable& table, LONG layerId,
                                                   ILayerDescriptions* descriptions) {
  ComPtr<ILayerDescription> found = FindLayerDescription(layerId, descriptions);
  if (!found) return nullptr;
  ComPtr<ILayerDescription> copy = CopyLayerDescription(table, found);
  if (!copy) return nullptr;
  const std::vector<LONG> subs = SubLayerIds(table, layerId);
  if (subs.empty()) return copy;
  ComPtr<ILayerDescriptions> members = Members(copy);
  for (LONG sub : subs) {
    if (sub == layerId) continue;  // a layer info naming itself would never end
    if (ComPtr<ILayerDescription> member = CopyLayerDescriptionTree(table, sub, descriptions))
      if (members) members->Add(member);
  }
  return copy;
}

// The expression is read back on every turn, so clauses add up. With ids {3, 5, 3}, clauses {a, b,
// c} and an empty expression, layer 3 ends with "(a) AND (c)". Entries beyond the shorter of the
// two lists are ignored, and an empty gate function refuses everything.
void ApplyLayerDefinitions(LONG layerId, ILayerDescription* description, const std::vector<LONG>& definitionIds,
                           const std::vector<std::wstring>& definitionClauses, const WhereClauseGate& gate) {
  if (!description) return;
  for (size_t k = 0; k < definitionIds.size() && k < definitionClauses.size(); ++k) {
    if (definitionIds[k] != layerId) continue;
    if (!gate || !gate(layerId, definitionClauses[k])) continue;
    BString expression;
    description->get_DefinitionExpression(expression.Out());
    description->put_DefinitionExpression(BString(AndWhereClause(expression.c_str(), definitionClauses[k])));
  }
}

// The drawing part and the constraint part are independent: a style with no drawing descriptions
// can still filter the layer. When no document has the style, the description stays as it was.
void ApplyStyleToLayerDescription(ILayerDescription* description, const std::wstring& layerName,
                                  const std::wstring& styleName, const WMSStyleDocuments& styles,
                                  const WhereClauseGate& gate) {
  if (!description) return;
  const SLDStyle* style = nullptr;
  for (const SLDocument* document : {styles.sldBody, styles.sld, styles.custom})
    if (!style && document) style = document->findStyle(layerName, styleName);
  if (!style) return;
  if (!style->drawingDescriptions.empty()) {
    ComPtr<IMEFeatureLayerDrawingDescription> drawing =
        CreateAs<IMEFeatureLayerDrawingDescription>(CLSID_MEFeatureLayerDrawingDescription);
    if (!drawing) {
      // The class is registered by the module; without it (the library alone) made here.
      auto* object = new MEFeatureLayerDrawingDescription(nullptr);
      // The query comes before the release, so that the reference in `drawing` keeps the object
      // alive once the one held here is given up.
      object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, drawing.OutVoid());
      object->InternalRelease();
    }
    if (drawing) {
      std::vector<ComPtr<ICIMRenderer>> renderers;
      ComPtr<IArrayOfCIMLabelClass> labels;
      for (const ComPtr<IMEFeatureLayerDrawingDescription>& rule : style->drawingDescriptions) {
        if (!rule) continue;
        ComPtr<ICIMRenderer> renderer;
        // Collected before the labels are looked at, so a rule without label classes still gives
        // its renderer.
        if (SUCCEEDED(rule->get_Renderer(&renderer)) && renderer) renderers.push_back(renderer);
        ComPtr<IArrayOfCIMLabelClass> ruleLabels;
        LONG count = 0;
        if (FAILED(rule->get_LabelClasses(&ruleLabels)) || !ruleLabels) continue;
        ruleLabels->get_Count(&count);
        // Made at the first rule that has a label class array. If it is still null after the loop,
        // no such array was found, and ShowLabels is switched off below.
        if (!labels) labels = CreateAs<IArrayOfCIMLabelClass>(CLSID_ArrayOfCIMLabelClass);
        for (LONG i = 0; labels && i < count; ++i) {
          ComPtr<ICIMLabelClass> label;
          if (SUCCEEDED(ruleLabels->get_Item(i, &label)) && label) labels->Add(label);
        }
      }
      // When the merge gives null, no renderer is put, but the labels and the drawing description
      // itself are still applied.
      if (!renderers.empty())
        if (ComPtr<ICIMRenderer> merged = MergeRuleRenderers(renderers)) drawing->put_Renderer(merged);
      if (labels) drawing->put_LabelClasses(labels);
      description->put_ShowLabels(labels ? VARIANT_TRUE : VARIANT_FALSE);
      if (ComPtr<IDynamicLayerDescription> dynamic = ComPtr<ILayerDescription>(description).As<IDynamicLayerDescription>())
        dynamic->put_DrawingDescription(drawing.As<IUnknown>());
    }
  }
  // Only the where clause of the constraint is used here. It goes through ApplyLayerDefinitions as
  // a list of one under the description's own id, so it meets the same gate and gets the same
  // parentheses as a clause of the request.
  if (ComPtr<IQueryFilter> constraint = ComPtr<IUnknown>(style->constraintFilter).As<IQueryFilter>()) {
    BString where;
    LONG id = -1;
    description->get_ID(&id);
    if (SUCCEEDED(constraint->get_WhereClause(where.Out())) && !where.IsEmpty())
      ApplyLayerDefinitions(id, description, {id}, {where.c_str()}, gate);
  }
}

HRESULT BuildRequestedLayerDescriptions(const WMSLayerTable& table, IMapDescription* map,
                                        const std::vector<LONG>& layerIds,
                                        const std::vector<std::wstring>& styleNames, const WMSStyleDocuments& styles,
                                        const std::vector<LONG>& definitionIds,
                                        const std::vector<std::wstring>& definitionClauses,
                                        const WhereClauseGate& gate) {
  if (!map) return E_POINTER;
  ComPtr<ILayerDescriptions> existing;
  map->get_LayerDescriptions(&existing);
  ComPtr<ILayerDescriptions> built = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  if (!built) return E_OUTOFMEMORY;
  // The last requested layer is drawn on top: it comes first.
  for (size_t n = layerIds.size(); n-- > 0;) {
    // `n` is already decremented here and runs from the last index down to 0: the ids {4, 7} put 7
    // first and 4 second. With no ids the loop body never runs and the map gets an empty list.
    const LONG id = layerIds[n];
    ComPtr<ILayerDescription> current = CopyLayerDescriptionTree(table, id, existing);
    // An id without a description is left out and does not fail the request.
    if (!current) continue;
    // A style list shorter than the id list gives the remaining layers an empty style name, which
    // is still looked up.
    const std::wstring style = n < styleNames.size() ? styleNames[n] : std::wstring();
    // Style first, then the request's clauses: an expression E with constraint C and clause D
    // becomes "((E) AND (C)) AND (D)".
    ApplyStyleToLayerDescription(current, GetLayerNameById(table, id), style, styles, gate);
    ApplyLayerDefinitions(id, current, definitionIds, definitionClauses, gate);
    current->put_Visible(VARIANT_TRUE);
    LONG layer = id;
    // A chain of parents cannot be longer than the table, so this bound ends the walk even if
    // parent ids form a loop.
    for (size_t depth = 0; depth <= table.entries.size(); ++depth) {
      const LONG parent = ParentId(table, layer);
      if (parent < 0) break;
      // Copied anew for each requested layer, so two layers of the same group come out in two
      // separate copies of it, each with one branch.
      ComPtr<ILayerDescription> parentCopy = CopyLayerDescription(table, FindLayerDescription(parent, existing));
      // A parent without a description ends the wrapping; what has been built so far becomes the
      // top-level entry.
      if (!parentCopy) break;
      ComPtr<ILayerDescriptions> members = Members(parentCopy);
      if (!members) break;
      members->Add(current);
      current = parentCopy;
      layer = parent;
    }
    built->Add(current);
  }
  // Replaced only now, because every lookup in the loop reads the old list. On the early returns
  // above the map keeps the list it had.
  return map->put_LayerDescriptions(built);
}

HRESULT BuildRequestedLayerDescriptions(const WMSServerX& server, IMapDescription* map,
                                        const std::vector<LONG>& layerIds,
                                        const std::vector<std::wstring>& styleNames, const SLDocument* sldBody,
                                        const SLDocument* sld, const std::vector<LONG>& definitionIds,
                                        const std::vector<std::wstring>& definitionClauses) {
  // Holds plain pointers, so the documents and the server must outlive the call. The server's own
  // document is searched last, after the two that come with the request.
  WMSStyleDocuments styles;
  styles.sldBody = sldBody;
  styles.sld = sld;
  styles.custom = &server.CustomSLD();
  return BuildRequestedLayerDescriptions(server.LayerTable(), map, layerIds, styleNames, styles, definitionIds,
                                         definitionClauses, MakeWhereClauseGate(server.WhereClauseChecker()));
}

}  // namespace ovra
