#include "Qzbase/SideBySide.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
String Setting(const char* name, const wchar_t* fallback) {
  const char* value = std::getenv(name);
  return value ? String::FromUtf8(value) : String(fallback);
}
}  // namespace

namespace OVRASxS {

HRESULT GetCurrentInstallation(Installation* out) {
  if (!out) return E_POINTER;
  out->name = Setting("OVRA_INSTALL_NAME", L"Server");
  out->qualifier = Setting("OVRA_INSTALL_QUALIFIER", L"");
  out->installDir = Setting("OVRA_INSTALL_DIR", L"");
  return S_OK;
}

bool InstallUsesVersionedRegKeys() {
  const char* value = std::getenv("OVRA_INSTALL_VERSIONED_KEYS");
  return value && (std::strcmp(value, "1") == 0 || strcasecmp(value, "true") == 0);
}

HRESULT GetCurrentBuildInformation(int* major, float* minor, int* build) {
  if (!major || !minor || !build) return E_POINTER;
  *major = 3;
  *minor = 5.0f;
  *build = 0;
  return S_OK;
}

}  // namespace OVRASxS
