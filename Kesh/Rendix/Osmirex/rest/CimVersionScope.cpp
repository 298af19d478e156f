/*
 * Works out the CIM version a request wants and keeps it on the service object while the request
 * runs. The scope's constructor copies the symbol options and writes the target version, and its
 * destructor writes the saved values back. ApplyTargetCimVersion reads that target, so it has to
 * run while the scope is still alive.
 */
#include "rest/CimVersionScope.h"

#include <cwchar>

#include <Qzbase/RESTSupport.h>
#include <Qzbase/Variant.h>
#include <Qzbase/XmlNamespaceUtil.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "rest/NumberParameters.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"

namespace ovra {

String ServiceCimVersion(const Osmirex* object) {
  return object && !object->version.IsEmpty() ? object->version : String(RESTSupport::kQzCimVersion);
}

namespace {

// A version text in its normal form, or the text itself when it names no version.
String NormalCimVersion(const String& text) {
  // The text goes to a version number and back, so "3.1" and "3.1.0" both come out as "3.1.0" and
  // compare equal.
  const std::wstring normal =
      XmlNamespaceUtil::GetJSONDocumentVersion(XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(text.c_str()));
  return normal.empty() ? text : String(normal.c_str());
}

// A form's "cimVersion=2.6" arrives as the number 2.6: it names the version as its text does.
bool ReadVersionNumber(IJSONObject* input, BString& requested) {
  double number = 0;
  // Only numbers from 0 up to, but not including, 10 are taken as versions; 26 is refused here.
  if (ReadFiniteNumber(input, L"cimVersion", &number) != NumberMember::Finite || number < 0 || number >= 10)
    return false;
  wchar_t text[32];
  std::swprintf(text, 32, L"%.6g", number);
  // The C library prints the decimal separator of the current locale, so 2.6 may come out as
  // "2,6"; version texts need the dot.
  for (wchar_t* c = text; *c; ++c)
    if (*c == L',') *c = L'.';
  requested = BString(text);
  return true;
}

}  // namespace

String RequestedCimVersion(IJSONObject* input) {
  BString requested;
  // The number form is tried only when no text can be read; an empty text goes straight to the
  // default.
  if ((!ReadText(input, L"cimVersion", requested) && !ReadVersionNumber(input, requested)) || requested.IsEmpty())
    return String(XmlNamespaceUtil::GetJSONDocumentVersion(310).c_str());
  return String(
      XmlNamespaceUtil::GetJSONDocumentVersion(XmlNamespaceUtil::GetZintarVersionFromJSONDocumentVersion(requested.c_str()))
          .c_str());
}

CimVersionScope::CimVersionScope(const wchar_t* requested, Osmirex* object, bool enabled)
    : object_(enabled ? object : nullptr) {
  if (!object_) return;
  if (object_->advancedSymbolOptions) CopyPropertySet(object_->advancedSymbolOptions.get(), &savedOptions_);
  if (requested && *requested && !NormalCimVersion(ServiceCimVersion(object_)).EqualsNoCase(NormalCimVersion(requested))) {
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
