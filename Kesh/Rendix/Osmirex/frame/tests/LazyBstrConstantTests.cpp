#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "frame/LazyBstrConstant.h"
#include "frame/ModuleState.h"
#include "frame/SharedNames.h"

namespace {

TEST(LazyBstrConstant, ManyThreadsGetOnePointer) {
  for (int round = 0; round < 20; ++round) {
    ovra::LazyBstrConstant constant(L"MaxRecordCount");
    std::vector<BSTR> seen(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = constant.Get(); });
    for (auto& t : threads) t.join();
    for (BSTR b : seen) EXPECT_EQ(b, seen[0]);
    EXPECT_STREQ(seen[0], L"MaxRecordCount");
    EXPECT_EQ(constant.Get(), seen[0]);
  }
}

TEST(LazyBstrConstant, StringTableForm) {
  ovra::LazyBstrConstant fromTable(5487, ovra::ModuleHandleVariable());
  EXPECT_STREQ(fromTable.Get(), L"Failed to find the map.");
  ovra::LazyBstrConstant missing(1, ovra::ModuleHandleVariable());
  EXPECT_THROW(missing.Get(), std::bad_alloc);
  HMODULE other = reinterpret_cast<HMODULE>(0x5150);
  ovra::LazyBstrConstant otherModule(5487, &other);
  EXPECT_THROW(otherModule.Get(), std::bad_alloc);
}

TEST(SharedNames, WaterSymbolTables) {
  EXPECT_STREQ(ovra::kSizeNames[2], L"large");
  EXPECT_STREQ(ovra::kWaveStrengthNames[3], L"moderate");
}

}  // namespace
