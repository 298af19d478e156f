#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/TimeObjects.h>
#include <Tabulon/Fields.h>

#include "operations/MapServerInfoBuilder.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

std::vector<std::wstring> FieldNames(IMapTableInfo* info) {
  ComPtr<IUnknown> held;
  info->get_Fields(&held);
  ComPtr<IFields> fields = held.As<IFields>();
  std::vector<std::wstring> names;
  LONG count = 0;
  if (fields) fields->get_FieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    fields->get_Field(i, &field);
    BString name;
    field->get_Name(&name);
    names.push_back(name.str());
  }
  return names;
}

std::vector<long> Ids(IMapLayerInfos* list) {
  std::vector<long> ids;
  long count = 0;
  list->get_Count(&count);
  for (long i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> info;
    list->get_Element(i, &info);
    long id = -1;
    info.As<IMapTableInfo>()->get_ID(&id);
    ids.push_back(id);
  }
  return ids;
}

using MapServerInfoBuilder = SampleMapFixture;

TEST_F(MapServerInfoBuilder, BuiltOnceWithLayersInPreOrderScalesFieldsTablesAndTime) {
  LogCapture log;
  HRESULT result = E_UNEXPECTED;
  CachedMapServerInfo* record = GetCachedMapServerInfo(service_, instance_, true, &result);
  ASSERT_TRUE(record);
  EXPECT_EQ(S_OK, result);
  ASSERT_TRUE(record->description);
  IMapServerInfo* info = record->description;

  BString name;
  info->get_Name(&name);
  EXPECT_EQ(std::wstring(L"World"), name.str());

  // Layers: each before its members; the group's member list and the member's parent.
  ComPtr<IMapLayerInfos> layers;
  info->get_MapLayerInfos(&layers);
  ASSERT_TRUE(layers);
  EXPECT_EQ((std::vector<long>{0, 1, 2}), Ids(layers));
  ASSERT_EQ(3u, record->layerInfos.size());
  IMapLayerInfo* group = record->layerInfos.at(1);
  IMapLayerInfo* countries = record->layerInfos.at(2);
  VARIANT_BOOL isGroup = VARIANT_FALSE;
  group->get_IsGroupLayer(&isGroup);
  EXPECT_EQ(VARIANT_TRUE, isGroup);
  ComPtr<IUnknown> members;
  group->get_SubLayerIDs(&members);
  ComPtr<ILongArray> memberIds = members.As<ILongArray>();
  ASSERT_TRUE(memberIds);
  LONG memberCount = 0, memberId = -1;
  memberIds->get_Count(&memberCount);
  memberIds->get_Element(0, &memberId);
  EXPECT_EQ(1, memberCount);
  EXPECT_EQ(2, memberId);
  long parent = -1;
  countries->get_ParentLayerID(&parent);
  EXPECT_EQ(1, parent);

  // Effective scales: the member without limits inherits its group's; the map's range
  // takes the widest leaf.
  double own = -1, effective = -1;
  countries->get_MinScale(&own);
  countries->get_EffectiveMinScale(&effective);
  EXPECT_EQ(0.0, own);
  EXPECT_EQ(5e7, effective);
  record->layerInfos.at(0)->get_EffectiveMinScale(&effective);
  EXPECT_EQ(1e8, effective);
  EXPECT_EQ(1e8, record->minScale);
  EXPECT_EQ(0.0, record->maxScale);

  // Fields: described ones first with their aliases, then the native ones, reported.
  ComPtr<IMapTableInfo> countriesTable = ComPtr<IMapLayerInfo>(countries).As<IMapTableInfo>();
  std::vector<std::wstring> fields = FieldNames(countriesTable);
  ASSERT_GE(fields.size(), 5u);
  EXPECT_EQ((std::vector<std::wstring>{L"name", L"continent", L"pop_est"}),
            std::vector<std::wstring>(fields.begin(), fields.begin() + 3));
  ComPtr<IUnknown> aliasesHeld;
  countries->get_FieldAliases(&aliasesHeld);
  ComPtr<IStringArray> aliases = aliasesHeld.As<IStringArray>();
  ASSERT_TRUE(aliases);
  BString alias;
  aliases->get_Element(2, &alias);
  EXPECT_EQ(std::wstring(L"Population"), alias.str());
  BString oid;
  countriesTable->get_OIDFieldName(&oid);
  EXPECT_EQ(std::wstring(L"fid"), oid.str());
  bool reportedNative = false;
  for (const QzLogRecord& record : log.WithCode(9999))
    reportedNative = reportedNative || (record.text.find(L"iso_a3") != std::wstring::npos && record.level == 100);
  EXPECT_TRUE(reportedNative);

  // Default layer descriptions in the same order.
  ComPtr<IMapDescription> map;
  info->get_DefaultMapDescription(&map);
  ASSERT_TRUE(map);
  ComPtr<ILayerDescriptions> descriptions;
  map->get_LayerDescriptions(&descriptions);
  long descriptionCount = 0;
  descriptions->get_Count(&descriptionCount);
  ASSERT_EQ(3, descriptionCount);
  for (long i = 0; i < 3; ++i) {
    ComPtr<ILayerDescription> description;
    descriptions->get_Element(i, &description);
    long id = -1;
    description->get_ID(&id);
    EXPECT_EQ(i, id);
  }

  // The standalone table, its description, and the background colour.
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  long tableCount = 0;
  tables->get_Count(&tableCount);
  ASSERT_EQ(1, tableCount);
  ComPtr<IMapTableInfo> table;
  tables->get_Element(0, &table);
  long tableId = -1;
  table->get_ID(&tableId);
  EXPECT_EQ(3, tableId);
  fields = FieldNames(table);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(L"iso_a3", fields[0]);
  EXPECT_EQ(L"gdp_md_est", fields[1]);
  ComPtr<IColor> background;
  info->get_BackgroundColor(&background);
  ASSERT_TRUE(background);
  long rgb = 0;
  background->get_RGB(&rgb);
  EXPECT_EQ(253 | 253 << 8 | 253 << 16, rgb);

  // The map's time extent: the union of its time-aware layers (only the cities).
  ComPtr<IUnknown> timeHeld;
  info->get_TimeExtent(&timeHeld);
  ComPtr<ITimeExtent> time = timeHeld.As<ITimeExtent>();
  ASSERT_TRUE(time);
  ComPtr<ITime> start;
  time->get_StartTime(&start);
  ASSERT_TRUE(start);
  BString startText;
  start->get_Text(&startText);
  EXPECT_EQ(std::wstring(L"2000-01-01T00:00:00"), startText.str());

  // A second call reuses the record and leaves the result alone.
  result = E_UNEXPECTED;
  EXPECT_EQ(record, GetCachedMapServerInfo(service_, instance_, true, &result));
  EXPECT_EQ(E_UNEXPECTED, result);
}

