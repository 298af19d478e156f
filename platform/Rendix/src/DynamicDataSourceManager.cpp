/*
 * Holds the process-wide workspace declarations and connection figures behind one mutex, which
 * each accessor takes for its own short read or write. A release restarts the connection counts
 * but leaves the declarations alone, while a reset clears the declarations and leaves the counts.
 */
#include "Rendix/DynamicDataSourceManager.h"

DynamicDataSourceManager* DynamicDataSourceManager::GetDynamicDataSourceManager() {
  static DynamicDataSourceManager manager;
  return &manager;
}

HRESULT DynamicDataSourceManager::Init(const wchar_t* workspaces) {
  std::lock_guard guard(lock_);
  workspaces_ = workspaces ? workspaces : L"";
  return S_OK;
}

void DynamicDataSourceManager::Reset() {
  std::lock_guard guard(lock_);
  workspaces_.clear();
}

void DynamicDataSourceManager::ReleaseUnusedDatasources() {
  std::lock_guard guard(lock_);
  ++releases_;
  opened_ = failed_ = 0;
}

void DynamicDataSourceManager::GetConnectionStatistics(LONG* opened, LONG* failed) const {
  std::lock_guard guard(lock_);
  if (opened) *opened = opened_;
  if (failed) *failed = failed_;
}

void DynamicDataSourceManager::CountConnection(bool ok, DataConnectionCounts* own) {
  // The caller's own counts are updated outside the lock, so threads must not share one such
  // object.
  if (own) {
    ++own->opened;
    if (!ok) ++own->failed;
  }
  std::lock_guard guard(lock_);
  ++opened_;
  if (!ok) ++failed_;
}

std::wstring DynamicDataSourceManager::Workspaces() const {
  std::lock_guard guard(lock_);
  return workspaces_;
}

long DynamicDataSourceManager::ReleaseCount() const {
  std::lock_guard guard(lock_);
  return releases_;
}
