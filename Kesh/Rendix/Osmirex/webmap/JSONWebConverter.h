// Web map and web scene JSON to and from map documents. Not built yet: it answers its interfaces, whose methods
// return E_NOTIMPL.
#pragma once

#include <Osmirex/ClassIds.h>

#include "frame/ClassShell.h"
#include "webmap/WebMapInterfaces.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class JSONWebConverter final : public ClassShell<&CLSID_JSONWebConverter, IJSONWebConverter> {
 public:
  explicit JSONWebConverter(IUnknown* outer) : ClassShell(outer) {}
  const wchar_t* GetClassName() const override { return L"JSONWebConverter"; }
  // IJSONWebConverter
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
