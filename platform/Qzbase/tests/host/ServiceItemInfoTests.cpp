/*
 * Checks that the descriptive item info of a service, its description, credits and tags, comes
 * from the installed host configuration and is found by service name and type together. A service
 * without such info yields S_FALSE and no object, which is different from a failure. Malformed
 * item info is refused when the configuration is parsed.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Qzbase/BString.h"
#include "Qzbase/HostConfiguration.h"
#include "Qzbase/ServerEnvironment.h"

namespace {

TEST(ServiceItemInfo, FromTheConfiguredServiceOnly) {
  auto configuration = std::make_shared<HostConfiguration>();
  ASSERT_EQ(S_OK, HostConfiguration::Parse(R"({"services": [
      {"name": "A", "type": "MapServer", "itemInfo": {"description": "About \"A\"", "tags": ["x", "y"],
       "credits": "Us"}},
      {"name": "B", "type": "MapServer"}]})",
                                           configuration.get()));
  // Has to come before the lookup, as the provider answers from the installed configuration.
  QzInstallHostConfiguration(configuration);
  ComPtr<IServiceItemInfoProvider> provider = ServerEnvHelpers::GetServerEnvironment().As<IServiceItemInfoProvider>();
  ASSERT_TRUE(provider);
  ComPtr<IServiceItemInfo> info;
  ASSERT_EQ(S_OK, provider->GetServiceItemInfo(BString(L"A"), BString(L"MapServer"), nullptr, &info));
  BString description, credits, tag;
  LONG count = 0;
  info->get_Description(description.Out());
  info->get_Credits(credits.Out());
  info->get_TagCount(&count);
  EXPECT_EQ(L"About \"A\"", description.str());
  EXPECT_EQ(L"Us", credits.str());
  ASSERT_EQ(2, count);
  info->get_Tag(1, tag.Out());
  EXPECT_EQ(L"y", tag.str());
  // Tags are numbered from zero, so with a count of 2 the index 2 is the first one out of range.
  EXPECT_EQ(E_INVALIDARG, info->get_Tag(2, tag.Out()));
  // B is configured without item info and C is not configured at all; both give the same answer.
  // The pointer still held A's info before the loop, and a miss must leave it null.
  for (const wchar_t* name : {L"B", L"C"}) {
    EXPECT_EQ(S_FALSE, provider->GetServiceItemInfo(BString(name), BString(L"MapServer"), nullptr, &info));
    EXPECT_FALSE(info);
  }
  // The name A exists, but under another type, so the name alone does not match.
  EXPECT_EQ(S_FALSE, provider->GetServiceItemInfo(BString(L"A"), BString(L"FeatureServer"), nullptr, &info));
  // This test has no fixture to reset the global configuration, so it does so itself.
  QzInstallHostConfiguration(nullptr);
}

TEST(ServiceItemInfo, MalformedItemInfoIsRefused) {
  // The info must be an object, each tag a string and the description a string.
  for (const char* json : {R"({"services": [{"name": "A", "itemInfo": []}]})",
                           R"({"services": [{"name": "A", "itemInfo": {"tags": [1]}}]})",
                           R"({"services": [{"name": "A", "itemInfo": {"description": 3}}]})"}) {
    HostConfiguration configuration;
    EXPECT_EQ(E_INVALIDARG, HostConfiguration::Parse(json, &configuration)) << json;
  }
}

}  // namespace
