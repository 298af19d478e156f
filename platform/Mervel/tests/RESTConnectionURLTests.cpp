#include <gtest/gtest.h>

#include <Mervel/RESTConnectionURL.h>

namespace {

struct URLCase {
  const wchar_t* url;
  const wchar_t* rest;
  const wchar_t* serviceName;
};

TEST(RESTConnectionURL, SuggestionsAndServiceNames) {
  const URLCase cases[] = {
      {L"https://h/server/services/Elev/ImageServer", L"https://h/server/rest/services/Elev/ImageServer", L"Elev"},
      {L"https://h/server/REST/services/A/B/ImageServer", L"https://h/server/REST/services/A/B/ImageServer", L"A/B"},
      {L"http://h/services/Terrain/ImageServer?f=json", L"http://h/rest/services/Terrain/ImageServer?f=json",
       L"Terrain"},
      {L"https://h/server/other/Elev/ImageServer", L"", L""},
      {L"https://h/server/servicesX/Elev/ImageServer", L"", L""},
      {L"no-scheme/services/Elev/ImageServer", L"", L""},
      {L"", L"", L""},
  };
  for (const URLCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.url)));
    EXPECT_EQ(Kesh::SuggestRESTConnectionURL(c.url), c.rest);
    EXPECT_EQ(Kesh::ServiceNameOfURL(c.url), c.serviceName);
  }
}

}  // namespace
