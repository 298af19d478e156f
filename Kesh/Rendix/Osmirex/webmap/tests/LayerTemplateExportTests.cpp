// A layer back to its template's parameter values (slot 29): the sample template round trip, markers in
// another case, parameters the template's layer never names, and templates that are missing or broken.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "LayerExportTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "webmap/LayerTemplates.h"

namespace {

using namespace webmaptest;

// A template file of the templates folder for the length of a test.
struct TemplateFile {
  // The id is both the file name without ".json" and what a layer's template id must say to find
  // the file. A file of the same name is overwritten.
  TemplateFile(const std::string& id, const std::string& text)
      : path(std::filesystem::path(ovra::LayerTemplateFolder()) / (id + ".json")) {
    // The templates folder need not exist yet, and opening the stream would not create it.
    std::filesystem::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the whole text is on disk
    // before a converter reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  // Removes only the file; the folder stays.
  ~TemplateFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// Local data, so that the layer writer has a kind to write the layer as.
void GiveLocalData(ICIMLayerDefinition* layer) {
  auto connection = ovra::CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  connection->put_WorkspaceFactory(4);
  connection->put_WorkspaceConnectionString(L"DATABASE=coast.gpkg");
  connection->put_Dataset(L"coast");
  // The layer must already have a feature table, as one from NewFeatureLayer does.
  TableOf(layer)->putref_DataConnection(connection.get());
}

// A null templateId gives a layer without any template, which the "NoTemplate" case needs.
ComPtr<ICIMLayerDefinition> LayerWithTemplate(const wchar_t* name, const wchar_t* templateId) {
  auto layer = NewFeatureLayer();
  layer->put_Name(name);
  layer->put_URI(L"CIMPATH=map/templated.json");
  // Hidden on purpose: the marker test expects this false to come back as the value of "shown".
  layer->put_Visibility(VARIANT_FALSE);
  GiveLocalData(layer.get());
  if (templateId) {
    auto layerTemplate = ovra::CreateAs<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
    layerTemplate->put_LayerTemplateId(templateId);
    layer->putref_LayerTemplate(layerTemplate.get());
  }
  return layer;
}

std::wstring TextValue(IPropertySet* values, const wchar_t* name) {
  Variant value;
  if (!values || FAILED(values->GetProperty(BString(name), &value)) || value.vt != VT_BSTR) return L"<none>";
  return value.bstrVal ? value.bstrVal : L"";
}

// A property that is found but VT_EMPTY counts as absent too.
bool Has(IPropertySet* values, const wchar_t* name) {
  Variant value;
  return values && SUCCEEDED(values->GetProperty(BString(name), &value)) && value.vt != VT_EMPTY;
}

TEST(LayerTemplateExport, SampleTemplateGivesBackTheTitleItFilledIn) {
  Converter converter;
  auto layerTemplate = ovra::CreateAs<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  layerTemplate->put_LayerTemplateId(L"Example");
  auto values = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  values->SetProperty(BString(L"layerTitle"), Variant(L"Rivers"));
  ASSERT_EQ(S_OK, ovra::SetLayerTemplateParameterValues(layerTemplate.get(), values.get()));
  // The layer gets no name here, so "Rivers" can only have come from the template's parameter.
  auto layer = NewFeatureLayer();
  layer->put_URI(L"CIMPATH=map/rivers.json");
  GiveLocalData(layer.get());
  // Also has to leave the template on the layer: the test never attaches it, and the way back
  // fails for a layer without one.
  ASSERT_EQ(S_OK, converter.converter->ConvertLayerTemplateToCIM(layerTemplate.get(), layer.get()));

  ComPtr<IPropertySet> parameters;
  ASSERT_EQ(S_OK, converter.converter->ConvertCIMLayerToLayerTemplate(layer.get(), nullptr, parameters.GetAddressOf()));
  EXPECT_EQ(TextValue(parameters.get(), L"layerTitle"), L"Rivers");
}

TEST(LayerTemplateExport, MarkerInOtherCaseAndParameterNeverNamed) {
  // A parameter is found where the template's layer has its name as a value, in any case. The
  // layer's name "Coast" is written as "title", where the template says "CAPTION", so "caption"
  // becomes "Coast"; "visibility" leads to "shown" in the same way. The marker "never" sits on a
  // member that the written layer does not have.
  TemplateFile file("ExportCaseMarker",
                    R"({"layerTemplateInfo":{"parameters":{"caption":{},"shown":{"allowedTypes":[]},"never":{}}},
                        "layer":{"title":"CAPTION","visibility":"Shown","noSuchMember":"never"}})");
  Converter converter;
  auto layer = LayerWithTemplate(L"Coast", L"ExportCaseMarker");
  ComPtr<IPropertySet> parameters;
  ASSERT_EQ(S_OK, converter.converter->ConvertCIMLayerToLayerTemplate(layer.get(), nullptr, parameters.GetAddressOf()));
  EXPECT_EQ(TextValue(parameters.get(), L"caption"), L"Coast");
  Variant shown;
  ASSERT_EQ(S_OK, parameters->GetProperty(BString(L"shown"), &shown));
  // The value keeps its JSON type and is not turned into text.
  EXPECT_EQ(shown.vt, VT_BOOL);
  EXPECT_EQ(shown.boolVal, VARIANT_FALSE);
  // A parameter without a value is left out, and the call still succeeds.
  EXPECT_FALSE(Has(parameters.get(), L"never"));
}

struct FailureCase {
  // Becomes part of the test's name, so it must be unique and without spaces or punctuation.
  const char* label;
  const char* templateText;  // null: no file written
  const wchar_t* templateId;  // null: the layer has no template
};

class LayerTemplateExportFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LayerTemplateExportFailure, FailsWithoutResult) {
  // Held by pointer because some rows write no file; where there is one, it is removed when the
  // test ends, even after a failed check.
  std::unique_ptr<TemplateFile> file;
  if (GetParam().templateText) file = std::make_unique<TemplateFile>("ExportBroken", GetParam().templateText);
  Converter converter;
  auto layer = LayerWithTemplate(L"Coast", GetParam().templateId);
  IPropertySet* parameters = reinterpret_cast<IPropertySet*>(&converter);  // anything but null
  EXPECT_EQ(E_FAIL, converter.converter->ConvertCIMLayerToLayerTemplate(layer.get(), nullptr, &parameters));
  EXPECT_EQ(parameters, nullptr);
}

// The rows go from no template at all to a single bad parameter. "Example" works as a plain id,
// but the same name with path parts in front is refused. In the last row "caption" is well formed,
// yet "x" being the number 3 fails the whole call, so no partial result is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayerTemplateExportFailure,
    testing::Values(FailureCase{"NoTemplate", nullptr, nullptr},
                    FailureCase{"MissingFile", nullptr, L"NoSuchTemplateFile"},
                    FailureCase{"NotAPlainName", nullptr, L"../LayerTemplates/Example"},
                    FailureCase{"NoTemplateInfo", R"({"layer":{"title":"caption"}})", L"ExportBroken"},
                    FailureCase{"NoParameters", R"({"layer":{"title":"caption"},"layerTemplateInfo":{}})",
                                L"ExportBroken"},
                    FailureCase{"ParameterNotAnObject",
                                R"({"layer":{"title":"caption"},"layerTemplateInfo":{"parameters":{"caption":{},"x":3}}})",
                                L"ExportBroken"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST(LayerTemplateExport, NullArguments) {
  Converter converter;
  IPropertySet* parameters = reinterpret_cast<IPropertySet*>(&converter);
  EXPECT_EQ(S_OK, converter.converter->ConvertCIMLayerToLayerTemplate(nullptr, nullptr, &parameters));
  EXPECT_EQ(parameters, nullptr) << "a null layer still empties the out-pointer";
  // The null layer is dealt with before the out-pointer is looked at, so two nulls still give
  // S_OK; only with a real layer is a null out-pointer an error.
  EXPECT_EQ(S_OK, converter.converter->ConvertCIMLayerToLayerTemplate(nullptr, nullptr, nullptr));
  auto layer = LayerWithTemplate(L"Coast", L"Example");
  EXPECT_EQ(E_POINTER, converter.converter->ConvertCIMLayerToLayerTemplate(layer.get(), nullptr, nullptr));
}

}  // namespace

namespace {

// A layer the layer writer cannot write (no data to name a kind by) has no template values either.
TEST(LayerTemplateExport, LayerNotWrittenFails) {
  webmaptest::Converter converter;
  // Like the sample round trip, this uses the "Example" template, but without GiveLocalData, so
  // the missing data connection is what makes it fail.
  auto layer = webmaptest::NewFeatureLayer();
  auto layerTemplate = ovra::CreateAs<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  layerTemplate->put_LayerTemplateId(L"Example");
  layer->putref_LayerTemplate(layerTemplate.get());
  ComPtr<IPropertySet> parameters;
  EXPECT_EQ(E_FAIL, converter.converter->ConvertCIMLayerToLayerTemplate(layer.get(), nullptr, parameters.GetAddressOf()));
  EXPECT_FALSE(parameters);
}

}  // namespace
