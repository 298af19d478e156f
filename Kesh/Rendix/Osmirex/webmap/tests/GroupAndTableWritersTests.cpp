// Group, subtype group and standalone table writers: member order, members left out, member lists that
// name missing layers or the group itself, subtype members without "url" and expression, and tables with
// their ids recorded.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "LayerExportTestSupport.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/WebMapResolver.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

ComPtr<ICIMLayerDefinition> LayerNamed(ICIMMapDocument* document, const std::wstring& name) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  return Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
}

JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

struct GroupCase {
  const char* label;
  std::vector<std::wstring> layers;  // CIM JSON of the document's layers; the first is the group written
  const wchar_t* titles;             // "layers" of the group
};

class GroupWriter : public testing::TestWithParam<GroupCase> {};

TEST_P(GroupWriter, WritesMembersLastFirst) {
  Converter converter;
  StandInLayerWriter writer;
  auto document = DocumentOf(GetParam().layers);
  ASSERT_TRUE(document);
  converter->CurrentMapDocument() = document;
  BString groupName;
  auto group = ReadCIM<ICIMLayerDefinition>(GetParam().layers.front());
  group->get_Name(groupName.Out());
  JSONObj json = NewObject();
  ovra::WriteGroupLayerJSON(*converter.object, LayerNamed(document.get(), groupName.str()).get(), nullptr, json);
  const JSONArr layers = json.GetArray(L"layers");
  ASSERT_TRUE(layers) << "the group always gets \"layers\"";
  EXPECT_EQ(Titles(layers), GetParam().titles);
}

const std::wstring kA = LayerText(L"CIMFeatureLayer", L"A");
const std::wstring kB = LayerText(L"CIMFeatureLayer", L"B");
const std::wstring kC = LayerText(L"CIMFeatureLayer", L"C");

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupWriter,
    testing::Values(
        GroupCase{"ThreeMembersReversed", {GroupText(L"G", {L"A", L"B", L"C"}), kA, kB, kC}, L"C,B,A"},
        GroupCase{"NotWrittenLeftOut",
                  {GroupText(L"G", {L"A", L"skipped", L"B"}), kA, kB, LayerText(L"CIMFeatureLayer", L"skipped")},
                  L"B,A"},
        GroupCase{"MissingUriAndItselfPassedOver", {GroupText(L"G", {L"A", L"gone", L"G", L"B"}), kA, kB}, L"B,A"},
        GroupCase{"NestedGroup", {GroupText(L"G", {L"A", L"H"}), GroupText(L"H", {L"B", L"C"}), kA, kB, kC},
                  L"H[C,B],A"},
        GroupCase{"CycleEnds", {GroupText(L"G", {L"H", L"A"}), GroupText(L"H", {L"G", L"B"}), kA, kB},
                  L"A,H[B]"},
        GroupCase{"UtilityNetworkLeftOut", {GroupText(L"G", {L"A", L"U"}), kA, LayerText(L"CIMUtilityNetworkLayer", L"U")},
                  L"A"},
        GroupCase{"EmptyList", {GroupText(L"G", {}), kA}, L""}),
    [](const testing::TestParamInfo<GroupCase>& info) { return info.param.label; });

TEST(GroupWriter, MembersAreRememberedUnderTheirDefinitions) {
  Converter converter;
  StandInLayerWriter writer;
  auto document = DocumentOf({GroupText(L"G", {L"A", L"B"}), kA, kB});
  converter->CurrentMapDocument() = document;
  JSONObj json = NewObject();
  ovra::WriteGroupLayerJSON(*converter.object, LayerNamed(document.get(), L"G").get(), nullptr, json);
  for (const wchar_t* name : {L"A", L"B"}) {
    auto member = Kesh::As<ICIMDefinition>(LayerNamed(document.get(), name).get());
    EXPECT_EQ(converter->FindWrittenJSON(member.get()).GetString(L"title").str(), name);
  }
}

// Deeper than the nesting limit a group is written without members instead of without end.
TEST(GroupWriter, NestingLimitBoundsTheDescent) {
  Converter converter;
  StandInLayerWriter writer;
  std::vector<std::wstring> layers;
  for (int i = 0; i < 40; ++i) layers.push_back(GroupText(L"G" + std::to_wstring(i), {L"G" + std::to_wstring(i + 1)}));
  layers.push_back(kA);
  auto document = DocumentOf(layers);
  converter->CurrentMapDocument() = document;
  auto settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  settings->SetProperty(BString(L"GroupLayerNestingLimit"), Variant(static_cast<LONG>(3)));
  converter->put_Settings(settings.get());
  JSONObj json = NewObject();
  ovra::WriteGroupLayerJSON(*converter.object, LayerNamed(document.get(), L"G0").get(), nullptr, json);
  EXPECT_EQ(Titles(json.GetArray(L"layers")), L"G1[G2[G3[]]]") << "three levels entered, the fourth empty";
}

const std::wstring kSubtypeMembers =
    LayerText(L"CIMSubtypeGroupLayer", L"S",
              L"\"featureTable\":{\"type\":\"CIMFeatureTable\",\"definitionExpression\":\"KIND IN (1, 2)\"}," +
                  MemberList({L"A", L"B"}));

