#include <Qzbase/QzObject.h>
#include <gtest/gtest.h>

#include "json/JSONSerializerRendix.h"

namespace {

// An engine layer that only tells its type text.
class TypedLayer : public QzObject<IMELayer> {
 public:
  explicit TypedLayer(const wchar_t* type) : type_(type) {}
  HRESULT get_Name(BSTR* name) override { return BString(L"layer").CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override {
    *valid = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    *definition = nullptr;
    return S_FALSE;
  }
  HRESULT get_TypeText(BSTR* text) override { return type_.CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override {
    *flags = 0;
    return S_OK;
  }
  HRESULT get_Extent(IEnvelope** extent) override {
    *extent = nullptr;
    return S_FALSE;
  }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    *featureClass = nullptr;
    return S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override {
    *type = 0;
    return S_OK;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override {
    *time = nullptr;
    return S_FALSE;
  }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override {
    *connection = nullptr;
    return S_FALSE;
  }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }

 private:
  BString type_;
};

class TypedRasterLayer final : public QzObject<IMELayer, IMERasterLayer> {
 public:
  HRESULT get_Name(BSTR* name) override { return BString(L"raster").CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return inner_->get_Valid(valid); }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    return inner_->get_LayerDefinition(definition);
  }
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
  ComPtr<IMELayer> inner_ = QzMakeObject<TypedLayer, IMELayer>(L"");
};

TEST(LayerTypeName, RasterAndNetworkAnalysisLayers) {
  struct Case {
    const wchar_t* type;
    const wchar_t* name;
  } cases[] = {{L"Feature Layer", L"Feature Layer"},    {L"NALayer", L"Network Analysis Layer"},
               {L"nalayer", L"Network Analysis Layer"}, {L"NALAYER", L"Network Analysis Layer"},
               {L"NALayerGroup", L"NALayerGroup"},      {L"", L""}};
  for (const Case& c : cases) {
    BString name(L"previous");
    ovra::JSONSerializerRendix::GetLayerTypeName(QzMakeObject<TypedLayer, IMELayer>(c.type), name);
    EXPECT_EQ(std::wstring(c.name), name.str()) << c.type;
  }
  BString name;
  ovra::JSONSerializerRendix::GetLayerTypeName(QzMakeObject<TypedRasterLayer, IMELayer>(), name);
  EXPECT_EQ(L"Raster Layer", name.str());
}

}  // namespace
