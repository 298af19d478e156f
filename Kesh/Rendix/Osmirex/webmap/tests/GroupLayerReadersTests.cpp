// Group and subtype group layers: members last JSON element first, inherited visibility, nesting
// through the dispatcher up to the nesting limit, and the subtype group's connection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceConnections.h>

#include "WebMapTestSupport.h"
#include "webmap/GroupLayerReaders.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/WebMapLayerRules.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using webmaptest::ParseObject;

// Builds the JSON of one member layer. `more` is pasted in raw after the url value, so it has to
// be empty or begin with a comma, as L", \"visibility\": false" does. Nothing is escaped, so a
// quote or backslash in the title would break the JSON.
std::wstring Member(const std::wstring& title, const std::wstring& more = L"") {
  return L"{\"title\": \"" + title + L"\", \"layerType\": \"ZintarFeatureLayer\"," +
         L" \"url\": \"https://maps.invalid/rest/services/S/FeatureServer/0\"" + more + L"}";
}

// GoogleTest builds a new fixture for each test, so settings and messages put on the converter
// carry over between the conversions of one test but not into the next test.
class GroupLayerReadersTest : public ::testing::Test {
 protected:
  // Parses into json_ instead of a local, so the parsed object outlives the call and a test can
  // look at it after the conversion. Each call replaces the object of the call before.
  ComPtr<ICIMLayerDocument> Convert(const std::wstring& json) {
    json_ = ParseObject(json.c_str());
    return ovra::ConvertOperationalLayer(*converter_.object, JSONObj(json_.get()), true);
  }
  // The names of a container's members, top first, and their visibility.
  static std::wstring Members(ICIMLayerDocument* document) {
    // The document's first definition is the container; the overload below starts there and looks
    // the members up in the same array.
    ComPtr<IArrayOfCIMDefinition> definitions;
    document->get_LayerDefinitions(definitions.GetAddressOf());
    return Members(ovra::GetFirstLayerDefinition(document).get(), definitions.get());
  }
  // Follows the group's member URIs and finds each definition in the flat array, then does the
  // same for a member that is itself a group. The result reads like "Z[v] Inner[v](Y[v] X[v])",
  // and an empty group gives an empty text. The URI order is kept as it is, so the text also
  // proves the drawing order.
  static std::wstring Members(ICIMLayerDefinition* main, IArrayOfCIMDefinition* definitions) {
    std::wstring text;
    for (const std::wstring& uri : Kesh::LayerUtil::GetGroupLayerURIs(main)) {
      ComPtr<ICIMLayerDefinition> member = Kesh::LayerUtil::FindLayerDefinition(uri.c_str(), definitions);
      // A URI without a definition replaces the text of its level, so a dangling reference fails
      // the comparison and names the URI.
      if (!member) return L"missing " + uri;
      BString name;
      // Starts as hidden, so a getter that sets nothing shows up as "[-]".
      VARIANT_BOOL visible = VARIANT_FALSE;
      member->get_Name(name.Out());
      member->get_Visibility(&visible);
      text += (text.empty() ? L"" : L" ") + name.str() + (visible ? L"[v]" : L"[-]");
      if (Kesh::As<ICIMGroupLayerDefinition>(member.get())) text += L"(" + Members(member.get(), definitions) + L")";
    }
    return text;
  }
  // Counts the whole flat array, groups and members alike, so a group of three members gives 4. It
  // also catches definitions that no group refers to, which Members cannot see because it only
  // follows URIs.
  static LONG DefinitionCount(ICIMLayerDocument* document) {
    ComPtr<IArrayOfCIMDefinition> definitions;
    LONG count = 0;
    document->get_LayerDefinitions(definitions.GetAddressOf());
    definitions->get_Count(&count);
    return count;
  }

  webmaptest::Converter converter_;
  ComPtr<IJSONObject> json_;
};

