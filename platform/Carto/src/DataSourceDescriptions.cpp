/*
 * Holds the descriptions of where a map table's rows come from: an existing map table, a workspace
 * table, a query or a join. They are plain property holders; the table and query sources expose
 * their workspace ID through a separate interface.
 */
#include "Carto/DataSourceDescriptions.h"

#include "CartoRegistration.h"

namespace {

class MapTableDataSource : public QzObject<IMapTableDataSource> {
  CARTO_MAP_TABLE_SOURCE_PROPERTIES(CARTO_IMPLEMENT)
};

class TableDataSource : public QzObject<IWorkspaceDataSource, ITableDataSource> {
  CARTO_IMPLEMENT(BSTR, WorkspaceID, BSTR)
  CARTO_TABLE_SOURCE_PROPERTIES(CARTO_IMPLEMENT)
};

class QueryTableDataSource : public QzObject<IWorkspaceDataSource, IQueryTableDataSource> {
  CARTO_IMPLEMENT(BSTR, WorkspaceID, BSTR)
  CARTO_QUERY_TABLE_SOURCE_PROPERTIES(CARTO_IMPLEMENT)
};

class JoinTableDataSource : public QzObject<IJoinTableDataSource> {
 public:
  // A new join reports type 1 until a caller sets another.
  JoinTableDataSource() { JoinType_.v = 1; }
  CARTO_JOIN_SOURCE_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(MapTableDataSource);
CARTO_REGISTER(TableDataSource);
CARTO_REGISTER(QueryTableDataSource);
CARTO_REGISTER(JoinTableDataSource);
