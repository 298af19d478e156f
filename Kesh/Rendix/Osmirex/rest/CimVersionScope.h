// Sets the CIM version a request asks its JSON in on the service object, and gives the
// object back its target version and symbol options when the request ends.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <ole/comptr.h>

namespace ovra {

class JSONSerializerRendix;
class Osmirex;

class CimVersionScope {
 public:
  // Does nothing unless `enabled`. A requested text that is empty or names the service's
  // own version ("3.1" and "3.1.0" alike) leaves the target version as it is.
  CimVersionScope(const wchar_t* requested, Osmirex* object, bool enabled);
  ~CimVersionScope();
  CimVersionScope(const CimVersionScope&) = delete;
  CimVersionScope& operator=(const CimVersionScope&) = delete;

 private:
  Osmirex* object_ = nullptr;  // null when disabled
  ComPtr<IPropertySet> savedOptions_;
  String savedTarget_;
};

// The CIM version a request asks for, as the version text of its "cimVersion" ("3.1"
// becomes "3.1.0"); "3.1.0" when the request gives none; empty for a text that names no
// version.
String RequestedCimVersion(IJSONObject* input);

// The service's own CIM version text: its configured one, else the platform's.
String ServiceCimVersion(const Osmirex* object);

// Hands the service's target CIM version, when it has one, to the serializer's options.
void ApplyTargetCimVersion(const Osmirex* object, JSONSerializerRendix& serializer);

}  // namespace ovra
