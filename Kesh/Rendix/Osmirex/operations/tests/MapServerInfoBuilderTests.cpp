/*
 * Builds the service's description of the sample map and checks it against the document: layers,
 * fields, subtypes, time, relationships, scales and standalone tables. GetCachedMapServerInfo
 * keeps its first result, while BuildMapServerInfo works anew from the engine's current
 * definitions, so tests that vary the map edit those definitions or replace the engine first and
 * then build. In the sample, layer 0 is the cities, 1 a group, 2 the countries inside it, and 3
 * the standalone table of country facts. The helpers flatten the COM lists into vectors that can
 * be compared whole.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/Variant.h>
#include <Tabulon/Domain.h>
#include <Tabulon/Fields.h>

#include "operations/MapServerInfoBuilder.h"
#include "operations/RelateInfoBuilder.h"
#include "operations/StandaloneTableInfos.h"
#include "operations/TableInfoFields.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// Returns the field names in the order of the info's list. An info without fields gives an empty
// vector, so a missing list shows up as a failed comparison and not as a crash.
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
  LONG count = 0;
  list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> info;
    list->get_Element(i, &info);
    // The id belongs to the table interface, which the layer infos also implement. The start value
    // of -1 is no layer's id, so an unwritten result cannot pass for layer 0.
    LONG id = -1;
    info.As<IMapTableInfo>()->get_ID(&id);
    ids.push_back(id);
  }
  return ids;
}

using MapServerInfoBuilder = SampleMapFixture;

// Walks through the whole cached record of the unedited sample. The other tests change one aspect
// at a time and look only at that.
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
  // The record also holds the layer infos by layer id, including the group, so at(1) and at(2)
  // below are ids and not positions in a list.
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
  LONG parent = -1;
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
  // The scales are denominators, so the widest minimum is the largest number: 1e8 of the cities
  // against the 5e7 that the countries inherit. A 0 means no limit, hence a maximum of 0 for the
  // map.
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
  // The aliases run parallel to the fields: position 2 is pop_est in the list above and
  // "Population" here. Reordering one list without the other would give fields wrong aliases.
  aliases->get_Element(2, &alias);
  EXPECT_EQ(std::wstring(L"Population"), alias.str());
  BString oid;
  countriesTable->get_OIDFieldName(&oid);
  EXPECT_EQ(std::wstring(L"fid"), oid.str());
  VARIANT_BOOL subtypeListed = VARIANT_FALSE;
  countriesTable->get_SubtypeFieldListed(&subtypeListed);
  EXPECT_EQ(VARIANT_TRUE, subtypeListed);
  bool reportedNative = false;
  // The countries' definition does not describe iso_a3, so the builder adds it from the table and
  // logs that. Finding its name in one such record is enough, as other undescribed fields are
  // logged too.
  for (const QzLogRecord& record : log.WithCode(9999))
    reportedNative = reportedNative || (record.text.find(L"iso_a3") != std::wstring::npos && record.level == 100);
  EXPECT_TRUE(reportedNative);

  // Default layer descriptions in the same order.
  ComPtr<IMapDescription> map;
  info->get_DefaultMapDescription(&map);
  ASSERT_TRUE(map);
  ComPtr<ILayerDescriptions> descriptions;
  map->get_LayerDescriptions(&descriptions);
  LONG descriptionCount = 0;
  descriptions->get_Count(&descriptionCount);
  ASSERT_EQ(3, descriptionCount);
  for (LONG i = 0; i < 3; ++i) {
    ComPtr<ILayerDescription> description;
    descriptions->get_Element(i, &description);
    LONG id = -1;
    description->get_ID(&id);
    // Position and id agree because the sample's ids already follow the drawing tree: 0, then the
    // group 1, then its member 2.
    EXPECT_EQ(i, id);
  }

  // The standalone table, its description, and the background colour.
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  LONG tableCount = 0;
  tables->get_Count(&tableCount);
  ASSERT_EQ(1, tableCount);
  ComPtr<IMapTableInfo> table;
  tables->get_Element(0, &table);
  LONG tableId = -1;
  table->get_ID(&tableId);
  // Table ids share one number range with the layers: after layers 0 to 2 the table is 3.
  EXPECT_EQ(3, tableId);
  fields = FieldNames(table);
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(L"iso_a3", fields[0]);
  EXPECT_EQ(L"gdp_md_est", fields[1]);
  ComPtr<IColor> background;
  info->get_BackgroundColor(&background);
  ASSERT_TRUE(background);
  LONG rgb = 0;
  background->get_RGB(&rgb);
  // Shift binds tighter than bitwise or, so this is 0xFDFDFD, with 253 in each of the three color
  // bytes.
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

// Requests come one at a time: the first builds the record, every later one reads it,
// whatever it asks for, and the engine's map is not walked again.
TEST_F(MapServerInfoBuilder, FirstRequestBuildsTheRecordLaterOnesReuseIt) {
  LogCapture log;
  HRESULT first = E_UNEXPECTED;
  CachedMapServerInfo* record = GetCachedMapServerInfo(service_, instance_, true, &first);
  ASSERT_TRUE(record && record->description);
  EXPECT_EQ(S_OK, first);
  // Building logs at least the undescribed fields, so an unchanged number of records after the
  // later calls shows that the map was not walked again.
  const size_t logged = log.sink->Records().size();
  IMapServerInfo* description = record->description;
  // Asking without full information must also get the record that was built with it. The flag
  // matters only for the call that builds.
  for (bool fullInformation : {false, true}) {
    HRESULT later = E_UNEXPECTED;
    EXPECT_EQ(record, GetCachedMapServerInfo(service_, instance_, fullInformation, &later));
    EXPECT_EQ(E_UNEXPECTED, later);
    EXPECT_EQ(description, record->description.get());
  }
  EXPECT_EQ(logged, log.sink->Records().size()) << "nothing built again";
  // Without an instance there is no record to return, even though the service already holds one.
  EXPECT_EQ(nullptr, GetCachedMapServerInfo(service_, nullptr, true, &first));
}

// A build without full information succeeds with S_FALSE instead of S_OK and still delivers the
// description, with a detail setting of -1 on the layer and table infos. Callers therefore have to
// treat S_FALSE as a usable result.
TEST_F(MapServerInfoBuilder, WithoutFullInformationMarksEveryInfo) {
  LayerInfoMap ids;
  double minScale = 0, maxScale = 0;
  ComPtr<IMapServerInfo> info;
  EXPECT_EQ(S_FALSE, BuildMapServerInfo(instance_, service_, false, ids, minScale, maxScale, &info));
  ASSERT_TRUE(info);
  for (const auto& entry : ids) {
    // Starts at 0 so that the expected -1 can only come from the info.
    LONG detail = 0;
    entry.second.As<IMapTableInfo>()->get_DetailSetting(&detail);
    EXPECT_EQ(-1, detail) << entry.first;
  }
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  ComPtr<IMapTableInfo> table;
  tables->get_Element(0, &table);
  LONG detail = 0;
  table->get_DetailSetting(&detail);
  EXPECT_EQ(-1, detail);
  EXPECT_EQ(E_INVALIDARG, BuildMapServerInfo(nullptr, service_, true, ids, minScale, maxScale, &info));
}

// One field description for Display below: the field's name and whether it is shown.
struct Described {
  const wchar_t* name;
  bool visible;
};

// Makes a table definition whose descriptions stand in the given order, which matters because the
// builder lists described fields in that order. The aliases get a prefix, so an alias can never be
// mistaken for the field name.
ComPtr<ICIMDisplayTableDefinition> Display(std::initializer_list<Described> fields) {
  ComPtr<ICIMDisplayTableDefinition> display = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  ComPtr<IArrayOfCIMFieldDescription> list = CreateArrayOfCIMFieldDescription();
  for (const Described& field : fields) {
    ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    description->put_FieldName(field.name);
    description->put_Alias((std::wstring(L"The ") + field.name).c_str());
    description->put_Visible(field.visible ? VARIANT_TRUE : VARIANT_FALSE);
    list->Add(description);
  }
  // The list is attached even when it has no entries. The later part of the field test fetches
  // such an empty list and fills it.
  display->putref_FieldDescriptions(list);
  return display;
}

// The rule under test: visible descriptions that match a field come first, in the order of the
// descriptions, then the table's undescribed fields in table order. A hidden description removes
// its field from both parts, unless it is an object id.
TEST_F(MapServerInfoBuilder, FieldInfosReconcileDescriptionsWithTheTable) {
  // A plain pointer into the engine, so the engine has to stay in place for as long as the table
  // is used.
  ITable* table = instance_->engine->Table(2);
  ComPtr<IFields> own;
  table->get_Fields(&own);
  LONG n = 0;
  own->get_FieldCount(&n);
  std::vector<std::wstring> all;
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IField> field;
    own->get_Field(i, &field);
    BString name;
    field->get_Name(&name);
    all.push_back(name.str());
  }
  // One case below depends on fid being the table's first field.
  ASSERT_EQ(L"fid", all[0]);
  // Gives the table's fields except the named ones, still in table order, which is the order
  // expected of the undescribed rest.
  auto without = [&](std::initializer_list<const wchar_t*> drop) {
    std::vector<std::wstring> rest;
    for (const std::wstring& name : all)
      if (std::find_if(drop.begin(), drop.end(), [&](const wchar_t* d) { return name == d; }) == drop.end())
        rest.push_back(name);
    return rest;
  };
  auto prefixed = [](std::vector<std::wstring> head, const std::vector<std::wstring>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  struct Case {
    const char* name;
    ComPtr<ICIMDisplayTableDefinition> display;
    std::vector<std::wstring> expected;
    bool nativeLogged;
  };
  // For the hidden "name" with a visible "continent", the result is continent followed by
  // everything except those two, so the hidden field does not return as a native one. The hidden
  // "nosuch" stands at position 0, where the table has fid, and since an object id cannot be
  // hidden the full list remains. A field described twice is listed once, at its first place.
  const Case cases[] = {
      {"described first, the rest native", Display({{L"name", true}, {L"iso_a3", true}}),
       prefixed({L"name", L"iso_a3"}, without({L"name", L"iso_a3"})), true},
      {"visible description of a missing field", Display({{L"nosuch", true}, {L"name", true}}),
       prefixed({L"name"}, without({L"name"})), true},
      {"hidden description hides its field", Display({{L"name", false}, {L"continent", true}}),
       prefixed({L"continent"}, without({L"name", L"continent"})), true},
      {"object ids are never hidden", Display({{L"fid", false}}), all, true},
      // The field at the position is fid, an object id: it is listed.
      {"hidden missing field falls back to the field at its position", Display({{L"nosuch", false}}), all, true},
      {"two descriptions of one field", Display({{L"name", true}, {L"name", true}}),
       prefixed({L"name"}, without({L"name"})), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    CreateFieldInfos(service_->Logger(), c.display, table, info.As<IMapTableInfo>());
    EXPECT_EQ(c.expected, FieldNames(info.As<IMapTableInfo>()));
    // A 9999 record is expected whenever some field had to be added from the table without a
    // description.
    EXPECT_EQ(c.nativeLogged, !log.WithCode(9999).empty());
  }

  // Every field described: nothing is reported; the subtype field is marked.
  ComPtr<ICIMDisplayTableDefinition> display = Display({});
  ComPtr<IArrayOfCIMFieldDescription> list;
  // The entries are added through the fetched pointer, so this relies on the getter handing out
  // the definition's own list and not a copy.
  display->get_FieldDescriptions(&list);
  for (const std::wstring& name : all) {
    ComPtr<ICIMFieldDescription> description = CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    description->put_FieldName(name.c_str());
    description->put_Visible(VARIANT_TRUE);
    list->Add(description);
  }
  LogCapture log;
  ComPtr<IMapTableInfo> info = CreateAs<IMapTableInfo>(carto::CLSID_MapTableInfo);
  CreateFieldInfos(service_->Logger(), display, table, info);
  EXPECT_EQ(all, FieldNames(info));
  EXPECT_TRUE(log.WithCode(9999).empty());
  VARIANT_BOOL listed = VARIANT_FALSE;
  info->get_SubtypeFieldListed(&listed);
  EXPECT_EQ(VARIANT_TRUE, listed) << "size_class, the countries' subtype field";
  // Hidden, the subtype field is not listed.
  info = CreateAs<IMapTableInfo>(carto::CLSID_MapTableInfo);
  // Only the subtype field is described, and as hidden. The fields are still listed from the
  // table, but the flag has to stay off.
  CreateFieldInfos(service_->Logger(), Display({{L"size_class", false}}), table, info);
  listed = VARIANT_FALSE;
  info->get_SubtypeFieldListed(&listed);
  EXPECT_EQ(VARIANT_FALSE, listed);
}

// The subtype info combines three sources: the table's subtypes with their defaults and domains,
// the table's fields, and the display definition that can hide some of those fields.
TEST_F(MapServerInfoBuilder, SubtypeInfoOfTheCountries) {
  ITable* countries = instance_->engine->Table(2);
  ComPtr<IMapTableSubtypeInfoImpl> info = CreateAs<IMapTableSubtypeInfoImpl>(carto::CLSID_MapTableSubtypeInfo);
  ASSERT_TRUE(info);
  // Hiding an ordinary field only shortens the field list. Hiding the subtype field itself, as at
  // the end of this test, leaves no info at all.
  ASSERT_TRUE(PopulateTableSubtypeInfo(Display({{L"gdp_md_est", false}}), countries, info));
  BString field;
  LONG defaultCode = 0;
  info->get_SubtypeFieldName(&field);
  info->get_DefaultSubtypeCode(&defaultCode);
  EXPECT_EQ(std::wstring(L"size_class"), field.str());
  EXPECT_EQ(1, defaultCode);
  ComPtr<IUnknown> heldFields;
  info->get_Fields(&heldFields);
  ComPtr<IFields> fields = heldFields.As<IFields>();
  LONG hiddenIndex = 0;
  fields->FindField(BString(L"gdp_md_est"), &hiddenIndex);
  // FindField answers -1 for an unknown name. The index starts at 0, a valid position, so the call
  // must have written the -1.
  EXPECT_EQ(-1, hiddenIndex) << "a hidden field is left out";

  ComPtr<ISubtypeInfos> subtypes;
  info->get_Subtypes(&subtypes);
  LONG count = 0;
  subtypes->get_Count(&count);
  ASSERT_EQ(3, count);
  ComPtr<ISubtypeInfo> large;
  // Position and code are different numbers: the entry at position 2 is the subtype with code 3.
  subtypes->get_Element(2, &large);
  LONG code = 0;
  BString name;
  large->get_Code(&code);
  large->get_Name(&name);
  EXPECT_EQ(3, code);
  EXPECT_EQ(std::wstring(L"Large"), name.str());
  ComPtr<IUnknown> defaultsHeld, domainsHeld;
  large->get_DefaultValues(&defaultsHeld);
  large->get_Domains(&domainsHeld);
  Variant population, domain;
  // Default values and domains are property sets keyed by field name, so both are asked for
  // pop_est.
  defaultsHeld.As<IPropertySet>()->GetProperty(BString(L"pop_est"), &population);
  domainsHeld.As<IPropertySet>()->GetProperty(BString(L"pop_est"), &domain);
  // The stored default may have another numeric type. A variant is a union, so it has to be
  // converted to VT_R8 before dblVal may be read.
  ASSERT_TRUE(population.ChangeType(VT_R8));
  EXPECT_EQ(100000000.0, population.dblVal);
  // The type is asserted first because punkVal is valid only in a variant that holds an object.
  ASSERT_EQ(VT_UNKNOWN, domain.vt);
  BString domainName;
  ComPtr<IUnknown>(domain.punkVal).As<IDomain>()->get_Name(&domainName);
  EXPECT_EQ(std::wstring(L"LargePopulation"), domainName.str());

  // A hidden subtype field, or a table without subtypes, gives nothing.
  EXPECT_FALSE(PopulateTableSubtypeInfo(Display({{L"size_class", false}}), countries, info));
  // The cities have no subtypes, so there is nothing to report. This call also passes no display
  // definition.
  EXPECT_FALSE(PopulateTableSubtypeInfo(nullptr, instance_->engine->Table(0), info));
}

// Builds the time settings that the tests attach to the map, a layer or a table. A null extent
// leaves the extent unset, which is different from having time switched off.
ComPtr<ICIMTimeDimension> Time(bool enabled, const wchar_t* extent) {
  ComPtr<ICIMTimeDimension> time = CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
  time->put_UseTime(enabled ? VARIANT_TRUE : VARIANT_FALSE);
  if (extent) time->put_TimeExtent(extent);
  time->put_StartTimeField(L"founded");
  return time;
}

// Gives the start of an extent as text, or an empty string if there is no extent or no start, so
// cases with and without time can share one comparison.
std::wstring StartOf(IUnknown* extent) {
  ComPtr<ITimeExtent> time = ComPtr<IUnknown>(extent).As<ITimeExtent>();
  ComPtr<ITime> start;
  if (time) time->get_StartTime(&start);
  BString text;
  if (start) start->get_Text(&text);
  return text.str();
}

// Two questions are kept apart here: whether the map has time at all, which needs an enabled layer
// or table, and which extent it then reports, where a fixed extent of the map goes before the
// union.
TEST_F(MapServerInfoBuilder, MapTimeExtentFromTheMapLayersAndTables) {
  // Times are milliseconds since 1970 in UTC. 631152000000 is the start of 1990 and 662688000000
  // the start of 1991, so each of the three extents covers one year and its start tells which
  // source was used.
  const wchar_t* y1990 = L"{\"startTime\": 631152000000, \"endTime\": 662688000000}";
  const wchar_t* y2000 = L"{\"startTime\": 946684800000, \"endTime\": 978307200000}";
  const wchar_t* y2010 = L"{\"startTime\": 1262304000000, \"endTime\": 1293840000000}";
  ComPtr<ICIMMapDefinition> map;
  // These are the definitions the open engine works with, so the changes in the loop take effect
  // without opening it again.
  instance_->engine->GetMap()->get_MapDefinition(&map);
  ComPtr<ICIMLayerDefinition> cities;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  ComPtr<ICIMStandaloneTableDefinition> facts;
  instance_->engine->StandaloneTable(3)->get_Definition(&facts);
  struct Case {
    const char* name;
    const wchar_t* mapExtent;
    bool citiesEnabled;
    const wchar_t* tableExtent;  // null: the table has no time
    bool hasTime;
    const wchar_t* start;
  };
  // A fixed extent alone does not make the map time-aware, as the second case shows. In the third,
  // only the table is enabled, yet the union starts in 2000 with the cities and not in 2010 with
  // the table: the extent of a switched-off layer still counts once another source is enabled.
  const Case cases[] = {
      {"fixed extent and a time-enabled layer", y1990, true, nullptr, true, L"1990-01-01T00:00:00"},
      {"fixed extent without time-enabled data", y1990, false, nullptr, false, L""},
      {"union of the layers and tables", nullptr, false, y2010, true, L"2000-01-01T00:00:00"},
      {"a time-enabled table alone", y1990, false, y2010, true, L"1990-01-01T00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The map's own time stays switched off in every case, so its fixed extent is used regardless
    // of that flag.
    map->putref_TimeDimension(c.mapExtent ? Time(false, c.mapExtent) : nullptr);
    cities->putref_TimeDimension(Time(c.citiesEnabled, y2000));
    facts->putref_TimeDimension(c.tableExtent ? Time(true, c.tableExtent) : nullptr);
    ComPtr<IUnknown> extent;
    EXPECT_EQ(c.hasTime, ComputeMapTimeExtent(instance_->engine->GetMap(), &extent));
    EXPECT_EQ(std::wstring(c.start), StartOf(extent));
  }

  // A union is given in the map's time reference.
  ComPtr<ICIMTimeDimension> zoned = Time(false, nullptr);
  // A zone without an extent: the map supplies only the time reference, and the extent itself has
  // to come from the layers and tables.
  zoned->put_TimeZone(L"UTC");
  map->putref_TimeDimension(zoned);
  cities->putref_TimeDimension(Time(true, y2000));
  ComPtr<IUnknown> extent;
  ASSERT_TRUE(ComputeMapTimeExtent(instance_->engine->GetMap(), &extent));
  ComPtr<ITimeReference> reference;
  extent.As<ITimeValue>()->get_TimeReference(&reference);
  EXPECT_TRUE(reference);

  // Time-aware but off: the layer info gets only the two flags; the table info nothing.
  cities->putref_TimeDimension(Time(false, y2000));
  // Time() also sets the start field "founded", so the empty field names checked below show that
  // settings of switched-off time are held back, not that there were none.
  facts->putref_TimeDimension(Time(false, y2010));
  LayerInfoMap ids;
  double minScale = 0, maxScale = 0;
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
  ComPtr<IMapTableInfo> layerTable = ids.at(0).As<IMapTableInfo>();
  VARIANT_BOOL enabled = VARIANT_TRUE;
  BString field;
  // Starts as true so that the expected false must have been written.
  layerTable->get_TimeEnabled(&enabled);
  layerTable->get_StartTimeFieldName(&field);
  EXPECT_EQ(VARIANT_FALSE, enabled);
  EXPECT_TRUE(field.IsEmpty());
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  ComPtr<IMapTableInfo> table;
  tables->get_Element(0, &table);
  table->get_StartTimeFieldName(&field);
  EXPECT_TRUE(field.IsEmpty());

  // The map's time settings give the description its relation and default window.
  ComPtr<ICIMTimeDimension> settings = Time(false, nullptr);
  // Relation and window end up in different places: the window on the service description, the
  // relation on its default map description.
  settings->put_TimeRelation(3);
  settings->put_TimeWindow(4.5);
  map->putref_TimeDimension(settings);
  cities->putref_TimeDimension(Time(true, y2000));
  ComPtr<IMapServerInfo> timed;
  ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &timed));
  double window = 0;
  timed->get_DefaultTimeWindow(&window);
  EXPECT_EQ(4.5, window);
  ComPtr<IMapDescription> description;
  timed->get_DefaultMapDescription(&description);
  ASSERT_TRUE(description);
  LONG relation = -1;
  description->get_TimeRelation(&relation);
  EXPECT_EQ(3, relation);
}

// The parts of a relate info that the relationship tests compare, copied out of the COM object.
struct Relate {
  LONG related, role;
  std::wstring keyField;
};

// Reads the relates in list order, which the tests rely on when they index the result. An info
// without a list, such as the group's, gives an empty vector.
std::vector<Relate> RelatesOf(IMapTableInfo* info) {
  ComPtr<IRelateInfos> relates;
  info->get_RelateInfos(&relates);
  std::vector<Relate> out;
  LONG count = 0;
  if (relates) relates->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IRelateInfo> relate;
    relates->get_Element(i, &relate);
    Relate r{};
    relate->get_RelatedTableID(&r.related);
    relate->get_Role(&r.role);
    BString key;
    relate->get_KeyField(&key);
    r.keyField = key.str();
    out.push_back(r);
  }
  return out;
}

// The sample's relationship class joins countries (origin) to cities (destination); the
// layer "Countries" and the table "Country facts" both read countries.
TEST_F(MapServerInfoBuilder, RelationshipsFromBothEnds) {
  // The result pointer is optional; success is judged by the record alone.
  CachedMapServerInfo* record = GetCachedMapServerInfo(service_, instance_, true, nullptr);
  ASSERT_TRUE(record && record->description);
  std::vector<Relate> countries = RelatesOf(record->layerInfos.at(2).As<IMapTableInfo>());
  ASSERT_EQ(1u, countries.size());
  EXPECT_EQ(0, countries[0].related);
  // The role tells which end the info's own table is: 2 for the origin, here the countries, and 3
  // for the destination, here the cities.
  EXPECT_EQ(2, countries[0].role);
  std::vector<Relate> cities = RelatesOf(record->layerInfos.at(0).As<IMapTableInfo>());
  // One relationship class gives two entries, because both layer 2 and table 3 read the countries.
  // The layer is listed before the table.
  ASSERT_EQ(2u, cities.size());
  EXPECT_EQ(2, cities[0].related);
  EXPECT_EQ(3, cities[1].related);
  for (const Relate& r : cities) EXPECT_EQ(3, r.role);
  EXPECT_EQ(L"fid", countries[0].keyField);  // the origin's primary key
  EXPECT_EQ(L"fid", cities[0].keyField);     // attributed: the destination's primary key
  EXPECT_TRUE(RelatesOf(record->layerInfos.at(1).As<IMapTableInfo>()).empty()) << "the group has no table";

  ComPtr<IMapTableInfos> tables;
  record->description->get_StandaloneTableInfos(&tables);
  ComPtr<IMapTableInfo> facts;
  tables->get_Element(0, &facts);
  std::vector<Relate> fromFacts = RelatesOf(facts);
  ASSERT_EQ(1u, fromFacts.size());
  // The table is also at the origin end, so it points to the cities, and not to the countries
  // layer that reads the same data.
  EXPECT_EQ(0, fromFacts[0].related);
  EXPECT_EQ(2, fromFacts[0].role);

  ComPtr<IRelateInfos> relates;
  record->layerInfos.at(2).As<IMapTableInfo>()->get_RelateInfos(&relates);
  ComPtr<IRelateInfo> first;
  relates->get_Element(0, &first);
  LONG cardinality = 0, relationshipTable = 0;
  VARIANT_BOOL classFields = VARIANT_FALSE;
  first->get_Cardinality(&cardinality);
  first->get_RelationshipTableID(&relationshipTable);
  first->get_KeysAreClassFields(&classFields);
  EXPECT_EQ(3, cardinality);  // many to many
  EXPECT_EQ(-1, relationshipTable) << "the mapping table is not in the map";
  EXPECT_EQ(VARIANT_TRUE, classFields);

  // Relationship classes whose relationships all join other layers give nothing.
  ComPtr<IRelateInfos> none;
  // 42 is no id in this map, while the countries table does belong to the relationship class. The
  // class is therefore found, but none of its pairs starts at the given id, and the output stays
  // null.
  EXPECT_FALSE(CreateRelationshipInfos(*instance_->engine, 42, instance_->engine->Table(2), &none));
  EXPECT_FALSE(none);

  // With the mapping table in the map, the infos name it and its key fields.
  instance_->engine = OpenEngine(true, L"countries_cities");
  // The cached record was made from the engine just replaced, so the description is built directly
  // here.
  LayerInfoMap ids;
  double minScale = 0, maxScale = 0;
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
  // Results go through pointers because gtest's ASSERT macros can be used only in functions that
  // return void.
  auto relationshipTableOf = [](IMapTableInfo* table, LONG* id, std::wstring* key) {
    ComPtr<IRelateInfos> list;
    table->get_RelateInfos(&list);
    ComPtr<IRelateInfo> relate;
    if (list) list->get_Element(0, &relate);
    ASSERT_TRUE(relate);
    BString text;
    relate->get_RelationshipTableID(id);
    relate->get_RelationshipTableKeyField(&text);
    *key = text.str();
  };
  LONG tableId = -1;
  std::wstring key;
  relationshipTableOf(ids.at(2).As<IMapTableInfo>(), &tableId, &key);
  // The mapping table joins the map after "Country facts" with id 4, and the infos at both ends
  // name it.
  EXPECT_EQ(4, tableId);
  // Each end gets its own key column of the mapping table: base_id for the origin, and related_id
  // for the cities below.
  EXPECT_EQ(L"base_id", key);
  relationshipTableOf(ids.at(0).As<IMapTableInfo>(), &tableId, &key);
  EXPECT_EQ(4, tableId);
  EXPECT_EQ(L"related_id", key);
}

// A relate kept in the "Country facts" definition (origin) to the cities is an in-memory
// relationship: the table and the cities list it after their geodatabase relationships; the
// countries layer, which reads the same data as the table but is no end of the relate, does not.
TEST_F(MapServerInfoBuilder, RelatesOfDefinitionsAreInMemoryRelationships) {
  // The callback edits the document's definitions on the way to opening the engine, so the relate
  // is in place when the engine is used.
  instance_->engine = OpenEngine(true, nullptr, [](ICIMRepository* repository, ICIMMapDefinition*) {
    ComPtr<ICIMDefinition> facts;
    ASSERT_EQ(S_OK, repository->GetDefinition(L"CIMPATH=map/country_facts.json", &facts));
    // The relate names its target by workspace and dataset, not by layer id. The builder has to
    // find the map member that reads the same data, which is layer 0.
    ComPtr<ICIMDataConnection> connection = CreateCIMDataConnection();
    connection->put_WorkspaceFactory(ovraCIMWorkspaceFactorySqlite);
    connection->put_WorkspaceConnectionString(L"DATABASE=naturalearth.gpkg");
    connection->put_Dataset(L"cities");
    connection->put_DatasetType(0);
    ComPtr<ICIMRelateInfo> relate = CreateAs<ICIMRelateInfo>(CLSID_CIMRelateInfo);
    relate->put_Name(L"Facts_Cities");
    relate->put_ForwardPathLabel(L"Cities");
    relate->put_BackwardPathLabel(L"Facts");
    relate->put_OriginKeyName(L"name");
    relate->put_DestinationKeyName(L"name");
    relate->put_Cardinality(1);
    relate->putref_DataConnection(connection);
    ComPtr<IArrayOfCIMRelateInfo> relates = CreateAs<IArrayOfCIMRelateInfo>(CLSID_ArrayOfCIMRelateInfo);
    relates->Add(relate);
    ASSERT_EQ(S_OK, facts.As<ICIMDisplayTableDefinition>()->putref_Relates(relates));
  });
  ASSERT_TRUE(instance_->engine);
  LayerInfoMap ids;
  double minScale = 0, maxScale = 0;
  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
  ComPtr<IMapTableInfos> tables;
  info->get_StandaloneTableInfos(&tables);
  ComPtr<IMapTableInfo> facts;
  tables->get_Element(0, &facts);
  std::vector<Relate> fromFacts = RelatesOf(facts);
  // Entry 0 is the geodatabase relationship and entry 1 the relate added above, so the index used
  // below depends on that order.
  ASSERT_EQ(2u, fromFacts.size());
  EXPECT_EQ(0, fromFacts[1].related);
  EXPECT_EQ(2, fromFacts[1].role);
  EXPECT_EQ(L"name", fromFacts[1].keyField);
  std::vector<Relate> cities = RelatesOf(ids.at(0).As<IMapTableInfo>());
  // Two entries come from the relationship class, for layer 2 and table 3, and the third from the
  // new relate. It names only table 3, whose definition holds the relate.
  ASSERT_EQ(3u, cities.size());
  EXPECT_EQ(3, cities[2].related);
  EXPECT_EQ(3, cities[2].role);
  EXPECT_EQ(1u, RelatesOf(ids.at(2).As<IMapTableInfo>()).size()) << "only the geodatabase relationship";
}

// The service-wide flag follows the instance setting alone. A layer's flag also needs a renderer,
// so the group stays off in both rounds, while having a convertible renderer does not depend on
// the setting.
TEST_F(MapServerInfoBuilder, RendererAndDynamicLayerFlags) {
  for (bool dynamicLayers : {false, true}) {
    SCOPED_TRACE(dynamicLayers);
    instance_->EnableDynamicLayers = dynamicLayers;
    LayerInfoMap ids;
    double minScale = 0, maxScale = 0;
    ComPtr<IMapServerInfo> info;
    ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
    VARIANT_BOOL flag = VARIANT_FALSE;
    info->get_SupportsDynamicLayers(&flag);
    EXPECT_EQ(dynamicLayers, flag != VARIANT_FALSE);
    for (long id : {0L, 1L, 2L}) {
      const bool feature = id != 1;  // the group has no renderer
      VARIANT_BOOL convertible = VARIANT_FALSE, dynamic = VARIANT_FALSE;
      ids.at(id)->get_HasConvertibleRenderer(&convertible);
      ids.at(id)->get_SupportsDynamicLayers(&dynamic);
      EXPECT_EQ(feature, convertible != VARIANT_FALSE) << id;
      EXPECT_EQ(feature && dynamicLayers, dynamic != VARIANT_FALSE) << id;
    }
  }
  // Puts back the setting that the last round of the loop switched on.
  instance_->EnableDynamicLayers = false;
}

// The map's range has to cover every leaf layer that can be seen. The countries have no limits of
// their own in the sample, so setting the group's limits sets theirs.
TEST_F(MapServerInfoBuilder, MapScaleRangeOverTheLeaves) {
  ComPtr<ICIMLayerDefinition> cities, group;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  instance_->engine->Layer(1)->get_LayerDefinition(&group);
  struct Case {
    const char* name;
    double citiesMin, citiesMax, groupMin, groupMax;
    double mapMin, mapMax;
  };
  // A layer shows from its minimum down to its maximum denominator. Minimum 1e6 with maximum 1e7
  // leaves no such scale, so in the second case only the countries' 5e7 counts. In the last case
  // 1e8 to 1e5 and 5e7 to 1e6 combine to the larger minimum, 1e8, and the smaller maximum, 1e5.
  const Case cases[] = {
      {"the widest minimum, no maximum", 1e8, 0, 5e7, 0, 1e8, 0},
      {"a leaf that never shows changes nothing", 1e6, 1e7, 5e7, 0, 5e7, 0},
      {"a leaf without limits opens both ends", 0, 0, 5e7, 0, 0, 0},
      {"maximum: the smallest denominator", 1e8, 1e5, 5e7, 1e6, 1e8, 1e5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes to the definitions of the open engine, and the build below reads them again in each
    // round.
    cities->put_MinScale(c.citiesMin);
    cities->put_MaxScale(c.citiesMax);
    group->put_MinScale(c.groupMin);
    group->put_MaxScale(c.groupMax);
    LayerInfoMap ids;
    double minScale = 0, maxScale = 0;
    ComPtr<IMapServerInfo> info;
    ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
    EXPECT_EQ(c.mapMin, minScale);
    EXPECT_EQ(c.mapMax, maxScale);
  }
}

TEST_F(MapServerInfoBuilder, PreferredTimeZoneNeedsTheLayersTimeReference) {
  ComPtr<ICIMLayerDefinition> cities;
  instance_->engine->Layer(0)->get_LayerDefinition(&cities);
  ComPtr<ICIMTimeDimension> time;
  cities->get_TimeDimension(&time);
  // The instance's preferred reference is the same in both rounds, so the difference in the
  // outcome comes from the layer's zone alone.
  instance_->preferredTimeReference = CreateAs<IUnknown>(CLSID_TimeReference);
  for (const wchar_t* zone : {L"", L"UTC"}) {
    SCOPED_TRACE(ole::ToUtf8(zone));
    time->put_TimeZone(zone);
    LogCapture log;
    LayerInfoMap ids;
    double minScale = 0, maxScale = 0;
    ComPtr<IMapServerInfo> info;
    ASSERT_EQ(S_OK, BuildMapServerInfo(instance_, service_, true, ids, minScale, maxScale, &info));
    ComPtr<IUnknown> reference;
    ids.at(0).As<IMapTableInfo>()->get_TimeReference(&reference);
    std::vector<QzLogRecord> lines = log.WithCode(10851);
    // Only a layer with a zone gets a reference. The other round logs one record and leaves the
    // reference out, but the build as a whole still returns S_OK.
    if (*zone) {
      EXPECT_TRUE(reference.As<ITimeReference>());
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_FALSE(reference);
      ASSERT_EQ(1u, lines.size());
      EXPECT_EQ(2, lines[0].level);
      // The record must name the layer, so that whoever reads the log can tell which one to look
      // at.
      EXPECT_NE(std::wstring::npos, lines[0].text.find(L"the layer 'Cities' has 'timeReference'"));
    }
  }
  instance_->preferredTimeReference = nullptr;
}

// Compares the two lists by their lengths: the table that cannot be read is missing from both, so
// infos and descriptions still match position by position.
TEST_F(MapServerInfoBuilder, TableWithoutDataGetsNeitherInfoNorDescription) {
  instance_->engine = OpenEngine(true, L"no_such_table");
  ComPtr<IMapTableInfos> infos;
  ComPtr<IStandaloneTableDescriptions> descriptions;
  // A table without data is left out and does not make the call fail. What remains is "Country
  // facts" alone.
  ASSERT_EQ(S_OK, CollectStandaloneTableInfos(service_, instance_, &infos, &descriptions));
  LONG infoCount = 0, descriptionCount = 0;
  infos->get_Count(&infoCount);
  descriptions->get_Count(&descriptionCount);
  EXPECT_EQ(1, infoCount);
  EXPECT_EQ(1, descriptionCount);
}

// The expression is always present in the table info. The setting decides only whether the default
// description repeats it.
TEST_F(MapServerInfoBuilder, StandardizedQueriesKeepTableExpressionsOutOfDescriptions) {
  ComPtr<ICIMStandaloneTableDefinition> facts;
  instance_->engine->StandaloneTable(3)->get_Definition(&facts);
  // Set once on the engine's definition, before the loop, so both rounds start from the same
  // expression and differ only in the setting.
  facts.As<ICIMDisplayTableDefinition>()->put_DefinitionExpression(L"gdp_md_est > 0");
  for (bool standardized : {false, true}) {
    SCOPED_TRACE(standardized);
    instance_->StandardizedQueries = standardized;
    ComPtr<IMapTableInfos> infos;
    ComPtr<IStandaloneTableDescriptions> descriptions;
    ASSERT_EQ(S_OK, CollectStandaloneTableInfos(service_, instance_, &infos, &descriptions));
    ComPtr<IMapTableInfo> info;
    ComPtr<IStandaloneTableDescription> description;
    infos->get_Element(0, &info);
    descriptions->get_Element(0, &description);
    BString inInfo, inDescription;
    info->get_DefinitionExpression(&inInfo);
    description->get_DefinitionExpression(&inDescription);
    EXPECT_EQ(std::wstring(L"gdp_md_est > 0"), inInfo.str());
    EXPECT_EQ(standardized ? std::wstring() : std::wstring(L"gdp_md_est > 0"), inDescription.str());
  }
  // The loop ends with the setting switched on, so it is switched off again here.
  instance_->StandardizedQueries = false;
}

}  // namespace
}  // namespace ovra
