#include "ServicePool.h"

#include <Qzbase/String.h>

#include "HostSetup.h"

HRESULT ServicePool::Start(REFCLSID clsid, int size, std::string* error,
                           const std::vector<std::pair<std::wstring, CLSID>>& extensions) {
  for (int i = 0; i < size; ++i) {
    auto host = std::make_unique<ServerObjectHost>();
    SetErrorInfo(0, nullptr);
    HRESULT hr = host->Create(clsid, name_.c_str(), typeName_.c_str());
    if (FAILED(hr)) {
      const std::string detail = ErrorInfoText();
      *error = "constructing the service " + String(name_.c_str()).ToUtf8() + " failed" +
               (detail.empty() ? std::string() : ": " + detail);
      return hr;
    }
    for (const auto& [extension, extensionClass] : extensions) {
      hr = host->AddExtension(extensionClass, extension.c_str());
      if (FAILED(hr)) {
        const std::string detail = ErrorInfoText();
        *error = "attaching the extension " + String(extension.c_str()).ToUtf8() + " to " +
                 String(name_.c_str()).ToUtf8() + " failed" + (detail.empty() ? std::string() : ": " + detail);
        return hr;
      }
    }
    capabilities_ = host->Capabilities();
    std::lock_guard guard(lock_);
    free_.push_back(host.get());
    hosts_.push_back(std::move(host));
  }
  return S_OK;
}

std::unique_ptr<ServicePool::Lease> ServicePool::Acquire(std::chrono::milliseconds wait, HRESULT* activation) {
  *activation = S_OK;
  ServerObjectHost* host = nullptr;
  {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, wait, [this] { return stopping_ || !free_.empty(); }) || stopping_) return nullptr;
    host = free_.back();
    free_.pop_back();
  }
  SetErrorInfo(0, nullptr);
  *activation = host->Activate();
  if (FAILED(*activation)) {
    // The object stays in the pool; the next request activates it again.
    host->Deactivate();
    SetErrorInfo(0, nullptr);
    GiveBack(host);
    return nullptr;
  }
  return std::make_unique<Lease>(this, host);
}

ServicePool::Lease::~Lease() {
  host_->Deactivate();
  SetErrorInfo(0, nullptr);
  pool_->GiveBack(host_);
}

void ServicePool::GiveBack(ServerObjectHost* host) {
  {
    std::lock_guard guard(lock_);
    free_.push_back(host);
  }
  changed_.notify_all();
}

void ServicePool::Shutdown() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(guard, [this] { return free_.size() == hosts_.size(); });
  for (auto& host : hosts_) host->Shutdown();
  hosts_.clear();
  free_.clear();
}
