// The platform's side-by-side installation. Settings keys under "SOFTWARE\OVRA" live in a
// branch named after the current installation: its name alone when the installation uses
// versioned registry keys, else its name followed by its qualifier.
//
// The record comes from the environment: OVRA_INSTALL_NAME (default "Server"),
// OVRA_INSTALL_QUALIFIER (default empty), OVRA_INSTALL_DIR (default empty) and
// OVRA_INSTALL_VERSIONED_KEYS ("1" or "true" for versioned keys; default not versioned).
#pragma once

#include "Qzbase/String.h"

namespace OVRASxS {

struct Installation {
  String name;
  String qualifier;
  String installDir;
};

HRESULT GetCurrentInstallation(Installation* out);
bool InstallUsesVersionedRegKeys();

// The platform build: major number, minor number (a float, as "5.0") and build number.
HRESULT GetCurrentBuildInformation(int* major, float* minor, int* build);

}  // namespace OVRASxS
