/*
 * Checks how a service URL is split into its service, type, token and layer part, and how a
 * numeric layer id is read from the end of a URI.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/ServiceURLInfo.h>

namespace {

// The URL is cut after the segment that names the service type, which is found in any case and
// returned as written, as sceneserver shows. The whole URL loses its query and fragment but keeps
// a trailing slash; the service URL and the layer part lose that slash too.
TEST(ServiceURLInfo, SplitsServiceURLs) {
  const struct {
    const wchar_t* url;
    bool strict;
    const wchar_t* whole;
    const wchar_t* service;
    const wchar_t* type;
    // The parameter name matches in any case and the value is percent-decoded, so TOKEN=a%2Bb%3D
    // gives a+b=. The fragment after it is not part of the token.
    const wchar_t* token;
    const wchar_t* layerPart;
    // The layer part split at its slashes: layers/0 gives two elements, and an empty layer part
    // gives none rather than one empty element.
    std::vector<std::wstring> elements;
  } cases[] = {
      {L"https://h/server/rest/services/Folder/Name/MapServer/3?token=abc&f=json", false,
       L"https://h/server/rest/services/Folder/Name/MapServer/3", L"https://h/server/rest/services/Folder/Name/MapServer",
       L"MapServer", L"abc", L"3", {L"3"}},
      {L"https://h/rest/services/City/sceneserver/layers/0/", false, L"https://h/rest/services/City/sceneserver/layers/0/",
       L"https://h/rest/services/City/sceneserver", L"sceneserver", L"", L"layers/0", {L"layers", L"0"}},
      {L"https://h/rest/services/X/MapServer/dynamicLayer?TOKEN=a%2Bb%3D#top", false,
       L"https://h/rest/services/X/MapServer/dynamicLayer", L"https://h/rest/services/X/MapServer", L"MapServer", L"a+b=",
       L"dynamicLayer", {L"dynamicLayer"}},
      {L"https://h/rest/services/Elev/ImageServer", false, L"https://h/rest/services/Elev/ImageServer",
       L"https://h/rest/services/Elev/ImageServer", L"ImageServer", L"", L"", {}},
      // No service type: the whole URL serves, unless strict.
      {L"https://tiles.test/wmts/?access=1&token=t", false, L"https://tiles.test/wmts/", L"https://tiles.test/wmts", L"",
       L"t", L"", {}},
      {L"https://tiles.test/wmts/?token=t", true, L"", L"", L"", L"", L"", {}},
      // The host is no service type; no URL at all gives nothing.
      {L"https://MapServer/a", false, L"https://MapServer/a", L"https://MapServer/a", L"", L"", L"", {}},
      {L"", false, L"", L"", L"", L"", L"", {}},
      {L"relative/MapServer/1", false, L"", L"", L"", L"", L"", {}},
  };
  for (const auto& c : cases) {
    const Kesh::ServiceURLInfo info(c.url, c.strict);
    EXPECT_EQ(c.whole, info.GetWholeURL()) << c.url;
    EXPECT_EQ(c.service, info.GetServiceURL()) << c.url;
    EXPECT_EQ(c.type, info.GetServiceType()) << c.url;
    EXPECT_EQ(c.token, info.GetToken()) << c.url;
    EXPECT_EQ(c.layerPart, info.GetLayerPart()) << c.url;
    EXPECT_EQ(c.elements, info.GetLayerPartElements()) << c.url;
  }
  // A null URL is accepted and behaves like an empty one.
  EXPECT_EQ(L"", Kesh::ServiceURLInfo(nullptr, false).GetWholeURL());
}

TEST(ServiceURLInfo, LayerResourceIdAtTheEndOfAURI) {
  // The whole last segment has to be digits, so 1a gives -1, while a slash or query after it is
  // ignored. -1 stands for no id, as 0 is a real one. 2147483647 is the largest id taken; one more
  // gives -1 instead of wrapping round.
  const struct {
    const wchar_t* uri;
    long id;
  } cases[] = {
      {L"https://h/rest/services/A/MapServer/12", 12}, {L"https://h/rest/services/A/FeatureServer/0/?f=json", 0},
      {L"https://h/rest/services/A/MapServer", -1},    {L"https://h/rest/services/A/MapServer/1a", -1},
      {L"https://h/x/2147483647", 2147483647},         {L"https://h/x/2147483648", -1},
      {L"https://h/x/99999999999999999999", -1},       {L"7", 7},
      {L"", -1},                                       {nullptr, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.id, Kesh::ExtractLayerResourceIDFromURI(c.uri)) << (c.uri ? c.uri : L"null");
}

}  // namespace
