// The gate every query filter passes before the map engine sees it, and the small where
// clause functions the query operations use around it.
#pragma once

#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Checks the filter's field list with the service's query text checker, replaces its
// where clause with the safe form for the table `id`, and with `sanitizeOrderBy`
// replaces its order-by clause with the sanitized one. A refused field list or where
// clause is logged (level 1, code 10849) and its code returned with the filter
// untouched; a refused order-by clause gives E_FAIL without a log line. S_OK for a null
// filter.
HRESULT ValidateQueryFilter(Osmirex* service, ServiceInstance* instance, long id, IQueryFilter* filter,
                            bool sanitizeOrderBy);

// Whether the service restricts queries to the features the user owns: the first
// instance's flag, true when the service has no instance.
HRESULT GetOwnershipAccessControlFlag(Osmirex* service, VARIANT_BOOL* flag);

// The safe where clause for `table` under the platform's SQL-92 setting.
HRESULT GetSafeWhereClauseSQL92(ITable* table, const wchar_t* where, String& out);

// The clause of the rows `user` (null: the logged-in user) owns, for every road that
// applies ownership: `where` restricted to them when the table has an owner field
// (`*restricted` true); a table without one has no owners to tell apart and keeps
// `where` unchanged (`*restricted` false).
HRESULT RestrictWhereClauseToOwner(ITable* table, const wchar_t* where, String& out, const wchar_t* user = nullptr,
                                   bool* restricted = nullptr);

// The ids among `objectIds` that the layer or table `id` holds and the caller may see,
// in the table's order. `out` receives a new array in every case after the pointer
// checks; an id wider than 32 bits stops the walk with 0x80040959.
HRESULT BuildObjectIdWhereClause(ServiceInstance* instance, long id, Osmirex* service, ILongArray* objectIds,
                                 ILongArray** out);

// The id clause of BuildObjectIdWhereClause: "<field> = n" or "<field> IN (a,b,c)".
String ObjectIdClause(const wchar_t* oidField, const std::vector<LONG>& ids);

}  // namespace ovra
