#include "rest/CimVersionScope.h"

#include <Qzbase/RESTSupport.h>

#include "frame/TypedCreators.h"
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

}  // namespace ovra
