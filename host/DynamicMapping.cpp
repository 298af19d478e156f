#include "DynamicMapping.h"

#include <Osmirex/DynamicServiceHostInterfaces.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

namespace {
thread_local std::string requestedName;
}  // namespace

bool IsDynamicMappingHost(const HostServiceConfiguration& service) {
  const Variant* flag = HostConfiguration::FindProperty(service.properties, L"dynamicMapsOnly");
  if (!flag) return false;
  if (flag->vt == VT_BOOL) return flag->boolVal != VARIANT_FALSE;
  return flag->vt == VT_BSTR && String(flag->bstrVal).EqualsNoCase(L"true");
}

DynamicSelection::DynamicSelection(IUnknown* object, const std::string& name) {
  if (!object || name.empty() || FAILED(host_.QueryFrom(object)) || !host_) return;
  BString key;
  const HRESULT hr = host_->SelectService(BString(String::FromUtf8(name + ".MapServer").c_str()), key.Out());
  key_ = key.str();
  selected_ = hr == S_OK;
  // A failed selection may still have checked something out: give it back at once.
  if (!selected_) Release();
}

void DynamicSelection::Release() {
  if (!host_) return;
  host_->ReleaseSelectedService(BString(key_.c_str()));
  key_.clear();
  host_ = nullptr;
}

const std::string& DynamicSelection::RequestedName() { return requestedName; }

DynamicSelection::NameScope::NameScope(const std::string& name) : saved_(requestedName) { requestedName = name; }
DynamicSelection::NameScope::~NameScope() { requestedName = saved_; }
