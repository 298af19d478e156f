// The frame's cases of the module's built-in suite: every class of the class table
// through the module's own exports. The other subsystems' cases register themselves
// from their own files. A run that selects no case fails, so the suite cannot pass empty.
#include <gtest/gtest.h>

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#include "frame/ClassTable.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** out);
extern "C" HRESULT DllCanUnloadNow();

namespace ovra {
namespace {

// Fails a run whose filter leaves no case (the test environments do not run then).
class RefuseEmptyRun : public ::testing::EmptyTestEventListener {
 public:
  void OnTestIterationStart(const ::testing::UnitTest& unit, int) override {
    if (unit.test_to_run_count() == 0) ADD_FAILURE() << "the built-in suite ran no case";
  }
};
const bool kRefuseEmptyRun = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new RefuseEmptyRun);
  return true;
}();

// An outer object for aggregation: it answers nothing itself.
struct Outer : IUnknown {
  HRESULT QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

std::vector<const ClassTableEntry*> Classes() {
  std::vector<const ClassTableEntry*> classes;
  for (const ClassTableEntry* e = ClassTable(); e->clsid; ++e)
    if (!e->isCategory) classes.push_back(e);
  return classes;
}

TEST(BuiltinClassTable, EveryClassObjectThroughTheExportCreatesItsObject) {
  const std::vector<const ClassTableEntry*> classes = Classes();
  ASSERT_FALSE(classes.empty());
  ASSERT_EQ(S_OK, DllCanUnloadNow());
  for (const ClassTableEntry* entry : classes) {
    SCOPED_TRACE(ole::GuidToStringA(*entry->clsid));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(*entry->clsid, IID_IClassFactory, factory.OutVoid()));
    EXPECT_EQ(entry->classObject, factory.get());
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.OutVoid()));
    ASSERT_TRUE(object);
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    object = nullptr;
    EXPECT_EQ(S_OK, DllCanUnloadNow());
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            DllGetClassObject(CLSID{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}}, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, DllGetClassObject(*classes.front()->clsid, IID_IClassFactory, nullptr));
}

TEST(BuiltinClassTable, AggregationRulesOfEveryClass) {
  Outer outer;
  for (const ClassTableEntry* entry : Classes()) {
    SCOPED_TRACE(ole::GuidToStringA(*entry->clsid));
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, DllGetClassObject(*entry->clsid, IID_IClassFactory, factory.OutVoid()));
    // Aggregated, only IUnknown may be asked for; a refusal creates nothing.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IStream, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)));
    ASSERT_TRUE(inner);
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(0u, inner->Release());
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    // A lock keeps the module loaded.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, DllCanUnloadNow());
  }
}

}  // namespace
}  // namespace ovra
