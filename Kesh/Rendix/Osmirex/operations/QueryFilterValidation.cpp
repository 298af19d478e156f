/*
 * Checks and rewrites the text of query filters, and finds which of a list of object ids a caller
 * may see. The filter check runs in a fixed order of field list, where clause and order-by clause,
 * and stops at the first refusal. The id search builds on it: it joins the id clause to the map's
 * own expression, passes the filter through the check, adds the ownership limit and then walks the
 * rows. Ownership is decided by the service's first instance, not by the one that runs the query.
 */
#include "operations/QueryFilterValidation.h"

#include <climits>

#include <Qzbase/BString.h>
#include <Rendix/MapServiceHelpers.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/RequestDefinition.h>
#include <Tabulon/GdbCoreUtil.h>
#include <Tabulon/StatisticsSession.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "operations/DynamicDataSources.h"
#include "operations/OperationMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"

namespace ovra {
namespace {

bool EnforceSQL92() {
  bool enforce = false;
  GdbCoreUtil::EnforceSQL92Validation(&enforce);
  return enforce;
}

// Also moves the service's current index back to 0, so asking for the ownership flag changes
// shared state.
ServiceInstance* FirstInstance(Osmirex* service) {
  service->instances.currentIndex = 0;
  return service->instances.instances.empty() ? nullptr : service->instances.instances.front();
}

// Having no instance counts as restricted, so a missing setting leads to the stricter answer.
bool OwnershipRestricted(Osmirex* service) {
  ServiceInstance* first = FirstInstance(service);
  return !first || first->ownershipBasedAccessControl;
}

}  // namespace

HRESULT ValidateQueryFilter(Osmirex* service, ServiceInstance* instance, long id, IQueryFilter* filter,
                            bool sanitizeOrderBy) {
  if (!filter) return S_OK;
  if (!service || !instance) return E_INVALIDARG;
  const ServerLogger& logger = service->Logger();
  const wchar_t* method = service->request.methodName.c_str();
  ComPtr<ISQLCheck> checker = service->expressionValidator.As<ISQLCheck>();
  if (!checker) return E_FAIL;

  BString fields;
  filter->get_SubFields(&fields);
  HRESULT hr = checker->CheckFieldList(fields);
  if (FAILED(hr)) {
    LogModuleMessage(logger, 1, method, logmsg::kInvalidWhereClause, fields.c_str());
    return hr;
  }

  BString where;
  filter->get_WhereClause(&where);
  // This pointer holds the table for the rest of the function; the raw `table` below is borrowed
  // from it and may be null.
  const ComPtr<ITable> queryTable = GetQueryTable(instance, static_cast<LONG>(id));
  ITable* table = queryTable.get();
  String safe;
  const HRESULT whereResult = GetSafeWhereClauseSQL92(table, where.c_str(), safe);
  if (FAILED(whereResult)) {
    LogModuleMessage(logger, 1, method, logmsg::kInvalidWhereClause, where.c_str());
    return whereResult;
  }
  filter->put_WhereClause(BString(safe));

  ComPtr<IQueryFilterDefinition> postfix = ComPtr<IQueryFilter>(filter).As<IQueryFilterDefinition>();
  BString orderBy;
  if (postfix) postfix->get_PostfixClause(&orderBy);
  // The result of the where step is returned instead of a plain S_OK, so a success code other than
  // S_OK reaches the caller.
  if (!sanitizeOrderBy || orderBy.IsEmpty()) return whereResult;

  // Names are checked against the layer's fields, else the table's.
  ComPtr<IFields> fieldList;
  // When the id is a layer, the table is not consulted as a second choice. A layer without a
  // feature class leaves the field list null, and the check below then finds no name at all.
  if (IMELayer* layer = instance->engine ? instance->engine->Layer(id) : nullptr) {
    ComPtr<IFeatureClass> featureClass;
    layer->get_FeatureClass(&featureClass);
    if (ComPtr<ITable> layerTable = featureClass.As<ITable>()) layerTable->get_Fields(&fieldList);
  } else if (table) {
    table->get_Fields(&fieldList);
  }
  auto fieldExists = [&fieldList](const wchar_t* name) {
    LONG index = -1;
    if (fieldList) fieldList->FindField(BString(name), &index);
    return index >= 0;
  };
  // A joined table has no workspace of its own: its base table's serves.
  ComPtr<IWorkspace> workspace;
  if (ComPtr<IDataset> dataset = ComPtr<ITable>(table).As<IDataset>()) dataset->get_Workspace(&workspace);
  if (!workspace && table)
    if (ComPtr<IDataset> dataset = GetBaseTable(table).As<IDataset>()) dataset->get_Workspace(&workspace);

  String sanitized = StatisticsSession::SanitizeOrderByClause(orderBy.c_str(), workspace, instance->StandardizedQueries,
                                                              fieldExists, nullptr, nullptr, nullptr);
  // By now the filter already holds the new where clause but still the old order-by text, so a
  // caller that gets E_FAIL must not run it.
  if (sanitized.IsEmpty() || FAILED(checker->CheckOrderByClause(BString(sanitized)))) return E_FAIL;
  postfix->put_PostfixClause(BString(sanitized));
  return whereResult;
}

HRESULT GetOwnershipAccessControlFlag(Osmirex* service, VARIANT_BOOL* flag) {
  if (!flag) return E_POINTER;
  if (!service) return E_INVALIDARG;
  *flag = OwnershipRestricted(service) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GetSafeWhereClauseSQL92(ITable* table, const wchar_t* where, String& out) {
  return MapServiceHelpers::GetSafeWhereClause(EnforceSQL92(), table, where, out);
}

HRESULT RestrictWhereClauseToOwner(ITable* table, const wchar_t* where, String& out, const wchar_t* user,
                                   bool* restricted) {
  BString loggedIn;
  // `user` points into `loggedIn`, which therefore lives outside this block. If the name cannot be
  // found the call fails before `out` is written, so no unrestricted clause is handed back.
  if (!user) {
    HRESULT hr = MapServiceHelpers::GetLoggedInUsername(loggedIn.Out());
    if (FAILED(hr)) return hr;
    user = loggedIn.c_str();
  }
  String clause;
  const bool owned = MapServiceHelpers::UpdateWhereClauseForOwnershipAccessControl(table, where, user, clause, false);
  out = owned ? clause : String(where ? where : L"");
  if (restricted) *restricted = owned;
  return S_OK;
}

// Ids 4, 7 and 9 give "F IN (4,7,9)" for a field F, and a single 4 gives "F = 4". An empty list
// would give "F IN ()", which is not valid SQL, so callers need at least one id.
String ObjectIdClause(const wchar_t* oidField, const std::vector<LONG>& ids) {
  if (ids.size() == 1) return String::Format(L"%s = %d", oidField, static_cast<int>(ids[0]));
  String clause = String::Format(L"%s IN (", oidField);
  for (size_t i = 0; i < ids.size(); ++i) clause.AppendFormat(i + 1 < ids.size() ? L"%d," : L"%d", static_cast<int>(ids[i]));
  clause += L")";
  return clause;
}

HRESULT BuildObjectIdWhereClause(ServiceInstance* instance, long id, Osmirex* service, ILongArray* objectIds,
                                 ILongArray** out) {
  if (!instance || !service || !objectIds || !out) return E_POINTER;
  *out = nullptr;
  ComPtr<ILongArray> found = CreateLongArray();
  if (!found) return E_OUTOFMEMORY;
  // `out` and `found` share one array from here on, so ids added in the walk appear in the
  // caller's array. After a failure part way it holds the ids found until then.
  found.CopyTo(out);

  LONG count = 0;
  objectIds->get_Count(&count);
  if (count == 0) return S_OK;
  if (!instance->engine) return E_INVALIDARG;
  const DynamicMapService& engine = *instance->engine;
  ComPtr<ITable> table = engine.Table(id);
  if (!table) return E_INVALIDARG;
  BString oidField;
  table->get_OIDFieldName(&oidField);
  BString definition;
  if (ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(engine, id))
    display->get_DefinitionExpression(&definition);
  const bool restricted = OwnershipRestricted(service);
  // A definition with bind variables reads the rows of the parameters' defaults.
  std::wstring bound;
  // Done before the expression is joined to the id clause, so the filter that is checked and run
  // contains the bound text.
  HRESULT hr = servimo::BoundDefinitionExpression(engine.Layer(id), definition.c_str(), nullptr, &bound);
  if (FAILED(hr)) return hr;
  definition = BString(bound.c_str());

  std::vector<LONG> ids(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) objectIds->get_Element(i, &ids[i]);
  String clause = ObjectIdClause(oidField.c_str(), ids);
  // The parentheses keep an OR inside the definition together. A = 1 OR B = 2 with id 4 becomes (A
  // = 1 OR B = 2) AND (F = 4); without them AND would bind first and rows with A = 1 would pass
  // whatever their id.
  if (!definition.IsEmpty()) clause = String::Format(L"(%s) AND (%s)", definition.c_str(), clause.c_str());
  ComPtr<IQueryFilter> filter = CreateQueryFilter();
  if (!filter) return E_OUTOFMEMORY;
  filter->put_WhereClause(BString(clause));

  // The check comes before the ownership step because it replaces the where clause, and the owner
  // limit has to be added to the text that will really run.
  hr = ValidateQueryFilter(service, instance, id, filter, true);
  if (FAILED(hr)) return hr;
  if (restricted) {
    BString where;
    filter->get_WhereClause(&where);
    String owned;
    if (FAILED(hr = RestrictWhereClauseToOwner(table, where.c_str(), owned))) return hr;
    filter->put_WhereClause(BString(owned));
  }

  ComPtr<ICursor> cursor;
  if (FAILED(hr = table->Search(filter, VARIANT_TRUE, &cursor))) return hr;
  ComPtr<IRow> row;
  while (cursor && cursor->NextRow(&row) == S_OK && row) {
    LONGLONG oid = 0;
    if (FAILED(hr = row->get_OID(&oid))) return hr;
    // The result array holds 32-bit values. An id of 2147483648 is one past the largest, and a
    // plain cast would turn it into the id of a different row.
    if (oid > INT32_MAX || oid < INT32_MIN) {
      LogOIDConversionError(service->Logger(), service->request.methodName.c_str(), oid);
      return kOIDConversionError;
    }
    found->Add(static_cast<LONG>(oid));
  }
  return S_OK;
}

}  // namespace ovra
