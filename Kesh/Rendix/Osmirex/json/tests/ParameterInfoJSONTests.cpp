// Query parameter infos: data type names, the defaults that match the data type, and the
// layer document's "parameterInfos" after the attachment members.
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/TimeConversion.h>

#include "JSONWriterTestSupport.h"
#include "LayerDocumentTestSupport.h"
#include "SampleMapFixture.h"
#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

using json_test::FromJSON;
using json_test::StrictJSON;
using json_test::ToText;

// Each fragment brings its own leading comma; name and alias are fixed and come out as "name" and
// "title".
std::string Parameter(const std::string& members) {
  return R"({"type":"CIMQueryParameter","name":"p","alias":"P")" + members + "}";
}

TEST(ParameterInfoJSON, DataTypesAndDefaults) {
  // 45000.5 days after the OLE epoch, in milliseconds as JSON numbers are written.
  const std::string jsDate = std::to_string(static_cast<long long>(ConvertToJStime(45000.5)));
  // Defaults whose variant type does not fit the data type are dropped, not converted: the integer
  // case keeps -1 and 7 but loses 2.5 and "8", and the double case loses the whole number 3. A
  // list that had entries but lost them all is still written as [], whereas a list that was empty
  // from the start leaves the member out.
  const struct {
    const char* members;
    std::string expected;
  } cases[] = {
      {R"(,"dataType":3,"defaultValues":[{"kind":"date","value":45000.5},"2024"])",
       R"({"name":"p","title":"P","dataType":"dateTime","defaultValue":[)" + jsDate + R"(.0],"allowsMultipleValues":false})"},
      {R"(,"dataType":1,"defaultValues":[{"kind":"i2","value":-1},7,2.5,"8"],"multipleValues":true)",
       R"({"name":"p","title":"P","dataType":"integer","defaultValue":[-1,7],"allowsMultipleValues":true})"},
      {R"(,"dataType":2,"defaultValues":[{"kind":"r4","value":0.5},1.25,3])",
       R"({"name":"p","title":"P","dataType":"double","defaultValue":[0.5,1.25],"allowsMultipleValues":false})"},
      {R"(,"dataType":0,"defaultValues":[5])",
       R"({"name":"p","title":"P","dataType":"string","defaultValue":[],"allowsMultipleValues":false})"},
      {R"(,"dataType":0,"defaultValues":[])",
       R"({"name":"p","title":"P","dataType":"string","allowsMultipleValues":false})"},
      // No default list at all, as with an empty one.
      {R"(,"dataType":0)", R"({"name":"p","title":"P","dataType":"string","allowsMultipleValues":false})"},
      // A code without a name: no "dataType"; strings only.
      {R"(,"dataType":7,"defaultValues":["a",1])",
       R"({"name":"p","title":"P","defaultValue":["a"],"allowsMultipleValues":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.members);
    ComPtr<ICIMQueryParameter> parameter = FromJSON<ICIMQueryParameter>(Parameter(c.members));
    ASSERT_TRUE(parameter);
    // Static call, so no serializer or document is needed; the entry is the same kind of object
    // that the layer document lists.
    ComPtr<IJSONObject> entry = JSONSerializerRendix::QueryJSONParameterInfo(parameter);
    ASSERT_TRUE(entry);
    const std::string text = ToText(entry);
    EXPECT_TRUE(StrictJSON(text));
    EXPECT_EQ(c.expected, text);
  }
  // A null parameter gives a null entry instead of an empty object.
  EXPECT_FALSE(JSONSerializerRendix::QueryJSONParameterInfo(nullptr));
}

class LayerParameterInfosTest : public SampleMapFixture {
 protected:
  std::string Document(long id) { return json_test::LayerDocumentText(instance_, id, L"Map,Query"); }
  // Reaches the feature table through the layer definition. The result is null when the definition
  // is not that of a feature layer, so callers assert it.
  ComPtr<ICIMDisplayTableDefinition> Table(long id) {
    ComPtr<ICIMLayerDefinition> definition;
    instance_->engine->Layer(id)->get_LayerDefinition(&definition);
    ComPtr<ICIMDisplayTableDefinition> table;
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&table);
    return table;
  }
};

TEST_F(LayerParameterInfosTest, EntriesFollowTheAttachmentMembers) {
  // Shows that the layer starts without parameters, so the entries found later come from this
  // test.
  EXPECT_EQ(std::string::npos, Document(0).find("\"parameterInfos\""));
  ComPtr<ICIMDisplayTableDefinition> table = Table(0);
  ASSERT_TRUE(table);
  ComPtr<IArrayOfCIMQueryParameter> parameters;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ArrayOfCIMQueryParameter, nullptr, CLSCTX_ALL,
                                   ole::iid_of<IArrayOfCIMQueryParameter>(), parameters.OutVoid()));
  parameters->Add(FromJSON<ICIMQueryParameter>(Parameter(R"(,"dataType":0,"defaultValues":["x"])")));
  // Carries no default list, so its entry must lack "defaultValue" next to a first entry that has
  // one.
  parameters->Add(FromJSON<ICIMQueryParameter>(R"({"type":"CIMQueryParameter","name":"q","alias":"Q","dataType":1})"));
  // The table refers to this same collection, which is why emptying it further down changes the
  // document without another put.
  ASSERT_EQ(S_OK, table->putref_QueryParameters(parameters));
  const std::string text = Document(0);
  // The pattern runs on into "htmlPopupType", which pins the end of the array and the member that
  // follows it; the comparison below pins what comes before.
  const size_t at = text.find(
      R"("parameterInfos":[{"name":"p","title":"P","dataType":"string","defaultValue":["x"],"allowsMultipleValues":false},)"
      R"({"name":"q","title":"Q","dataType":"integer","allowsMultipleValues":false}],"htmlPopupType":)");
  ASSERT_NE(std::string::npos, at) << text;
  EXPECT_LT(text.find("\"hasAttachments\":"), at);

  // An empty collection writes nothing.
  ASSERT_EQ(S_OK, parameters->RemoveAll());
  // The collection is still attached here, only without entries, so the member is left out rather
  // than written as an empty array.
  EXPECT_EQ(std::string::npos, Document(0).find("\"parameterInfos\""));
}

}  // namespace
}  // namespace ovra
