// The service objects of one configured service. A service object serves one request at
// a time, so a request takes a free object of the pool (activated for it, deactivated
// when it is given back) and waits for one while all are busy. An object that asks to be
// retired when it is given back (IServerObjectRetirement) is shut down and replaced by a
// new one of the same class and extensions; when none can be made its slot stays vacant and
// a later request makes it (that request fails when it cannot), so the pool keeps its size.
// Objects are taken in turn, so that one whose activation fails does not take every
// request: the request tries the next free object, and an object that asks to be retired
// after a failed activation is replaced at once and the new one tried.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Qzbase/ServerObjectHost.h>
#include <ole/oleauto.h>

class ServicePool {
 public:
  ServicePool(std::wstring name, std::wstring typeName) : name_(std::move(name)), typeName_(std::move(typeName)) {}
  ~ServicePool() { Shutdown(); }
  ServicePool(const ServicePool&) = delete;
  ServicePool& operator=(const ServicePool&) = delete;

  // The export object handed to each object made from now on (IOsmirexImpl); null: none.
  void SetExportObject(IUnknown* exportObject) { exportObject_ = exportObject; }
  // Whether each object made from now on applies ownership-based access control (IOsmirexImpl).
  void SetOwnershipBasedAccessControl(bool enabled) { ownershipControl_ = enabled; }

  // Creates and constructs `size` objects of the class, each with the extensions the
  // service configures (by name, with their class ids). The first failure, with a message.
  HRESULT Start(REFCLSID clsid, int size, std::string* error,
                const std::vector<std::pair<std::wstring, CLSID>>& extensions = {});

  // An object taken for one request; given back (deactivated) when the lease goes.
  class Lease {
   public:
    Lease(ServicePool* pool, ServerObjectHost* host) : pool_(pool), host_(host) {}
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    IUnknown* Object() const { return host_->Object(); }
    // An extension attached to the leased object (null when none of that name).
    IUnknown* Extension(const wchar_t* name) const { return host_->Extension(name); }

   private:
    ServicePool* pool_;
    ServerObjectHost* host_;
  };

  // A free object, activated; null when none frees up within `wait` (or after Shutdown),
  // or when the activation of every free object tried fails or a vacant slot's object cannot
  // be made (`activation` then holds the failure, `failure` its error text).
  std::unique_ptr<Lease> Acquire(std::chrono::milliseconds wait, HRESULT* activation, std::string* failure = nullptr);

  // Waits for every lease to end, then shuts every object down. Later Acquire calls fail.
  void Shutdown();

  const std::wstring& Name() const { return name_; }
  const std::wstring& TypeName() const { return typeName_; }
  // The service's enabled capabilities (its configured list).
  const std::wstring& Capabilities() const { return capabilities_; }
  size_t Size() const {
    std::lock_guard guard(lock_);
    return hosts_.size();
  }
  // How many objects were retired (replaced, or their slot left vacant when no new one could be made).
  size_t Retirements() const {
    std::lock_guard guard(lock_);
    return retirements_;
  }

 private:
  void GiveBack(ServerObjectHost* host);
  // Shuts `host` down and puts a new object in its place; without one the slot stays vacant.
  // With `handOver` the new object is answered instead of being freed (null: none made).
  ServerObjectHost* Retire(ServerObjectHost* host, bool handOver = false);
  // Activates `host` for a lease; on failure gives it back (or retires it when it asks to)
  // and answers null, or the retired object's activated replacement.
  std::unique_ptr<Lease> Activate(ServerObjectHost* host, HRESULT* activation, std::string* failure);
  // Makes the object of a vacant slot taken from the free list; on failure the vacancy goes back.
  HRESULT Refill(ServerObjectHost** made);
  HRESULT MakeHost(std::unique_ptr<ServerObjectHost>* made, std::string* error) const;

  std::wstring name_, typeName_, capabilities_;
  std::vector<std::unique_ptr<ServerObjectHost>> hosts_;
  std::deque<ServerObjectHost*> free_;  // taken at the front, given back at the end
  CLSID clsid_{};
  std::vector<std::pair<std::wstring, CLSID>> extensions_;
  ComPtr<IUnknown> exportObject_;
  bool ownershipControl_ = false;
  size_t retirements_ = 0;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stopping_ = false;
};
