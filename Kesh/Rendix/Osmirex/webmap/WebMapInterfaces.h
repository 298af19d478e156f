// Interfaces of the web map converter (published to hosts in <Osmirex/WebMapConverterInterfaces.h>) and its
// layer helper. Methods are listed in slot order; an interface without methods gets them with the class that
// implements it.
#pragma once

#include <ole/oleauto.h>
#include <ole/stream.h>

#include <Osmirex/WebMapConverterInterfaces.h>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONLayerHelper : IUnknown {
 protected:
  ~IJSONLayerHelper() = default;
};
OLE_DECLARE_IID(IJSONLayerHelper, "{F9B2B885-2DEF-4C96-A472-46FAC8B82E31}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
