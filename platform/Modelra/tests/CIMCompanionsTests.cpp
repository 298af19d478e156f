// Run-time companions of CIM objects: reached by their interface only, refused for the
// object's own interfaces, neither copied nor compared.
#include <gtest/gtest.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/ValueArrays.h>
#include <ole/comptr.h>

namespace {

// A failed creation shows only as a null result, so the callers assert on it.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

TEST(CIMCompanions, ACompanionAnswersItsInterfaceOnly) {
  ComPtr<ICIMDisplayTableDefinition> table = Create<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ComPtr<ILongArray> companion = Create<ILongArray>(CLSID_LongArray);
  ASSERT_TRUE(table && companion);
  ComPtr<ICIMCompanions> companions = table.As<ICIMCompanions>();
  ASSERT_TRUE(companions);
  // Checked before the companion is set, to prove that the table does not answer this interface by
  // itself.
  EXPECT_FALSE(table.As<ILongArray>());
  EXPECT_EQ(S_OK, companions->SetCompanion(IID_ILongArray, companion));
  ComPtr<ILongArray> reached = table.As<ILongArray>();
  // The same pointer comes back: the table hands out the companion itself, not a copy.
  EXPECT_EQ(companion.get(), reached.get());
  // Only the interface it was registered under is answered, not a similar one.
  EXPECT_FALSE(table.As<IDoubleArray>());

  // Not carried by copies, and no part of equality.
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, table.As<IClone>()->Clone(copy.GetAddressOf()));
  EXPECT_FALSE(copy.As<ILongArray>());
  VARIANT_BOOL equal = VARIANT_FALSE;
  // The table still has its companion and the copy has none, yet the two compare equal.
  EXPECT_EQ(S_OK, table.As<IClone>()->IsEqual(copy, &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);

  // A companion under one of these would hide the object's own interface, so each is refused.
  for (REFIID own : {IID_ICIMDisplayTableDefinition, IID_ICIMObject, IID_IClone, IID_IUnknown, IID_ICIMCompanions})
    EXPECT_EQ(E_INVALIDARG, companions->SetCompanion(own, companion));
  // Setting null removes the companion, and the query fails again as at the start.
  EXPECT_EQ(S_OK, companions->SetCompanion(IID_ILongArray, nullptr));
  EXPECT_FALSE(table.As<ILongArray>());
}

}  // namespace
