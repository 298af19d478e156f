/*
 * Keeps a fixed number of slots in hosts_ and the takeable ones in free_, where a null stands for
 * a slot without an object. Acquire takes an entry, Activate turns it into a lease, and the end of
 * the lease puts the object back or has it replaced. Each slot is thus either in free_ or in use
 * by one caller, and Shutdown relies on this to know when all are back. The lock covers only the
 * two lists and the counters during requests; making and activating objects happens outside it.
 */
#include "ServicePool.h"

#include <algorithm>
#include <cstdio>

#include <Osmirex/OsmirexImplInterface.h>
#include <Qzbase/String.h>

#include "HostSetup.h"

// Reads the class, extensions and options without the lock, so these must be set before requests
// begin. The object is handed out only when complete; on a failure the local pointer destroys it.
HRESULT ServicePool::MakeHost(std::unique_ptr<ServerObjectHost>* made, std::string* error) const {
  auto host = std::make_unique<ServerObjectHost>();
  SetErrorInfo(0, nullptr);
  HRESULT hr = host->Create(clsid_, name_.c_str(), typeName_.c_str());
  if (FAILED(hr)) {
    const std::string detail = ErrorInfoText();
    *error = "constructing the service " + String(name_.c_str()).ToUtf8() + " failed" +
             (detail.empty() ? std::string() : ": " + detail);
    return hr;
  }
  if (exportObject_) {
    ComPtr<IOsmirexImpl> service;
    if (FAILED(hr = service.QueryFrom(host->Object())) || FAILED(hr = service->SetExportObject(exportObject_.get()))) {
      *error = "the service " + String(name_.c_str()).ToUtf8() + " takes no export object";
      return hr;
    }
  }
  // Nothing is called when the setting is off, so a service without this interface still works.
  if (ownershipControl_) {
    ComPtr<IOsmirexImpl> service;
    if (FAILED(hr = service.QueryFrom(host->Object())) ||
        FAILED(hr = service->SetOwnershipBasedAccessControl(VARIANT_TRUE))) {
      *error = "the service " + String(name_.c_str()).ToUtf8() + " takes no ownership-based access control";
      return hr;
    }
  }
  for (const auto& [extension, extensionClass] : extensions_) {
    hr = host->AddExtension(extensionClass, extension.c_str());
    if (FAILED(hr)) {
      const std::string detail = ErrorInfoText();
      *error = "attaching the extension " + String(extension.c_str()).ToUtf8() + " to " +
               String(name_.c_str()).ToUtf8() + " failed" + (detail.empty() ? std::string() : ": " + detail);
      return hr;
    }
  }
  *made = std::move(host);
  return S_OK;
}

// Stops at the first failure; objects made until then stay in the pool until Shutdown. With a size
// of 0 there are no slots, and Acquire answers null at once.
HRESULT ServicePool::Start(REFCLSID clsid, int size, std::string* error,
                           const std::vector<std::pair<std::wstring, CLSID>>& extensions) {
  clsid_ = clsid;
  extensions_ = extensions;
  for (int i = 0; i < size; ++i) {
    std::unique_ptr<ServerObjectHost> host;
    const HRESULT hr = MakeHost(&host, error);
    if (FAILED(hr)) return hr;
    capabilities_ = host->Capabilities();
    std::lock_guard guard(lock_);
    free_.push_back(host.get());
    hosts_.push_back(std::move(host));
  }
  return S_OK;
}

std::unique_ptr<ServicePool::Lease> ServicePool::Acquire(std::chrono::milliseconds wait, HRESULT* activation,
                                                         std::string* failure) {
  *activation = S_OK;
  // One deadline covers all attempts, so trying further objects does not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Objects whose activation failed for this request are not tried again by it.
  std::vector<ServerObjectHost*> tried;
  auto untried = [&tried](ServerObjectHost* h) { return std::find(tried.begin(), tried.end(), h) == tried.end(); };
  for (;;) {
    ServerObjectHost* host = nullptr;
    {
      std::unique_lock guard(lock_);
      // With objects A and B both failing to activate, A is tried, then B, and the third round
      // ends here with B's failure in `activation`.
      if (tried.size() >= hosts_.size()) return nullptr;
      auto next = [&] {
        // A live object first, the one free longest; a vacant slot (null) only when no live one is free.
        auto live = std::find_if(free_.begin(), free_.end(), [&](ServerObjectHost* h) { return h && untried(h); });
        // A vacancy is not checked against `tried`, but each failed refill adds a null to it, so
        // the loop still ends after as many attempts as there are slots.
        return live != free_.end() ? live : std::find(free_.begin(), free_.end(), nullptr);
      };
      // On a timeout with no attempt made, `activation` is still S_OK, which tells a busy pool
      // from a failing one.
      if (!changed_.wait_until(guard, deadline, [&] { return stopping_ || next() != free_.end(); }) || stopping_)
        return nullptr;
      auto taken = next();
      host = *taken;
      free_.erase(taken);
    }
    if (!host) {
      SetErrorInfo(0, nullptr);
      *activation = Refill(&host);
      if (FAILED(*activation)) {
        if (failure) *failure = "a new service object could not be made";
        tried.push_back(nullptr);
        continue;
      }
    }
    if (auto lease = Activate(host, activation, failure)) return lease;
    tried.push_back(host);
  }
}

