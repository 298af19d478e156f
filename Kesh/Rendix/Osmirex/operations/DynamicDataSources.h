// The data behind a dynamic layer or table of a request: a layer or table of the map
// (optionally at another version), a table or query of a registered workspace, or a join
// of two such sources, turned into a data object the map engine can draw or query.
#pragma once

#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Rendix/DynamicDataSourceManager.h>
#include <Tabulon/Table.h>

#include "service/LogMessages.h"

class DynamicMapService;

namespace ovra {

struct ServiceInstance;

// Resolves `source` (a map, workspace or join source description) into `resolved` (owned
// by the caller). Map sources and joins also give their field descriptions (joins with
// names qualified by their table). Failures are logged at level 1 with code 10848:
// 5067 for a map id naming nothing, 5069/5071 for a version that cannot be opened, 5070
// for a join whose sides share a source (E_INVALIDARG). E_FAIL for any other kind.
HRESULT ResolveDynamicDataSource(ServiceInstance* instance, DynamicDataSourceManager* manager, const wchar_t* method,
                                 const ServerLogger& logger, IUnknown* source, IUnknown** resolved,
                                 IArrayOfCIMFieldDescription** fields);

// False when either is null, both are one object, or a side of a join on either side
// is (recursively) the other source.
bool AreDistinctDataSources(IUnknown* a, IUnknown* b);

// Renames each description to its name qualified with `table` and appends it (the same
// object) to `out`.
HRESULT QualifyFieldNames(IArrayOfCIMFieldDescription* fields, ITable* table, IArrayOfCIMFieldDescription* out);

// Appends to `target` a new link entry for each entry of `source`, in order: the entry's
// texts and cardinality, and a new copy of its data connection when that is a standard
// one (an empty entry for a null one). E_POINTER for a null list.
HRESULT CopyLinkEntries(IArrayOfCIMLinkEntry* source, IArrayOfCIMLinkEntry* target);

// Copies a table description into another so that the copy can point at other data
// without touching the map's own: the data connection is cloned, the definition
// expression and its name copied, the link entries copied into a new list, and the field
// descriptions put into a new list that holds the same description objects. The feature
// table form also copies the display field and the subtype settings. E_POINTER for a
// null argument, E_UNEXPECTED when either side is no table description.
HRESULT CopyTableDefinition(IUnknown* source, IUnknown* target);
HRESULT CopyFeatureTableDefinition(IUnknown* source, IUnknown* target);

// The table a map layer reads; null when it has none.
ComPtr<ITable> GetLayerTable(IUnknown* layer);

// The table of the map's standalone table or layer `id`; null when the id names neither.
ComPtr<ITable> GetMapTable(const DynamicMapService& engine, long id);

// `table` (the map's `id`) at geodatabase version `version`; when the manager cannot give
// it, `failureMessage` is logged (level 1) and the result is E_FAIL.
HRESULT GetVersionedMapTable(DynamicDataSourceManager* manager, const wchar_t* method, const ServerLogger& logger,
                             long id, ITable* table, const wchar_t* version, LogMessageId failureMessage,
                             IUnknown** versioned);

// The document's display table of the map layer or standalone table `id`: its field
// descriptions, definition expression and display field. Null when it has none.
ComPtr<ICIMDisplayTableDefinition> GetDisplayTable(const DynamicMapService& engine, long id);

// The table a join is based on: its source table, followed through nested joins; the
// table itself when it is no join.
ComPtr<ITable> GetBaseTable(ITable* table);

}  // namespace ovra
