// The process's manager of the data sources that dynamic layers open: the workspaces a
// service declares for them, and the release of sources no request uses any more.
// The stand-in keeps the declared workspaces, counts releases and the connections it
// opens between two releases; it holds no sources open.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Qzbase/ServerLogger.h>
#include <Tabulon/Workspace.h>

// A declared workspace, opened (DynamicDataSources.cpp).
class WorkspaceInfo {
 public:
  WorkspaceInfo(std::wstring id, IWorkspace* workspace) : id_(std::move(id)), workspace_(workspace) {}
  const std::wstring& ID() const { return id_; }
  IWorkspace* Workspace() const { return workspace_; }
  // A read-only table of the rows `query` selects. Only "SELECT <fields> FROM <table>
  // [WHERE <clause>]" is accepted, with a plain field list and a where clause the
  // geodatabase's where-clause check approves for that table; anything else (several
  // statements, joins, subqueries, writes) fails with E_INVALIDARG and error info.
  // Names may be quoted ("a ""b""", [a]]b], `a`): a quoted name stays one name.
  // `oidFields` names the object-id field (the table's own when empty).
  HRESULT GetQueryTable(const wchar_t* query, const wchar_t* oidFields, long geometryType, IUnknown* spatialReference,
                        IUnknown** table, const wchar_t* unused = nullptr) const;

 private:
  HRESULT QuotedQueryTable(const std::wstring& text, const wchar_t* oidFields, IUnknown** table) const;

  std::wstring id_;
  ComPtr<IWorkspace> workspace_;
};

// Connections tried and failed, kept by a caller for its own opens (a service's connection
// check), apart from the process's figures that any service's release resets.
struct DataConnectionCounts {
  LONG opened = 0, failed = 0;
};

class DynamicDataSourceManager {
 public:
  // The process's manager; never null.
  static DynamicDataSourceManager* GetDynamicDataSourceManager();

  // Declares the workspaces (a JSON array text) of a service's dynamic layers.
  HRESULT Init(const wchar_t* workspaces);
  void Reset();
  // Closes the data sources no request holds, and starts a new period of connection
  // statistics.
  void ReleaseUnusedDatasources();

  std::wstring Workspaces() const;
  long ReleaseCount() const;

  // The connections tried since the last release, and how many of them failed.
  void GetConnectionStatistics(LONG* opened, LONG* failed) const;
  // Opens `dataset` (a feature class) of the workspace at the local path `workspace`: a
  // folder of shapefiles or a GeoPackage file. Counted in the connection statistics.
  // E_INVALIDARG with error info when the workspace or the dataset cannot be opened.
  // `own`, when given, counts the try as well. `opened`, when given, holds the workspaces
  // this pass of checks opened, by path: one found there is used again (a pass over the
  // layers of one map opens their GeoPackage once), one opened here is added.
  HRESULT OpenDataConnection(const wchar_t* workspace, const wchar_t* dataset, IUnknown** source,
                             DataConnectionCounts* own = nullptr,
                             std::map<std::wstring, ComPtr<IWorkspace>>* opened = nullptr);

  // Sources of dynamic layers (DynamicDataSources.cpp). The declared workspaces are JSON
  // objects {"id", "WorkspaceFactory": "folderWorkspace" or "GeoPackage", "folderPath"
  // or "path"}.
  // A table of a declared workspace by name, in `version` when one is given; `type` 0 is a
  // table. E_INVALIDARG for an unknown workspace, table or version.
  HRESULT GetDatasource(const wchar_t* workspaceId, const wchar_t* version, const wchar_t* method,
                        const ServerLogger* logger, long type, const wchar_t* name, IUnknown** source);
  // The declared workspace of that id, opened; null when there is none or it cannot open.
  std::shared_ptr<WorkspaceInfo> GetWorkspaceInfo(const wchar_t* workspaceId);
  // `table` opened again in the geodatabase version `version` of its workspace; the refusal
  // of an unknown version (or of data without versions) hands out nothing.
  HRESULT GetVersionedDatasource(const wchar_t* method, const ServerLogger* logger, long id, ITable* table,
                                 const wchar_t* version, IUnknown** source);

 private:
  mutable std::mutex lock_;
  std::wstring workspaces_;
  long releases_ = 0;
  LONG opened_ = 0, failed_ = 0;

  void CountConnection(bool ok, DataConnectionCounts* own);
};
