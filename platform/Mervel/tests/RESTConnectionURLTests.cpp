/*
 * Checks, through one table of URLs, when a services URL gets a REST form suggested and when the
 * answer is empty.
 */
#include <gtest/gtest.h>

#include <Mervel/RESTConnectionURL.h>

namespace {

struct URLCase {
  const wchar_t* url;
  const wchar_t* rest;
};

TEST(RESTConnectionURL, Suggestions) {
  // An existing rest segment counts in either case and stays as written. servicesX gets no
  // suggestion, so the segment has to match whole.
  const URLCase cases[] = {
      {L"https://h/server/services/Elev/ImageServer", L"https://h/server/rest/services/Elev/ImageServer"},
      {L"https://h/server/REST/services/A/B/ImageServer", L"https://h/server/REST/services/A/B/ImageServer"},
      {L"http://h/services/Terrain/ImageServer?f=json", L"http://h/rest/services/Terrain/ImageServer?f=json"},
      {L"https://h/server/other/Elev/ImageServer", L""},
      {L"https://h/server/servicesX/Elev/ImageServer", L""},
      {L"no-scheme/services/Elev/ImageServer", L""},
      {L"", L""},
  };
  for (const URLCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
    EXPECT_EQ(Kesh::SuggestRESTConnectionURL(c.url), c.rest);
  }
}

}  // namespace
