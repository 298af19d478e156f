#include <gtest/gtest.h>

#include <vector>

#include <Osmirex/ClassIds.h>

#include "frame/ClassTable.h"

namespace {

using ovra::ClassIndex;
using ovra::ClassTableEntry;

ClassTableEntry Entry(const CLSID* clsid, LONG isCategory = 0) {
  return ClassTableEntry{clsid, L"x", nullptr, {}, 0, nullptr, 0, isCategory};
}

TEST(ClassIndex, ModuleTableUsesThirtyTwoSlots) {
  ClassIndex index(ovra::ClassTable());
  EXPECT_EQ(ovra::ClassTableCount(), 16u);
  EXPECT_TRUE(index.UsesHash());
  EXPECT_EQ(index.SlotCount(), 32u);
  EXPECT_EQ(index.Placed(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(index.Find(*ovra::ClassTable()[i].clsid), &ovra::ClassTable()[i]);
  EXPECT_STREQ(ovra::ClassTable()[14].name, L"SymbolServer");
  EXPECT_STREQ(ovra::ClassTable()[15].name, L"DocumentMapResolverFactory");
}

TEST(ClassIndex, CollidingHomeSlotsWrapAround) {
  // Six ids: all with the home slot 15 (the last of 16), so the later ones wrap to the start.
  std::vector<CLSID> ids;
  for (uint8_t i = 0; i < 6; ++i) {
    CLSID id = OLE_GUID("{0000000F-0000-0000-0000-000000000000}");
    id.Data1 += 16u * i;
    id.Data4[7] = i;
    ids.push_back(id);
  }
  std::vector<ClassTableEntry> table;
  for (const CLSID& id : ids) table.push_back(Entry(&id));
  table.push_back(ClassTableEntry{});
  ClassIndex index(table.data());
  ASSERT_TRUE(index.UsesHash());
  EXPECT_EQ(index.SlotCount(), 16u);
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(index.Find(ids[i]), &table[i]);
  CLSID missing = ids[0];
  missing.Data4[0] = 9;
  EXPECT_EQ(index.Find(missing), nullptr);
}

TEST(ClassIndex, SmallTablesScanAndSkipCategories) {
  const CLSID a = OLE_GUID("{00000001-0000-0000-0000-000000000000}");
  const CLSID b = OLE_GUID("{00000002-0000-0000-0000-000000000000}");
  ClassTableEntry table[] = {Entry(&a, 1), Entry(&b), ClassTableEntry{}};
  ClassIndex index(table);
  EXPECT_FALSE(index.UsesHash());
  EXPECT_EQ(index.Find(a), nullptr);
  EXPECT_EQ(index.Find(b), &table[1]);
}

}  // namespace
