/*
 * Checks the URL helpers on literal inputs: telling URLs from paths, turning a path into a file
 * URL and back, and unescaping. The second test reuses one buffer, so its steps depend on their
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "ole/url.h"

TEST(Url, PathIsURL) {
  // A lone letter before the colon counts as a drive, and an empty scheme as in ":x" is no URL.
  const std::pair<const wchar_t*, BOOL> cases[] = {
      {L"https://host/a", TRUE}, {L"file:///tmp/x", TRUE}, {L"svn+ssh://h", TRUE}, {L"C:\\styles\\a.stylx", FALSE},
      {L"/data/a.stylx", FALSE}, {L"mil2525d", FALSE},      {L":x", FALSE},        {L"", FALSE},
      {nullptr, FALSE}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(expected, PathIsURLW(text)) << (text ? text : L"(null)");
}

TEST(Url, FileURLOfAPathAndBack) {
  std::wstring url(256, L'\0');
  DWORD size = 256;
  ASSERT_EQ(S_OK, UrlCreateFromPathW(L"/data/My Styles/Kärten#1.stylx", url.data(), &size, 0));
  EXPECT_EQ(L"file:///data/My%20Styles/K%C3%A4rten%231.stylx", std::wstring(url.c_str()));
  EXPECT_EQ(std::wstring(url.c_str()).size(), size);
  ASSERT_EQ(S_OK, UrlUnescapeW(url.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE));
  EXPECT_EQ(L"file:///data/My Styles/Kärten#1.stylx", std::wstring(url.c_str()));

  DWORD small = 4;
  wchar_t tiny[4];
  EXPECT_EQ(E_POINTER, UrlCreateFromPathW(L"/data/a", tiny, &small, 0));
  // On success the size excludes the terminator, but on E_POINTER it is the room needed with it:
  // 14 characters plus 1 gives 15.
  EXPECT_EQ(DWORD(std::wstring(L"file:///data/a").size() + 1), small);
  EXPECT_EQ(E_INVALIDARG, UrlCreateFromPathW(L"relative/a", url.data(), &size, 0));

  // Malformed escapes stay as they are.
  std::wstring odd = L"a%2 b%zz%41";
  std::wstring out(32, L'\0');
  DWORD outSize = 32;
  ASSERT_EQ(S_OK, UrlUnescapeW(odd.data(), out.data(), &outSize, 0));
  EXPECT_EQ(L"a%2 b%zzA", std::wstring(out.c_str()));
}
