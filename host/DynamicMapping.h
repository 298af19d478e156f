// Dynamic mapping: a MapServer name that no configured service has is served by the
// configuration's dynamic mapping host (a map service with "dynamicMapsOnly"), which makes
// the service from its configuration file in the input directory.
#pragma once

#include <string>

#include <Osmirex/DynamicServiceHostInterfaces.h>
#include <Osmirex/WMSServer.h>
#include <Qzbase/HostConfiguration.h>
#include <ole/comptr.h>

// True for a service whose properties set "dynamicMapsOnly" (true, or the text "true").
bool IsDynamicMappingHost(const HostServiceConfiguration& service);

// The dynamic service of one request on one pooled object: selected on construction,
// released by Release or at the latest by the destructor, on the thread that selected it
// (the object's checkout is keyed by thread id).
class DynamicSelection {
 public:
  // `name` is "folder/service" without the ".MapServer" suffix.
  DynamicSelection(IUnknown* object, const std::string& name);
  ~DynamicSelection() { Release(); }
  DynamicSelection(const DynamicSelection&) = delete;
  DynamicSelection& operator=(const DynamicSelection&) = delete;

  bool Ok() const { return selected_; }
  void Release();

  // The name the current thread's request asks of the dynamic host; empty outside one.
  static const std::string& RequestedName();
  // Sets RequestedName for the scope's lifetime.
  class NameScope {
   public:
    explicit NameScope(const std::string& name);
    ~NameScope();
    NameScope(const NameScope&) = delete;
    NameScope& operator=(const NameScope&) = delete;

   private:
    std::string saved_;
  };

 private:
  ComPtr<IDynamicServiceHost> host_;
  std::wstring key_;
  bool selected_ = false;
};

// The WMS extension of the dynamic service `name` selected on `object`, made for one
// request from the service's own "WMSServer" extension properties and shut down with it;
// none when the service's configuration names no enabled WMS extension or it cannot be
// constructed.
class DynamicWMSExtension {
 public:
  DynamicWMSExtension(IUnknown* object, const std::string& name);
  ~DynamicWMSExtension();
  DynamicWMSExtension(const DynamicWMSExtension&) = delete;
  DynamicWMSExtension& operator=(const DynamicWMSExtension&) = delete;

  IWMSServer* Get() const { return wms_.get(); }
  // Its "AllowedRequests" (empty: all).
  const std::wstring& AllowedRequests() const { return allowed_; }

 private:
  ComPtr<IUnknown> extension_;
  ComPtr<IWMSServer> wms_;
  std::wstring allowed_;
};