TEST(SubtypeGroupWriter, GroupExpressionStaysMembersLoseUrlAndExpression) {
  Converter converter;
  StandInLayerWriter writer;
  auto document = DocumentOf({kSubtypeMembers, kA, kB});
  converter->CurrentMapDocument() = document;
  JSONObj json = NewObject();
  ovra::WriteSubtypeGroupLayer(*converter.object, LayerNamed(document.get(), L"S").get(), nullptr, json);
  EXPECT_EQ(json.GetNestedString(L"layerDefinition.definitionExpression").str(), L"KIND IN (1, 2)");
  const JSONArr layers = json.GetArray(L"layers");
  ASSERT_EQ(Titles(layers), L"B,A");
  for (LONG i = 0; i < layers.GetCount(); ++i) {
    const JSONObj member = layers.GetObj(i);
    VARIANT_BOOL has = VARIANT_TRUE;
    member.Get()->HasMember(BString(L"url"), &has);
    EXPECT_EQ(has, VARIANT_FALSE);
    const JSONObj definition = member.GetChild(L"layerDefinition");
    definition.Get()->HasMember(BString(L"definitionExpression"), &has);
    EXPECT_EQ(has, VARIANT_FALSE);
    EXPECT_EQ(definition.GetLong(L"minScale"), 5000) << "the rest of the member's definition stays";
  }
}

TEST(SubtypeGroupWriter, EmptyExpressionGivesNoLayerDefinition) {
  Converter converter;
  StandInLayerWriter writer;
  auto document = DocumentOf(
      {LayerText(L"CIMSubtypeGroupLayer", L"S", L"\"featureTable\":{\"type\":\"CIMFeatureTable\"}," + MemberList({L"A"})),
       kA});
  converter->CurrentMapDocument() = document;
  JSONObj json = NewObject();
  ovra::WriteSubtypeGroupLayer(*converter.object, LayerNamed(document.get(), L"S").get(), nullptr, json);
  EXPECT_FALSE(json.GetChild(L"layerDefinition"));
  EXPECT_EQ(Titles(json.GetArray(L"layers")), L"A");
}

// Without a document the host's resolver finds the members; one it does not know is passed over.
TEST(SubtypeGroupWriter, WithoutDocumentTheResolverFindsMembers) {
  Converter converter;
  StandInLayerWriter writer;
  auto document = DocumentOf({kSubtypeMembers, kB});
  ComPtr<IUnknown> resolver;
  ASSERT_EQ(S_OK, ovra::CreateDocumentMapResolver(document.get(), nullptr, nullptr, resolver.GetAddressOf()));
  auto subtypeGroup = LayerNamed(document.get(), L"S");
  JSONObj json = NewObject();
  ovra::WriteSubtypeGroupLayer(*converter.object, subtypeGroup.get(), resolver.get(), json);
  EXPECT_EQ(Titles(json.GetArray(L"layers")), L"B");

  JSONObj alone = NewObject();
  ovra::WriteSubtypeGroupLayer(*converter.object, subtypeGroup.get(), nullptr, alone);
  EXPECT_EQ(alone.GetArray(L"layers").GetCount(), 0);
}

std::wstring TableText(const std::wstring& name, const std::wstring& more) {
  return L"{\"type\":\"CIMStandaloneTable\",\"name\":\"" + name + L"\",\"uRI\":\"" + Uri(name) + L"\"" +
         (more.empty() ? L"" : L"," + more) + L"}";
}

const std::wstring kServiceConnection =
    L"\"dataConnection\":{\"type\":\"CIMStandardDataConnection\",\"workspaceFactory\":14,"
    L"\"workspaceConnectionString\":\"URL=https://example.test/FeatureServer\",\"dataset\":\"7\",\"datasetType\":1}";

struct TableCase {
  const char* label;
  std::wstring table;
  bool validate;
  const wchar_t* url;  // null: nothing written
  const wchar_t* id;   // null: a new GUID text
};

class TableWriter : public testing::TestWithParam<TableCase> {};

TEST_P(TableWriter, WritesOrSkips) {
  Converter converter;
  auto settings = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  settings->SetProperty(BString(L"ValidateLayersForSDK"), Variant(GetParam().validate));
  converter->put_Settings(settings.get());
  converter->Mode2LayerPaths()->Add(BString(L"cimpath=MAP/T.JSON"));
  auto table = ReadCIM<ICIMStandaloneTableDefinition>(GetParam().table);
  ASSERT_TRUE(table);
  JSONObj json = NewObject();
  ovra::WriteTableJSON(*converter.object, table.get(), json);
  if (!GetParam().url) {
    EXPECT_EQ(json.GetMemberCount(), 0);
    EXPECT_TRUE(converter->WebMapIdsByLayerURI().empty());
    return;
  }
  EXPECT_EQ(json.GetString(L"url").str(), GetParam().url);
  EXPECT_EQ(json.GetString(L"itemId").str(), L"item7");
  EXPECT_EQ(json.GetString(L"title").str(), L"T");
  const std::wstring id = json.GetString(L"id").str();
  if (GetParam().id) {
    EXPECT_EQ(id, GetParam().id);
  } else {
    EXPECT_EQ(id.size(), 32u) << ole::ToUtf8(id.c_str());
  }
  EXPECT_EQ(json.GetLong(L"mode"), 2) << "the Mode2 path matches in any case";
  EXPECT_EQ(converter->WebMapIdsByLayerURI()[Uri(L"T")], id);
  EXPECT_EQ(converter->TolvexPaths().FindItemId(Uri(L"T")), id);
  EXPECT_EQ(converter->FindWrittenJSON(Kesh::As<ICIMDefinition>(table.get()).get()).Get(), json.Get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableWriter,
    testing::Values(TableCase{"LocalTableNewId", TableText(L"T", L"\"sourceItemID\":\"item7\""), false, L"", nullptr},
                    TableCase{"LocalTableRefusedWhenValidating", TableText(L"T", L"\"sourceItemID\":\"item7\""), true,
                              nullptr, nullptr},
                    TableCase{"ServiceTableKeepsItsId",
                              TableText(L"T", L"\"sourceItemID\":\"item7\",\"webMapTableID\":\"t-1\"," +
                                                  kServiceConnection),
                              true, L"https://example.test/FeatureServer/7", L"t-1"}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.label; });

}  // namespace