TEST_F(MapServerInfoBuilder, FirstBuildRunsOnceAcrossThreads) {
  std::vector<CachedMapServerInfo*> seen(4, nullptr);
  std::vector<HRESULT> results(4, E_UNEXPECTED);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = GetCachedMapServerInfo(service_, instance_, true, &results[i]); });
  for (std::thread& thread : threads) thread.join();
  int built = 0;
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[0], seen[i]);
    built += results[i] == S_OK;
  }
  EXPECT_EQ(1, built);
  EXPECT_TRUE(seen[0] && seen[0]->description);
}

TEST_F(MapServerInfoBuilder, WithoutFullInformationMarksEveryInfo) {
  LayerInfoMap ids;
  double minScale = 0, maxScale = 0;
  ComPtr<IMapServerInfo> info;
  EXPECT_EQ(S_FALSE, BuildMapServerInfo(instance_, service_, false, ids, minScale, maxScale, &info));
  ASSERT_TRUE(info);
  for (const auto& entry : ids) {
    long detail = 0;
    entry.second.As<IMapTableInfo>()->get_DetailSetting(&detail);
    EXPECT_EQ(-1, detail) << entry.first;
  }
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  ComPtr<IMapTableInfo> table;
  tables->get_Element(0, &table);
  long detail = 0;
  table->get_DetailSetting(&detail);
  EXPECT_EQ(-1, detail);
  EXPECT_EQ(E_INVALIDARG, BuildMapServerInfo(nullptr, service_, true, ids, minScale, maxScale, &info));
}

}  // namespace
}  // namespace ovra
