// The creator registered for a class id, to register it again after replacing it.
#pragma once

#include "Qzbase/ClassRegistry.h"

// Empty when the class id is not registered.
QzClassFactoryFn QzGetClassFactory(REFCLSID clsid);