std::unique_ptr<ServicePool::Lease> ServicePool::Activate(ServerObjectHost* host, HRESULT* activation,
                                                          std::string* failure) {
  SetErrorInfo(0, nullptr);
  *activation = host->Activate();
  if (SUCCEEDED(*activation)) return std::make_unique<Lease>(this, host);
  // The text has to be read before Deactivate, which may replace the thread's error, and before
  // the clearing that follows.
  if (failure) *failure = ErrorInfoText();
  host->Deactivate();
  SetErrorInfo(0, nullptr);
  if (!host->MustRetire()) {
    GiveBack(host);  // at the end of the free list: the next request takes another object
    return nullptr;
  }
  // Handing over keeps the replacement off the free list, so no other request can take it before
  // it is tried here.
  ServerObjectHost* fresh = Retire(host, true);
  if (!fresh) return nullptr;
  SetErrorInfo(0, nullptr);
  *activation = fresh->Activate();
  if (SUCCEEDED(*activation)) return std::make_unique<Lease>(this, fresh);
  if (failure) *failure = ErrorInfoText();
  fresh->Deactivate();
  SetErrorInfo(0, nullptr);
  // The replacement is not asked whether it must retire, which limits each call to one
  // replacement.
  GiveBack(fresh);
  return nullptr;
}

ServicePool::Lease::~Lease() {
  host_->Deactivate();
  SetErrorInfo(0, nullptr);
  if (host_->MustRetire())
    pool_->Retire(host_);
  else
    pool_->GiveBack(host_);
}

HRESULT ServicePool::Refill(ServerObjectHost** made) {
  std::unique_ptr<ServerObjectHost> fresh;
  std::string error;
  const HRESULT hr = MakeHost(&fresh, &error);
  SetErrorInfo(0, nullptr);
  // Locked only after the object is made, so that slow construction does not hold up other
  // requests.
  std::lock_guard guard(lock_);
  if (FAILED(hr)) {
    std::fprintf(stderr, "ovra-host: a new object of %s could not be made: %s\n", String(name_.c_str()).ToUtf8().c_str(),
                 error.c_str());
    // Without putting the null back, free_ would stay shorter than hosts_ and Shutdown would wait
    // forever.
    free_.push_back(nullptr);  // the slot stays vacant; a later request tries again
    changed_.notify_all();
    return hr;
  }
  // Vacant slots are interchangeable, so the first one will do. The object does not enter free_,
  // because the caller goes on to activate it.
  for (auto& slot : hosts_)
    if (!slot) {
      *made = fresh.get();
      slot = std::move(fresh);
      return S_OK;
    }
  return E_UNEXPECTED;  // no vacant slot: cannot happen, a vacancy was taken
}

ServerObjectHost* ServicePool::Retire(ServerObjectHost* host, bool handOver) {
  // The old object goes first: it may hold files or connections the new one opens.
  host->Shutdown();
  std::unique_ptr<ServerObjectHost> fresh;
  std::string error;
  const HRESULT hr = MakeHost(&fresh, &error);
  SetErrorInfo(0, nullptr);
  if (FAILED(hr)) std::fprintf(stderr, "ovra-host: a retired object of %s was not replaced: %s\n",
                               String(name_.c_str()).ToUtf8().c_str(), error.c_str());
  // Taken before the move below empties `fresh`.
  ServerObjectHost* made = fresh.get();
  {
    std::lock_guard guard(lock_);
    ++retirements_;
    for (auto& slot : hosts_) {
      if (slot.get() != host) continue;
      if (fresh) {
        if (!handOver) free_.push_back(fresh.get());
        slot = std::move(fresh);
      } else {
        // The slot stays, vacant: the pool keeps its size and a later request makes the object.
        slot.reset();
        free_.push_back(nullptr);
      }
    }
  }
  changed_.notify_all();
  return handOver ? made : nullptr;
}

void ServicePool::GiveBack(ServerObjectHost* host) {
  {
    std::lock_guard guard(lock_);
    free_.push_back(host);
  }
  // Wakes all waiters because Acquire and Shutdown wait on the same condition; a single wake-up
  // could reach one that cannot use it.
  changed_.notify_all();
}

void ServicePool::Shutdown() {
  std::unique_lock guard(lock_);
  stopping_ = true;
  changed_.notify_all();
  // With 4 slots and one lease out, free_ holds 3 entries and this waits; vacant slots count
  // through their nulls. A second call, as from the destructor, finds both lists empty and passes
  // at once.
  changed_.wait(guard, [this] { return free_.size() == hosts_.size(); });
  for (auto& host : hosts_)
    if (host) host->Shutdown();
  hosts_.clear();
  free_.clear();
}
