// Unique output file names, and the process-wide output lock they are drawn under (also
// held while the exporters of the vector formats are created and configured).
#pragma once

#include <Qzbase/Lock.h>
#include <Qzbase/String.h>

namespace ovra {

QzCriticalSection& OutputLock();

// `folder`/`prefix` + 32 hexadecimal digits of a new UUID + `extension` ("png" or
// ".png"), drawn again while a file of that path exists. The folder is not checked.
String MakeUniqueOutputFileName(const wchar_t* folder, const wchar_t* prefix, const wchar_t* extension);

}  // namespace ovra
