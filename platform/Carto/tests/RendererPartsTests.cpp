// The classic renderers' parts: the can-render test and the classification,
// normalization and excluded-features parts of the class breaks renderer.
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/NumberFormat.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"

namespace {

// Unlike a checked creation, a failure here is silent and gives a null pointer, so callers test
// the result where it matters.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// Opens the countries layer of the sample GeoPackage. A missing factory, a file that does not open
// or an absent layer all end in a null pointer, which the test asserts against before using it.
ComPtr<IFeatureClass> Countries() {
  ComPtr<IWorkspaceFactory> factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ComPtr<IFeatureClass> countries;
  if (factory && SUCCEEDED(factory->OpenFromFile(BString((ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()), &workspace)))
    workspace->OpenFeatureClass(BString(L"countries"), &countries);
  return countries;
}

// Folds an error and a plain no into false, so a false result does not tell which of the two
// happened. The flag starts as VARIANT_TRUE, so false comes only from a failed call or from the
// renderer writing it. A renderer without IFeatureRenderer is also recorded as a test failure.
bool CanRender(IUnknown* renderer, IFeatureClass* featureClass) {
  ComPtr<IFeatureRenderer> feature = ComPtr<IUnknown>(renderer).As<IFeatureRenderer>();
  VARIANT_BOOL can = VARIANT_TRUE;
  EXPECT_TRUE(feature);
  if (!feature || FAILED(feature->CanRender(featureClass, &can))) return false;
  return can != VARIANT_FALSE;
}

// Every renderer draws a feature class with a shape; the unique value and class breaks
// renderers only when the class has their fields.
TEST(RendererParts, CanRender) {
  ComPtr<IFeatureClass> countries = Countries();
  ASSERT_TRUE(countries);
  ComPtr<ISimpleRenderer> simple = Make<ISimpleRenderer>(carto::CLSID_SimpleRenderer);
  EXPECT_TRUE(CanRender(simple.get(), countries.get()));
  EXPECT_FALSE(CanRender(simple.get(), nullptr));

  ComPtr<IUniqueValueRenderer> unique = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  // The field list is one comma-separated string. An empty list asks for no field and so renders,
  // a blank after the comma is tolerated, and a single unknown name makes the whole list fail even
  // though continent exists.
  struct Case {
    const wchar_t* fields;
    bool can;
  } uniqueCases[] = {{L"", true}, {L"continent", true}, {L"continent, name", true}, {L"continent,nosuch", false}};
  for (const Case& c : uniqueCases) {
    unique->put_Fields(BString(c.fields));
    EXPECT_EQ(c.can, CanRender(unique.get(), countries.get())) << c.fields;
  }

  ComPtr<IClassBreaksRenderer> breaks = Make<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  breaks->put_Field(BString(L"pop_est"));
  EXPECT_TRUE(CanRender(breaks.get(), countries.get()));
  // The main field stays valid, so the change to false comes from the normalization field alone.
  // It is set through another interface of the same renderer.
  breaks.As<IDataNormalization>()->put_NormalizationField(BString(L"nosuch"));
  EXPECT_FALSE(CanRender(breaks.get(), countries.get()));
  EXPECT_EQ(E_POINTER, breaks.As<IFeatureRenderer>()->CanRender(countries.get(), nullptr));
}

// The parts of a class breaks renderer hold the same values as its own interface.
TEST(RendererParts, ClassBreaksPartsShareTheirValues) {
  ComPtr<IClassBreaksRenderer> breaks = Make<IClassBreaksRenderer>(carto::CLSID_ClassBreaksRenderer);
  // These are further interfaces of the one renderer, not separate objects, so a value set on a
  // part must be visible through IClassBreaksRenderer.
  ComPtr<IDataNormalization> normalization = breaks.As<IDataNormalization>();
  ComPtr<IClassificationProperties> classification = breaks.As<IClassificationProperties>();
  ComPtr<IExcludedFeatures> excluded = breaks.As<IExcludedFeatures>();
  ASSERT_TRUE(normalization && classification && excluded);
  normalization->put_NormalizationType(2);
  LONG type = -1;
  breaks->get_NormalizationType(&type);
  EXPECT_EQ(2, type);
  ComPtr<INumberFormat> format = Make<INumberFormat>(carto::CLSID_NumericFormat);
  ASSERT_TRUE(format);
  classification->put_NumberFormat(format.As<IUnknown>().get());
  ComPtr<IUnknown> held;
  breaks->get_NumberFormat(&held);
  // Both sides are IUnknown pointers because COM guarantees one fixed address per object for that
  // interface only; pointers to other interfaces of the same object may differ.
  EXPECT_EQ(format.As<IUnknown>().get(), held.get());
  excluded->put_ExcludedValues(BString(L"pop_est < 0"));
  BString clause;
  breaks->get_ExcludedValues(&clause);
  EXPECT_EQ(L"pop_est < 0", clause.str());
  // The visual-variable targets are answered by every renderer.
  for (REFCLSID clsid : {carto::CLSID_SimpleRenderer, carto::CLSID_UniqueValueRenderer, carto::CLSID_ClassBreaksRenderer}) {
    // The renderer is created as a plain IUnknown and then asked for each target, so the check
    // does not depend on its own renderer interface.
    ComPtr<IUnknown> renderer = Make<IUnknown>(clsid);
    EXPECT_TRUE(renderer.As<IRotation3DTarget>() && renderer.As<ITransparencyTarget>() && renderer.As<ISizeRangeTarget>());
  }
}

}  // namespace
