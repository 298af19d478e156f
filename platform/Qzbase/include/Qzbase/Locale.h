// Localized resource modules. Message texts live in each module's own string table; a
// localized resource module would be a separate shared object named
// "<module file>.<language>.res" next to the module, with the language from
// OVRA_LOCALE (then LANG). None ships, so the module's own table serves.
#pragma once

#include <ole/oleauto.h>

class OVRALocale {
 public:
  // The localized resource module of `module`, or null when there is none.
  static HMODULE LoadLocalizedRes(HMODULE module);
};
