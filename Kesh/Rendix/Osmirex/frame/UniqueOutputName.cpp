#include "frame/UniqueOutputName.h"

#include <sys/stat.h>

#include <Qzbase/Guid.h>

namespace ovra {
namespace {

QzCriticalSection outputLock;

bool PathExists(const String& path) {
  struct stat info;
  return stat(path.ToUtf8().c_str(), &info) == 0;
}

}  // namespace

QzCriticalSection& OutputLock() { return outputLock; }

String MakeUniqueOutputFileName(const wchar_t* folder, const wchar_t* prefix, const wchar_t* extension) {
  QzAutoLock guard(outputLock);
  String base(folder);
  if (!base.IsEmpty() && base.str().back() != L'/') base += L"/";
  String suffix(extension);
  if (!suffix.IsEmpty() && suffix.str().front() != L'.') suffix = String(L".") + suffix;
  String path;
  do {
    path = base + String::Format(L"%s%s", prefix ? prefix : L"", Guid::Create().ToCompactString().c_str()) + suffix;
  } while (PathExists(path));
  return path;
}

}  // namespace ovra
