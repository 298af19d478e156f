// The core of generateRenderer, shared by the layer and dynamicLayer routes.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/String.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// The clause the classification reads: `current` alone without `where`, `where` alone
// without `current`, else " ( ( current) AND (where ) )".
String GenerateRendererClause(const String& current, const String& where);

// The renderer of layer or table `id` classified after "classificationDef" (the
// deserializer's JSON, VT_UNKNOWN). "where" passes the where-clause check first (refused:
// InvalidArgs) and reaches the classification as a filter joined with the table's own
// definition expression and ownership; the shared table is left as it is.
HRESULT REST_GenerateRenderer(Osmirex* object, ServiceInstance* instance, long id, IJSONObject* input,
                              const wchar_t* outputFormat, IJSONObject* requestProperties,
                              IJSONObject** responseProperties, VARIANT* response);

}  // namespace ovra
