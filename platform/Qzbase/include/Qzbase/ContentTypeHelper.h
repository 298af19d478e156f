// File extensions of MIME content types, from a fixed table.
#pragma once

#include <Qzbase/String.h>

namespace ContentTypeHelper {

// The extension with its dot (".png") of a known content type, compared without regard
// to case and without parameters ("text/plain; charset=utf-8" is "text/plain"); ".bin"
// for any other type. The answer never comes from the type's own text.
String GetExtensionFromContentType(const wchar_t* contentType);

}  // namespace ContentTypeHelper
