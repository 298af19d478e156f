// Registers a holder class of this library under its class id carto::CLSID_<T>.
#pragma once

#include <Qzbase/QzObject.h>

#define CARTO_REGISTER(T) \
  static const QzClassRegistrar cartoRegistrar_##T(carto::CLSID_##T, L## #T, &QzCreateObjectOf<T>)
