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
}

std::wstring DynamicDataSourceManager::Workspaces() const {
  std::lock_guard guard(lock_);
  return workspaces_;
}

long DynamicDataSourceManager::ReleaseCount() const {
  std::lock_guard guard(lock_);
  return releases_;
}
