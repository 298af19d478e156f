// A stand-in for the map engine's layer (a feature class or none, a layer definition),
// the sample GeoPackage's tables and a reader of text properties, for the renderer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"
#include "frame/TypedCreators.h"

namespace drawing_test {

// A layer stand-in: a feature class, or none, and its type text.
class FakeEngineLayer : public QzObject<IMELayer> {
 public:
  // A null feature class makes the layer one without data: get_FeatureClass then answers S_FALSE
  // and get_GeometryType gives 0.
  explicit FakeEngineLayer(ComPtr<IFeatureClass> featureClass, const wchar_t* typeText = L"Feature Layer")
      : featureClass_(std::move(featureClass)), typeText_(typeText) {}
  HRESULT get_Name(BSTR* name) override { return BString(L"fake").CopyTo(name); }
  // The comma operator writes the out parameter first and then returns the status; the other
  // one-line getters of this form work the same way.
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return *valid = VARIANT_TRUE, S_OK; }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override { return definition_.CopyTo(definition); }
  HRESULT get_TypeText(BSTR* text) override { return typeText_.CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override { return *flags = 1, S_OK; }
  HRESULT get_Extent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    // The copy is made in both cases, so the caller's pointer is null, not left unset, when
    // S_FALSE is returned.
    featureClass_.CopyTo(featureClass);
    return featureClass_ ? S_OK : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override {
    *type = 0;
    // Without a feature class the type stays 0 and the call still succeeds; with one, its shape
    // type and its status are passed on.
    return featureClass_ ? featureClass_->get_ShapeType(type) : S_OK;
  }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override { return *connection = nullptr, S_FALSE; }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }
  // Public, so that a test can set the definition which get_LayerDefinition hands out; it is null
  // until then.
  ComPtr<ICIMLayerDefinition> definition_;

 private:
  ComPtr<IFeatureClass> featureClass_;
  BString typeText_;
};

inline ComPtr<IWorkspace> SampleWorkspace() {
  ComPtr<IWorkspaceFactory> factory = ovra::CreateAs<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  EXPECT_TRUE(factory);
  // EXPECT lets the test run on after a failure, so the null check is what prevents a call through
  // a missing factory. The caller then gets a null workspace.
  if (factory) {
    EXPECT_EQ(S_OK, factory->OpenFromFile(BString((ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()), &workspace));
  }
  return workspace;
}

inline ComPtr<ITable> SampleTable(const wchar_t* name) {
  ComPtr<IWorkspace> workspace = SampleWorkspace();
  ComPtr<ITable> table;
  if (workspace) {
    EXPECT_EQ(S_OK, workspace->OpenTable(BString(name), &table));
  }
  return table;
}

// Reads a text property through a pointer to its getter, a member function that takes a BSTR*. A
// null object gives an empty text, and the getter's status is ignored, so a failed read is not
// told apart from an empty one.
template <class I, class G>
std::wstring TextOf(I* object, G get) {
  BString text;
  if (object) (object->*get)(text.Out());
  return text.str();
}

}  // namespace drawing_test
