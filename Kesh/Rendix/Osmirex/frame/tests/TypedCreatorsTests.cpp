#include <string>

#include <gtest/gtest.h>

#include <Qzbase/QzObject.h>

#include "frame/TypedCreators.h"

namespace {

// A registered class that answers IStream only by name of IUnknown: creation works,
// the interface does not.
class Plain final : public QzObject<IClone> {
 public:
  static int alive;
  Plain() { ++alive; }
  ~Plain() override { --alive; }
  HRESULT Clone(IClone** copy) override {
    *copy = new Plain();
    return S_OK;
  }
  HRESULT Assign(IClone*) override { return S_OK; }
  HRESULT IsEqual(IClone*, VARIANT_BOOL*) override { return S_OK; }
  HRESULT IsIdentical(IClone*, VARIANT_BOOL*) override { return S_OK; }
};
int Plain::alive = 0;

// A member whose class is registered hands out the interface it names; a member whose
// class is missing fails cleanly.
TEST(TypedCreators, EveryMemberCreatesItsInterfaceOrFailsCleanly) {
  size_t count = 0;
  const ovra::TypedCreatorInfo* table = ovra::TypedCreatorTable(&count);
  EXPECT_GT(count, 100u);
  for (size_t i = 0; i < count; ++i) {
    const bool registered = QzIsClassRegistered(table[i].clsid);
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    HRESULT hr = ovra::CreateByClassId(table[i].clsid, table[i].iid, reinterpret_cast<void**>(&out));
    std::string what = std::string("member ") + std::to_string(i) + " " + table[i].name;
    if (registered) {
      EXPECT_EQ(hr, S_OK) << what;
      ASSERT_NE(out, nullptr) << what;
      out->Release();
    } else {
      EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << what;
      EXPECT_EQ(out, nullptr) << what;
    }
  }
}

TEST(TypedCreators, RegisteredClassAndMissingInterface) {
  const CLSID clsid = OLE_GUID("{ABCDEF01-0000-0000-0000-000000000001}");
  EXPECT_FALSE(ovra::CreateAs<IClone>(clsid));
  QzRegisterClass(clsid, L"Plain", &QzCreateObjectOf<Plain>);
  ComPtr<IClone> clone = ovra::CreateAs<IClone>(clsid);
  ASSERT_TRUE(clone);
  EXPECT_EQ(Plain::alive, 1);

  // HRESULT form: the old object is released first, also when the new creation fails.
  ComPtr<IStream> stream;
  EXPECT_EQ(ovra::TryCreateAsStream(stream, clsid), E_NOINTERFACE);
  EXPECT_FALSE(stream);
  EXPECT_FALSE(ovra::CreateAsStream(clsid));
  EXPECT_EQ(Plain::alive, 1);
  ComPtr<IClone> held = clone;
  EXPECT_EQ(ovra::TryCreateAs<IClone>(held, OLE_GUID("{ABCDEF01-0000-0000-0000-000000000002}")), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(held);

  // Copy helpers.
  IStream* copyAsStream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(ovra::CopyAs<IStream>(nullptr, &copyAsStream), S_OK);
  EXPECT_EQ(copyAsStream, nullptr);
  IClone* copy = nullptr;
  EXPECT_EQ(ovra::CopyAs<IClone>(clone, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Plain::alive, 2);
  copy->Release();
  struct NoClone : IUnknown {
    HRESULT QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } noClone;
  EXPECT_EQ(ovra::CopyAs<IClone>(&noClone, &copy), E_NOINTERFACE);
  clone = nullptr;
  EXPECT_EQ(Plain::alive, 0);
  QzUnregisterClass(clsid);
}

}  // namespace
