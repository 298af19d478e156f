#include "Qzbase/GdalDrivers.h"

#include <gdal.h>

void QzRegisterGdalDrivers() {
  // A function-local static: concurrent first callers wait until registration has finished.
  static const bool registered = (GDALAllRegister(), true);
  (void)registered;
}
