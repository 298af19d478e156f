// The process's manager of the data sources that dynamic layers open: the workspaces a
// service declares for them, and the release of sources no request uses any more.
// The stand-in keeps the declared workspaces and counts releases; it opens no sources.
#pragma once

#include <mutex>
#include <string>

#include <ole/oleauto.h>

class DynamicDataSourceManager {
 public:
  // The process's manager; never null.
  static DynamicDataSourceManager* GetDynamicDataSourceManager();

  // Declares the workspaces (a JSON array text) of a service's dynamic layers.
  HRESULT Init(const wchar_t* workspaces);
  void Reset();
  // Closes the data sources no request holds.
  void ReleaseUnusedDatasources();

  std::wstring Workspaces() const;
  long ReleaseCount() const;

 private:
  mutable std::mutex lock_;
  std::wstring workspaces_;
  long releases_ = 0;
};
