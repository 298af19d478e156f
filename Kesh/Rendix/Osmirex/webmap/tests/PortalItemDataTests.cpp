/*
 * Checks how portal items are fetched by id from a folder portal on disk, how their URLs are
 * built, and what is reported and cached when a fetch fails. The fixture installs a temporary
 * folder as the host's portal, and the tests write item folders into it and pass a converter to
 * the fetch. Results are judged by the returned object, the converter's messages and its item
 * cache. Messages and cache belong to one converter, so loops that count them make a fresh one for
 * each case.
 */
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "PortalTestSupport.h"
#include "webmap/PortalItemData.h"

namespace {

using webmaptest::PortalTest;
namespace fs = std::filesystem;

using PortalItemData = PortalTest;

TEST_F(PortalItemData, FetchedOnceForIdsOfAnyCase) {
  WriteItem(Item("Abc123"), R"({"layers": [{"id": 0, "title": "Rivers"}]})");
  Kesh::JSONWrapper::JSONObj first = ovra::FetchPortalItemData(*converter_.object, L"Abc123");
  ASSERT_TRUE(first);
  EXPECT_EQ(1, first.GetArray(L"layers").GetCount());

  // The second answer comes from the cache: the file is gone by then.
  fs::remove(Item("Abc123") / "data.json");
  // The id differs from the first in case alone. Equal pointers show that the cached object itself
  // is handed back, and the single cache entry below shows that both spellings share one key.
  Kesh::JSONWrapper::JSONObj again = ovra::FetchPortalItemData(*converter_.object, L"aBC123");
  EXPECT_EQ(first.Get(), again.Get());
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_EQ(1u, converter_->PortalItemCache().size());

  // Another converter has a cache of its own.
  webmaptest::Converter other;
  EXPECT_FALSE(ovra::FetchPortalItemData(*other.object, L"Abc123"));
}

TEST_F(PortalItemData, ItemURLsFollowThePortalURL) {
  // The second argument is appended as given, and a null one ends the URL at the id.
  EXPECT_EQ(PortalURL() + L"sharing/rest/content/items/abc/data?", ovra::BuildPortalItemURL(L"abc", L"/data?"));
  EXPECT_EQ(PortalURL() + L"sharing/rest/content/items/abc", ovra::BuildPortalItemURL(L"abc", nullptr));
  // With no host configuration there is no portal URL to put in front, so the result starts at
  // sharing/.
  QzInstallHostConfiguration(nullptr);
  EXPECT_EQ(L"sharing/rest/content/items/abc", ovra::BuildPortalItemURL(L"abc", nullptr));
  // Without a portal nothing is found, and the message names the URL tried.
  EXPECT_FALSE(ovra::FetchPortalItemData(*converter_.object, L"abc"));
  EXPECT_EQ(std::vector<std::wstring>{L"Failed to find portal item at sharing/rest/content/items/abc/data?."},
            MessageTexts());
}

TEST_F(PortalItemData, FailuresAreReportedEachTimeAndNotCached) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  fs::create_directories(dir_ / "elsewhere");
  // This data is well formed, so what fails the link case below is where the link points, not what
  // it reads.
  WriteFile(dir_ / "elsewhere" / "data.json", R"({"layers": []})");
  const Case cases[] = {
      {"no item", [] {}},
      {"no data file", [&] { WriteFile(Item("item7") / "item.json", "{}"); }},
      {"data not JSON", [&] { WriteItem(Item("item7"), "not json"); }},
      {"data a JSON array", [&] { WriteItem(Item("item7"), "[1, 2]"); }},
      {"data nested too deep",
       [&] {
         std::string deep = "1";
         // Each pass wraps the text in one more object: two passes give {"a": {"a": 1}}, and the
         // loop ends ten levels beyond the limit.
         for (int i = 0; i < kQzJSONMaxDepth + 10; ++i) deep = "{\"a\": " + deep + "}";
         WriteItem(Item("item7"), deep);
       }},
      {"data a link leading out",
       [&] {
         WriteFile(Item("item7") / "item.json", "{}");
         fs::create_symlink(dir_ / "elsewhere" / "data.json", Item("item7") / "data.json");
       }},
  };
  const std::wstring message = L"Failed to find portal item at " + PortalURL() + L"sharing/rest/content/items/item7/data?.";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case wrote; otherwise its files would mix with those of the next.
    fs::remove_all(Item("item7"));
    c.make();
    webmaptest::Converter converter;
    EXPECT_FALSE(ovra::FetchPortalItemData(*converter.object, L"item7"));
    EXPECT_FALSE(ovra::FetchPortalItemData(*converter.object, L"item7"));
    // Two fetches must leave two messages. The assertion also guards the index 1 used below.
    ASSERT_EQ(2u, converter->Messages().size());
    EXPECT_EQ(message, converter->Messages()[1].text.str());
    EXPECT_EQ(ovra::kConverterWarning, converter->Messages()[1].type);
    EXPECT_TRUE(converter->PortalItemCache().empty());
  }
  // Once the data reads, the next request is answered.
  fs::remove_all(Item("item7"));
  WriteItem(Item("item7"), R"({"tables": []})");
  webmaptest::Converter converter;
  // A miss on one id must not keep the same converter from answering another.
  EXPECT_FALSE(ovra::FetchPortalItemData(*converter.object, L"item8"));
  EXPECT_TRUE(ovra::FetchPortalItemData(*converter.object, L"item7"));
}

TEST_F(PortalItemData, IdsThatAreNotPlainAreRefusedWithoutReading) {
  // Each of these would name readable data if it were pasted into the path.
  WriteItem(dir_ / "outside", R"({"layers": [{"id": 0}]})");
  WriteItem(Item("with-dash"), R"({"layers": [{"id": 0}]})");
  WriteItem(Item("x") / "sub", R"({"layers": [{"id": 0}]})");
  const std::wstring ids[] = {L"../outside", L"with-dash", L"x/sub", L"x%2Fsub", L"a b", L"", L"x?y",
                              std::wstring(ovra::kMaxPortalItemIdLength + 1, L'a'), L"caf\u00e9"};
  for (const std::wstring& id : ids) {
    SCOPED_TRACE(ole::ToUtf8(id));
    webmaptest::Converter converter;
    EXPECT_FALSE(ovra::FetchPortalItemData(*converter.object, id.c_str()));
    ASSERT_EQ(1u, converter->Messages().size());
    // The message repeats the id unchanged: x%2Fsub is not decoded, and the empty id gives
    // items//data?.
    EXPECT_EQ(L"Failed to find portal item at " + PortalURL() + L"sharing/rest/content/items/" + id + L"/data?.",
              converter->Messages()[0].text.str());
    EXPECT_TRUE(converter->PortalItemCache().empty());
  }
  // The length limit is inclusive: an id of exactly the maximum is plain, while the one above with
  // a character more is refused.
  EXPECT_TRUE(ovra::IsPlainPortalItemId(std::wstring(ovra::kMaxPortalItemIdLength, L'Z')));
}

}  // namespace
