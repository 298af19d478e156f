/*
 * Checks how a layer's type name is derived from its type text and its interfaces. Fake layers
 * with a chosen text are passed to GetLayerTypeName, which fills a string owned by the caller. One
 * text is replaced by a display name and others pass through unchanged, but a layer that offers
 * the raster interface is named as a raster whatever its text says.
 */
#include <Qzbase/QzObject.h>
#include <gtest/gtest.h>

#include "FakeEngineLayer.h"
#include "json/JSONSerializerRendix.h"

namespace {

// An engine layer that only tells its type text.
ComPtr<IMELayer> TypedLayer(const wchar_t* type) {
  return QzMakeObject<drawing_test::FakeEngineLayer, IMELayer>(nullptr, type);
}

// Offers the raster interface on top of a plain fake layer, to which it forwards the calls that do
// not matter here.
class TypedRasterLayer final : public QzObject<IMELayer, IMERasterLayer> {
 public:
  HRESULT get_Name(BSTR* name) override { return BString(L"raster").CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return inner_->get_Valid(valid); }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    return inner_->get_LayerDefinition(definition);
  }
  // Deliberately the text that would otherwise give "Network Analysis Layer", so the test shows
  // that the raster check comes first.
  HRESULT get_TypeText(BSTR* text) override { return BString(L"NALayer").CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override { return inner_->get_Capabilities(flags); }
  HRESULT get_Extent(IEnvelope** extent) override { return inner_->get_Extent(extent); }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override { return inner_->get_FeatureClass(featureClass); }
  HRESULT get_GeometryType(LONG* type) override { return inner_->get_GeometryType(type); }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return inner_->get_TimeDimension(time); }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override {
    return inner_->get_DataConnection(connection);
  }
  HRESULT get_ConnectionError(BSTR* text) override { return inner_->get_ConnectionError(text); }
  HRESULT get_RasterName(BSTR* name) override { return BString(L"relief.tif").CopyTo(name); }

 private:
  ComPtr<IMELayer> inner_ = TypedLayer(L"");
};

TEST(LayerTypeName, RasterAndNetworkAnalysisLayers) {
  // The match ignores case but covers the whole text: "nalayer" is replaced, "NALayerGroup" is
  // not.
  struct Case {
    const wchar_t* type;
    const wchar_t* name;
  } cases[] = {{L"Feature Layer", L"Feature Layer"},    {L"NALayer", L"Network Analysis Layer"},
               {L"nalayer", L"Network Analysis Layer"}, {L"NALAYER", L"Network Analysis Layer"},
               {L"NALayerGroup", L"NALayerGroup"},      {L"", L""}};
  for (const Case& c : cases) {
    // Filled beforehand so that the empty type text has to overwrite it; an untouched string would
    // fail that case.
    BString name(L"previous");
    ovra::JSONSerializerRendix::GetLayerTypeName(TypedLayer(c.type), name);
    EXPECT_EQ(std::wstring(c.name), name.str()) << c.type;
  }
  BString name;
  ovra::JSONSerializerRendix::GetLayerTypeName(QzMakeObject<TypedRasterLayer, IMELayer>(), name);
  EXPECT_EQ(L"Raster Layer", name.str());
}

}  // namespace
