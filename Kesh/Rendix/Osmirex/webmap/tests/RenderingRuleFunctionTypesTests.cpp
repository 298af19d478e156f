// Rendering rules whose function has a registered raster function type: the type reads the
// rule and its XML becomes the definition. The platform ships no such type, so this program
// registers its own (a property set written as XML); every other rule keeps plain arguments.
#include <gtest/gtest.h>

#include <string>

#include <Qzbase/PropertySet.h>
#include <Qzbase/RasterFunctionTypes.h>
#include <Qzbase/Variant.h>

#include "ImageServiceTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "webmap/ImageServiceLayerReader.h"

namespace {

using namespace webmaptest;

// Both accessors reach the value by asking the holder for its IPropertySet and using the XML
// field's own name as the property key, so one helper serves every kind. Each lambda keeps its own
// std::wstring copy of the name and therefore does not depend on the caller's pointer staying
// valid.
QzXmlField Field(const wchar_t* name, QzXmlKind kind) {
  QzXmlField field;
  field.name = name;
  field.kind = kind;
  field.get = [name = std::wstring(name)](IUnknown* holder, VARIANT* value) {
    ComPtr<IPropertySet> set = ComPtr<IUnknown>(holder).As<IPropertySet>();
    if (!set) return E_NOINTERFACE;
    HRESULT hr = set->GetProperty(BString(name.c_str()), value);
    // Only E_FAIL is turned into success. Any other failure code still reaches the caller.
    return hr == E_FAIL ? S_OK : hr;  // an unset property is written as absent
  };
  field.put = [name = std::wstring(name)](IUnknown* holder, VARIANT* value) {
    ComPtr<IPropertySet> set = ComPtr<IUnknown>(holder).As<IPropertySet>();
    return set ? set->SetProperty(BString(name.c_str()), *value) : E_NOINTERFACE;
  };
  return field;
}

// Gives both test types the same interface, class and fields, so that name and base are all that
// tell them apart.
QzXmlType PropertySetType(const wchar_t* name, const wchar_t* base) {
  QzXmlType type;
  type.name = name;
  type.base = base;
  type.iid = IID_IPropertySet;
  type.clsid = CLSID_PropertySet;
  // These four names are the whole vocabulary of the type. Name takes the rule's function name,
  // the others take arguments; "Extra" in the first case below has no field here.
  type.fields = {Field(L"Name", QzXmlKind::String), Field(L"ClippingType", QzXmlKind::Int),
                 Field(L"Invert", QzXmlKind::Bool), Field(L"Scale", QzXmlKind::Double)};
  return type;
}

// A raster function kind, and a type of the same shape that is none.
const QzXmlTypeRegistrar kClip(PropertySetType(L"TestClipFunction", kQzRasterFunctionBase));
// The empty base is what keeps this type from being found as a raster function, although its name
// follows the same pattern as TestClipFunction.
const QzXmlTypeRegistrar kOther(PropertySetType(L"TestOtherFunction", L""));

ComPtr<ICIMRenderingRule> Read(const wchar_t* text) {
  LayerJSON json(text);
  ComPtr<ICIMRenderingRule> rule;
  // A non-fatal check, because ASSERT_EQ cannot be used in a function that returns a value.
  // Callers test the returned pointer themselves.
  EXPECT_EQ(ovra::ReadRenderingRule(json.json, &rule), S_OK);
  return rule;
}

TEST(RenderingRuleFunctionTypes, OnlyRegisteredRasterFunctionTypesReadTheRule) {
  struct Case {
    const char* name;
    const wchar_t* rule;
    bool defined;  // else the plain arguments
  } cases[] = {
      {"registered raster function", LR"({"rasterFunction": "TestClip", "rasterFunctionArguments":
          {"ClippingType": 2, "Invert": true, "Scale": 0.5, "Extra": "kept out"}})", true},
      {"no type of that name", LR"({"rasterFunction": "Stretch", "rasterFunctionArguments": {"ClippingType": 2}})",
       false},
      {"a type that is no raster function",
       LR"({"rasterFunction": "TestOther", "rasterFunctionArguments": {"ClippingType": 2}})", false},
      {"an argument of the wrong kind",
       LR"({"rasterFunction": "TestClip", "rasterFunctionArguments": {"ClippingType": "2"}})", false},
      {"a nested argument", LR"({"rasterFunction": "TestClip", "rasterFunctionArguments":
          {"ClippingType": {"rasterFunction": "TestClip"}}})", false},
      {"an integer past 32 bits",
       LR"({"rasterFunction": "TestClip", "rasterFunctionArguments": {"ClippingType": 4294967296}})", false},
  };
  // Read expects S_OK for every case, so a rule that does not fit its type must fall back to plain
  // arguments instead of failing. The last case uses 4294967296, which is 2^32 and one more than
  // 32 bits can hold.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<ICIMRenderingRule> rule = Read(c.rule);
    ASSERT_TRUE(rule);
    const auto definition = TextOf(rule.get(), &ICIMRenderingRule::get_Definition);
    const auto arguments = TextOf(rule.get(), &ICIMRenderingRule::get_Arguments);
    if (c.defined) {
      ASSERT_TRUE(definition);
      // The parts are searched one by one, so the test fixes neither the order of the elements nor
      // what else the XML holds.
      for (const char* part : {"<tns:TestClipFunction xmlns:tns=\"http://schemas.ovra.example/mapserver\">",
                               "<tns:Name>TestClip</tns:Name>", "<tns:ClippingType>2</tns:ClippingType>",
                               "<tns:Invert>true</tns:Invert>", "<tns:Scale>0.5</tns:Scale>"})
        EXPECT_NE(definition->find(part), std::string::npos) << part << " in " << *definition;
      // An argument without a field is dropped entirely: it is not in the XML, and the plain
      // arguments are empty.
      EXPECT_EQ(definition->find("Extra"), std::string::npos) << *definition;
      EXPECT_EQ(arguments, std::nullopt);
    } else {
      EXPECT_EQ(definition, std::nullopt);
      // Checks only that arguments are present, not their text.
      EXPECT_TRUE(arguments);
    }
  }
}

TEST(RenderingRuleFunctionTypes, LookupAnswersTheOvraNamespaceOnly) {
  // The lookup takes the full type name with its "Function" ending, whereas the rules above say
  // just "TestClip".
  EXPECT_TRUE(QzFindRasterFunctionType(kQzXmlNsOvra, L"TestClipFunction"));
  EXPECT_FALSE(QzFindRasterFunctionType(L"urn:other", L"TestClipFunction"));
  EXPECT_FALSE(QzFindRasterFunctionType(kQzXmlNsOvra, L"TestOtherFunction"));
  EXPECT_FALSE(QzFindRasterFunctionType(kQzXmlNsOvra, L""));
}

}  // namespace
