#include "rest/CimVersionScope.h"

#include <Qzbase/RESTSupport.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/Osmirex.h"

namespace ovra {

String ServiceCimVersion(const Osmirex* object) {
  return object && !object->version.IsEmpty() ? object->version : String(RESTSupport::kQzCimVersion);
}

CimVersionScope::CimVersionScope(const wchar_t* requested, Osmirex* object, bool enabled)
    : object_(enabled ? object : nullptr) {
  if (!object_) return;
  if (object_->advancedSymbolOptions) CopyPropertySet(object_->advancedSymbolOptions.get(), &savedOptions_);
  if (requested && *requested && !ServiceCimVersion(object_).EqualsNoCase(requested)) {
    savedTarget_ = object_->targetCimVersion;
    object_->targetCimVersion = String(requested);
  }
}

CimVersionScope::~CimVersionScope() {
  if (!object_) return;
  object_->advancedSymbolOptions = savedOptions_;
  object_->targetCimVersion = savedTarget_;
}

void ApplyTargetCimVersion(const Osmirex* object, JSONSerializerRendix& serializer) {
  if (!object->targetCimVersion.IsEmpty()) {
    ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
    Variant version;
    version.vt = VT_BSTR;
    version.bstrVal = SysAllocString(object->targetCimVersion.c_str());
    if (options && SUCCEEDED(options->SetProperty(BString(L"TARGETCIMVERSION"), version)))
      serializer.SetOptions(options);
  }
}

}  // namespace ovra