TEST_F(GroupLayerReadersTest, MembersComeLastFirstWithTheirDefinitions) {
  // The 7 and the "text" between B and C are no objects. They are passed over without a message
  // check here, and must neither leave a gap in the order nor stop C from being read.
  auto document = Convert(L"{\"layerType\": \"GroupLayer\", \"title\": \"G\", \"layers\": [" + Member(L"A") + L"," +
                          Member(L"B") + L", 7, \"text\", " + Member(L"C") + L"]}");
  ASSERT_TRUE(document);
  EXPECT_EQ(L"C[v] B[v] A[v]", Members(document.get()));
  // The group itself plus A, B and C.
  EXPECT_EQ(4, DefinitionCount(document.get()));
  ComPtr<ICIMLayerDefinition> group = ovra::GetFirstLayerDefinition(document.get());
  BString name;
  group->get_Name(name.Out());
  EXPECT_EQ(L"G", name.str());
  ComPtr<ICIM3DLayerProperties> properties;
  // Compared with S_OK exactly, so another success code such as S_FALSE fails here too.
  EXPECT_EQ(S_OK, group->get_Layer3DProperties(properties.GetAddressOf()));

  // An empty "layers" array still makes a group: a document with one definition and no members.
  auto empty = Convert(L"{\"layerType\": \"GroupLayer\", \"layers\": []}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(L"", Members(empty.get()));
  EXPECT_EQ(1, DefinitionCount(empty.get()));
}

TEST_F(GroupLayerReadersTest, InheritedVisibilityShowsTheMembersOfAHiddenGroup) {
  // Member A has "visibility": false in every row and B has no such key. Only a hidden group with
  // the mode spelled exactly "inherited" turns A visible. "Inherited" with a capital does not
  // count, and neither does a group without a "visibility" key, which is not taken as hidden.
  struct Case {
    const wchar_t* group;
    // The expected Members text; B stands first because it is the last JSON element. The text
    // leaves out the group's own visibility, so that is not checked here.
    const wchar_t* members;
  } cases[] = {
      {L"\"visibility\": false, \"visibilityMode\": \"inherited\"", L"B[v] A[v]"},
      {L"\"visibility\": false, \"visibilityMode\": \"Inherited\"", L"B[v] A[-]"},
      {L"\"visibility\": false, \"visibilityMode\": \"independent\"", L"B[v] A[-]"},
      {L"\"visibilityMode\": \"inherited\"", L"B[v] A[-]"},
      {L"\"visibility\": true, \"visibilityMode\": \"inherited\"", L"B[v] A[-]"},
  };
  for (const Case& c : cases) {
    auto document = Convert(L"{\"layerType\": \"GroupLayer\", " + std::wstring(c.group) + L", \"layers\": [" +
                            Member(L"A", L", \"visibility\": false") + L"," + Member(L"B") + L"]}");
    ASSERT_TRUE(document);
    EXPECT_EQ(c.members, Members(document.get())) << ole::ToUtf8(c.group);
  }
}

TEST_F(GroupLayerReadersTest, GroupsNestThroughTheDispatcherUpToTheLimit) {
  // Used as a member of the outer group, so its own members have to be reversed separately from
  // the outer ones.
  const std::wstring inner = L"{\"layerType\": \"GroupLayer\", \"title\": \"Inner\", \"layers\": [" + Member(L"X") +
                             L"," + Member(L"Y") + L"]}";
  auto document = Convert(L"{\"layerType\": \"GroupLayer\", \"layers\": [" + inner + L"," + Member(L"Z") + L"]}");
  ASSERT_TRUE(document);
  EXPECT_EQ(L"Z[v] Inner[v](Y[v] X[v])", Members(document.get()));
  // The outer group, Inner, X, Y and Z all lie in the one array of the outer document.
  EXPECT_EQ(5, DefinitionCount(document.get()));

  // Without a setting groups nest as deep as the web map does: forty levels keep their leaf.
  std::wstring deep = Member(L"Leaf");
  // Each pass wraps the text so far in one more group, so the leaf ends up inside 40 groups and
  // the document holds 40 + 1 definitions.
  for (int i = 0; i < 40; ++i) deep = L"{\"layerType\": \"GroupLayer\", \"layers\": [" + deep + L"]}";
  auto whole = Convert(deep);
  ASSERT_TRUE(whole);
  EXPECT_EQ(41, DefinitionCount(whole.get()));
  // Looks only for the leaf, because the groups between have no title and their names are not what
  // this test is about.
  EXPECT_NE(Members(whole.get()).find(L"Leaf[v]"), std::wstring::npos);

  // With a limit of 2, given as a number or as the text a host passes, the third level is left out with
  // the dispatcher's warning; the rest stays.
  for (const Variant& limit : {Variant(LONG(2)), Variant(L"2")}) {
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    ASSERT_TRUE(settings);
    settings->SetProperty(BString(ovra::c_groupNestingLimitSetting), limit);
    // The settings have to be on the converter before Convert runs. They stay there, so the second
    // pass replaces the limit of the first.
    ASSERT_EQ(S_OK, converter_->put_Settings(settings.get()));
    // Messages pile up on the converter over its conversions, so the count is taken just before
    // this one and compared with it afterwards.
    const size_t messages = converter_->Messages().size();
    const std::wstring third = L"{\"layerType\": \"GroupLayer\", \"title\": \"Third\", \"layers\": [" + Member(L"T") + L"]}";
    const std::wstring second = L"{\"layerType\": \"GroupLayer\", \"title\": \"Second\", \"layers\": [" + third +
                                L"," + Member(L"S") + L"]}";
    // The outer group is level 1, Second is level 2 and Third is level 3, past the limit. Third
    // goes together with its member T, while S, its sibling, stays.
    auto limited = Convert(L"{\"layerType\": \"GroupLayer\", \"layers\": [" + second + L"]}");
    ASSERT_TRUE(limited);
    EXPECT_EQ(L"Second[v](S[v])", Members(limited.get()));
    // Exactly one message for the whole skipped branch; T gets none of its own.
    ASSERT_EQ(converter_->Messages().size(), messages + 1);
    EXPECT_EQ(converter_->Messages().back().text.str(), L"Skipping unsupported layer.");
  }
}

// `definition` is pasted in as the value of the group's "layerDefinition", so it has to be a
// complete JSON object.
struct SubtypeCase {
  const wchar_t* definition;
  const wchar_t* connection;  // null: no layer
};

TEST_F(GroupLayerReadersTest, SubtypeGroupsConnectToTheirServiceLayer) {
  // A version is added to the connection string as ";VERSION=...". One that holds a semicolon
  // itself would bring a further key into that string, so the last row expects no layer at all.
  const SubtypeCase cases[] = {
      {L"{}", L"URL=https://maps.invalid/rest/services/Net/FeatureServer"},
      {L"{\"gdbVersion\": \"EDITOR.Work\"}", L"URL=https://maps.invalid/rest/services/Net/FeatureServer;VERSION=EDITOR.Work"},
      {L"{\"gdbVersion\": \"v;USER=admin\"}", nullptr},
  };
  for (const SubtypeCase& c : cases) {
    // The two members have no "url" of their own, only a subtype code; the service address stands
    // on the group alone.
    auto document = Convert(LR"({"layerType": "SubtypeGroupLayer", "title": "Lines",
        "url": "https://maps.invalid/rest/services/Net/FeatureServer/3", "layerDefinition": )" +
                            std::wstring(c.definition) + LR"(, "layers": [{"title": "Low", "subtypeCode": 1,
        "layerType": "ZintarFeatureLayer"}, {"title": "High", "subtypeCode": 2, "layerType": "ZintarFeatureLayer"}]})");
    if (!c.connection) {
      EXPECT_FALSE(document) << ole::ToUtf8(c.definition);
      continue;
    }
    ASSERT_TRUE(document) << ole::ToUtf8(c.definition);
    EXPECT_EQ(L"High[v] Low[v]", Members(document.get()));
    ComPtr<ICIMLayerDefinition> main = ovra::GetFirstLayerDefinition(document.get());
    ComPtr<ICIMDisplayTableDefinition> table = Kesh::GetDisplayTableFromLayer(main.get());
    ASSERT_TRUE(table);
    ComPtr<ICIMDataConnection> connection;
    table->get_DataConnection(connection.GetAddressOf());
    BString text, dataset;
    // Both start at 0, which is neither expected value, so a getter that sets nothing fails the
    // test.
    LONG factory = 0, type = 0;
    connection->get_WorkspaceConnectionString(text.Out());
    connection->get_Dataset(dataset.Out());
    connection->get_WorkspaceFactory(&factory);
    connection->get_DatasetType(&type);
    EXPECT_EQ(c.connection, text.str());
    // The group's url is split at its last segment: ".../Net/FeatureServer/3" gives the dataset
    // "3", and the part before it goes into the connection string.
    EXPECT_EQ(L"3", dataset.str());
    EXPECT_EQ(14, factory);
    EXPECT_EQ(5, type);
    // Every member read the container's URL.
    JSONObj(json_.get()).GetArray(L"layers").ForEachObject([](const JSONObj& member) {
      // This reads the parsed input, not the document. The members had no "url" in the text, so
      // the conversion has written the group's url into the caller's JSON objects.
      EXPECT_EQ(L"https://maps.invalid/rest/services/Net/FeatureServer/3", member.GetString(L"url").str());
    });
  }
  // Neither the group nor its member has a "url", so there is no service to connect to and no
  // document.
  EXPECT_FALSE(Convert(LR"({"layerType": "SubtypeGroupLayer", "layers": [{"title": "A"}]})"));
}

