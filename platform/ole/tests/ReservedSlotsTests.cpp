/*
 * Defines an interface with reserved slots and a small class behind it, then calls its one method
 * by raw vtable position, so a shift in the slot layout fails the test.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include <ole/refcounted.h>
#include <ole/reserved.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
// The argument 5 is the last reserved slot, not a count: IUnknown takes slots 0 to 2, the reserved
// ones 3 to 5, and Answer lands at 6.
struct IAtSlotSix : ole::ReservedSlots<5> {
  virtual HRESULT Answer(int* value) = 0;
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
OLE_DECLARE_IID(IAtSlotSix, "{0C2E56A1-7B3D-4F18-9E64-1D5A8B93C270}");

namespace {


struct AtSlotSix final : ole::RefCounted<IAtSlotSix> {
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Answer(int* value) override {
    *value = 42;
    return S_OK;
  }
};

// A caller that knows only slot numbers reaches the method after the reserved ones; the reserved slots
// answer E_NOTIMPL.
TEST(ReservedSlots, TheFirstOwnMethodFollowsTheReservedSlots) {
  auto* object = new AtSlotSix;
  IAtSlotSix* itf = object;
  using Slot = HRESULT (*)(IAtSlotSix*, int*);
  // The object starts with its vtable pointer, and Slot takes the object as an explicit first
  // argument.
  void** vtable = *reinterpret_cast<void***>(itf);
  int value = 0;
  EXPECT_EQ(reinterpret_cast<Slot>(vtable[6])(itf, &value), S_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(itf->Reserved(std::integral_constant<int, 3>()), E_NOTIMPL);
  EXPECT_EQ(itf->Reserved(std::integral_constant<int, 5>()), E_NOTIMPL);
  itf->Release();
}

}  // namespace
