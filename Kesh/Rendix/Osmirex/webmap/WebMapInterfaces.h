// Interfaces of the web map converter and its layer helper. Methods are listed in slot order; an interface
// without methods gets them with the class that implements it.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONWebConverter : IUnknown {
 protected:
  ~IJSONWebConverter() = default;
};
OLE_DECLARE_IID(IJSONWebConverter, "{8976E621-281A-426E-B568-58CBEE8E3450}");

struct IJSONLayerHelper : IUnknown {
 protected:
  ~IJSONLayerHelper() = default;
};
OLE_DECLARE_IID(IJSONLayerHelper, "{F9B2B885-2DEF-4C96-A472-46FAC8B82E31}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
