// Registers a holder class of this library under its class id carto::CLSID_<T>, or under
// a further class id carto::CLSID_<Id> of the same class (CARTO_REGISTER_AS).
#pragma once

#include <Qzbase/QzObject.h>

#define CARTO_REGISTER_AS(T, Id) \
  static const QzClassRegistrar cartoRegistrar_##Id(carto::CLSID_##Id, L## #T, &QzCreateObjectOf<T>)
#define CARTO_REGISTER(T) CARTO_REGISTER_AS(T, T)
