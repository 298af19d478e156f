// Interfaces whose first methods after IUnknown are kept for calls this platform does not make:
// ReservedSlots<N> holds vtable slots 3 to N, each answering E_NOTIMPL, so that an interface deriving
// from it starts at slot N + 1.
#pragma once

#include <type_traits>

#include "ole/hresult.h"
#include "ole/unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ole {

template <int N>
struct ReservedSlots : ReservedSlots<N - 1> {
  static_assert(N >= 3, "slots 0 to 2 are IUnknown's");
  using ReservedSlots<N - 1>::Reserved;
  virtual HRESULT Reserved(std::integral_constant<int, N>) { return E_NOTIMPL; }

 protected:
  ~ReservedSlots() = default;
};

template <>
struct ReservedSlots<2> : IUnknown {
  void Reserved() = delete;

 protected:
  ~ReservedSlots() = default;
};

}  // namespace ole

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
