// Identifier texts of replicas and catalog items.
#pragma once

#include <Qzbase/String.h>

namespace GDBReplicationUtil {

// The GUID text with braces: "{...}" stays, "..." becomes "{...}"; empty stays empty.
String EnsureGuidBraces(const wchar_t* guid);

}  // namespace GDBReplicationUtil
