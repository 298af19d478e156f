#include <gtest/gtest.h>

#include <Mervel/StringHash.h>

namespace {

// FNV-1a over the UTF-16LE bytes, as any other implementation computes it.
TEST(StringHash, IsFnv1aOverTheUtf16Units) {
  EXPECT_EQ(0x811C9DC5u, Kesh::GetStringHash(nullptr));
  EXPECT_EQ(0x811C9DC5u, Kesh::GetStringHash(L""));
  EXPECT_EQ(0x6B9DE402u, Kesh::GetStringHash(L"NAME"));
  EXPECT_EQ(0xF790DF69u, Kesh::GetStringHash(L"\u00C4"));
  EXPECT_NE(Kesh::GetStringHash(L"NAME"), Kesh::GetStringHash(L"name"));
}

}  // namespace