// The subtype group and its feature layer members get the two fixed feature layer settings; a plain
// group, which is no feature layer, gets none.
TEST_F(GroupLayerReadersTest, SubtypeGroupsAndTheirMembersGetTheFixedFeatureSettings) {
  // Gives "unset" for a layer that is no feature layer and also when either getter answers
  // anything but S_OK. `base` starts as true, the opposite of the expected value, so an untouched
  // value does not pass as "false".
  auto settings = [](ICIMLayerDefinition* layer) {
    auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer);
    LONG setting = 0;
    VARIANT_BOOL base = VARIANT_TRUE;
    if (!feature || feature->get_FeatureLayerSetting(&setting) != S_OK || feature->get_BaseLayerSetting(&base) != S_OK)
      return std::wstring(L"unset");
    return std::to_wstring(setting) + (base ? L" true" : L" false");
  };
  // Joins the settings of the document's layers in the order of the walk, the group before its
  // member. Returning true lets the walk go on to the next layer.
  auto all = [&](ICIMLayerDocument* document) {
    std::wstring text;
    Kesh::LayerUtil::ForEachLayer(document, [&](ICIMLayerDefinition* layer) {
      text += (text.empty() ? L"" : L", ") + settings(layer);
      return true;
    });
    return text;
  };
  auto subtype = Convert(LR"({"layerType": "SubtypeGroupLayer", "url": "https://maps.invalid/rest/services/Net/FeatureServer/3",
      "layers": [{"title": "Low", "subtypeCode": 1, "layerType": "ZintarFeatureLayer"}]})");
  ASSERT_TRUE(subtype);
  // One entry for the subtype group and one for its member Low.
  EXPECT_EQ(L"1 false, 1 false", all(subtype.get()));
  auto group = Convert(L"{\"layerType\": \"GroupLayer\", \"layers\": [" + Member(L"A") + L"]}");
  ASSERT_TRUE(group);
  // A plain group is no feature layer; its feature layer member gets the settings as every one does.
  EXPECT_EQ(L"unset, 1 false", all(group.get()));
}

}  // namespace
