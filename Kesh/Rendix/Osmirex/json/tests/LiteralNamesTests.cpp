/*
 * Checks that a name built from a literal can stand in for an allocated BSTR, first by its length
 * and terminator, then by using it as a JSON member name.
 */
#include <Qzbase/BString.h>
#include <gtest/gtest.h>

#include "JSONWriterTestSupport.h"
#include "frame/TypedCreators.h"
#include "json/LiteralNames.h"

namespace {

TEST(LiteralBSTR, HasTheMemoryImageOfABSTR) {
  const ovra::LiteralBSTR name(L"supportsTimeRelation");
  // SysStringLen reads the length stored in front of the characters, so the literal must carry
  // that prefix: 20 characters here, and twice as many bytes with two-byte OLECHARs.
  EXPECT_EQ(20u, SysStringLen(name));
  EXPECT_EQ(20u * sizeof(OLECHAR), SysStringByteLen(name));
  EXPECT_EQ(L'\0', name.get()[20]);
  EXPECT_EQ(std::wstring(L"supportsTimeRelation"), std::wstring(name.get()));
  constexpr ovra::LiteralBSTR stored(L"timeExtent");
  EXPECT_EQ(10u, SysStringLen(stored));
}

TEST(LiteralBSTR, NamesTheSameMemberAsAnAllocatedName) {
  ComPtr<IJSONObject> literal = ovra::CreateJSONObject(), allocated = ovra::CreateJSONObject();
  ASSERT_TRUE(literal && allocated);
  literal->AddLong(ovra::LiteralBSTR(L"maxExportTilesCount"), 7);
  literal->AddString(ovra::LiteralBSTR(L"name"), BString(L"a\"b"));
  allocated->AddLong(BString(L"maxExportTilesCount"), 7);
  allocated->AddString(BString(L"name"), BString(L"a\"b"));
  EXPECT_EQ(json_test::ToText(allocated), json_test::ToText(literal));
  VARIANT_BOOL has = VARIANT_FALSE;
  // Looked up with an allocated name, so the match must rest on content, not on the pointer.
  EXPECT_EQ(S_OK, literal->HasMember(BString(L"maxExportTilesCount"), &has));
  EXPECT_EQ(VARIANT_TRUE, has);
}

}  // namespace
