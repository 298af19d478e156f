// Drawing information in its CIM form and the text symbols of web label classes, read back
// by the web map reader, with the bad input each one refuses.
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/CIMJSONTranslator.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "CIMTestText.h"

namespace {

using mervel_test::CIMText;
using mervel_test::Parse;

TEST(DrawingInfoCIMForms, WebTextSymbols) {
  struct Case {
    const char* json;
    HRESULT hr;
    std::string cim;  // the symbol's CIM JSON
  } cases[] = {
      {R"({"type":"ovraTS","color":[255,0,0,255],"haloColor":[255,255,255,128],"haloSize":1.5,
           "horizontalAlignment":"center","verticalAlignment":"top",
           "font":{"family":"A \"q\" \\ b","size":10,"style":"italic","weight":"bold"}})",
       S_OK,
       R"({"type":"CIMSymbolReference","symbol":{"type":"CIMTextSymbol","fontFamilyName":"A \"q\" \\ b",)"
       R"("fontStyleName":"Bold Italic","height":10.0,"symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":)"
       R"("CIMSolidFill","enable":true,"color":{"type":"CIMRGBColor","values":[255.0,0.0,0.0,100.0]}}]},)"
       R"("haloSymbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":)"
       R"({"type":"CIMRGBColor","values":[255.0,255.0,255.0,50.19607843137255]}}]},"haloSize":1.5,)"
       R"("horizontalAlignment":2,"verticalAlignment":0}})"},
      // Colours past 0..255 are clamped; a halo without a positive size, unknown alignments,
      // a size that is no positive number and a colour of three values are left out.
      {R"({"type":"ovraTS","color":[300,-5,0,1000],"haloColor":[1,2,3,255],"haloSize":0,
           "horizontalAlignment":"middle","font":{"size":-3,"weight":"heavy"}})",
       S_OK,
       R"({"type":"CIMSymbolReference","symbol":{"type":"CIMTextSymbol","fontStyleName":"Regular","symbol":)"
       R"({"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidFill","enable":true,"color":)"
       R"({"type":"CIMRGBColor","values":[255.0,0.0,0.0,100.0]}}]}}})"},
      {R"({"type":"ovraTS","color":[1,2,3],"font":{"size":"9","family":7}})", S_OK,
       R"({"type":"CIMSymbolReference","symbol":{"type":"CIMTextSymbol","fontStyleName":"Regular"}})"},
      {R"({"type":"ovraSMS","color":[1,2,3,255]})", E_INVALIDARG, "<none>"},
      {R"({"color":[1,2,3,255]})", E_INVALIDARG, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ComPtr<ICIMSymbolReference> symbol;
    EXPECT_EQ(Kesh::JSONDeserializerRendix::ReadWebTextSymbol(Parse(c.json).get(), symbol.GetAddressOf()), c.hr);
    EXPECT_EQ(CIMText(symbol.get()), c.cim);
  }
  EXPECT_EQ(Kesh::JSONDeserializerRendix::ReadWebTextSymbol(nullptr, nullptr), E_POINTER);
}

TEST(DrawingInfoCIMForms, LabelClassesTakeTheirSymbolAndTheirCIMForm) {
  Kesh::JSONDeserializerRendix reader;
  ComPtr<IJSONArray> labeling;
  QzCreateInstance(CLSID_JSONArray, nullptr, CLSCTX_ALL, IID_IJSONArray, labeling.OutVoid());
  ASSERT_TRUE(labeling);
  ASSERT_EQ(labeling->FromJSONString(BString(LR"([
      {"type": "CIMLabelClass", "name": "Own", "priority": 4},
      {"type": "CIMLabelClass", "name": 5},
      {"type": "CIMSimpleRenderer"},
      {"labelExpression": "[name]", "name": "Web", "symbol": {"type": "ovraTS", "font": {"family": "F", "size": 8}}},
      {"labelExpression": "[name]", "name": "Bad symbol", "symbol": {"type": "CIMTextSymbol", "height": "x"}}])")),
            S_OK);
  ComPtr<IArrayOfCIMLabelClass> classes;
  ASSERT_EQ(reader.CreateCIMLabelClasses(labeling.get(), 1, classes.GetAddressOf()), S_OK);
  LONG count = 0;
  ASSERT_EQ(classes->get_Count(&count), S_OK);
  // Entries that read to no label class are left out; a symbol that does not read sets none.
  ASSERT_EQ(count, 3);
  const char* expected[] = {"Own", "Web", "Bad symbol"};
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMLabelClass> labelClass;
    ASSERT_EQ(classes->get_Item(i, labelClass.GetAddressOf()), S_OK);
    BString name;
    labelClass->get_Name(name.Out());
    EXPECT_EQ(name.ToUtf8(), expected[i]);
    ComPtr<ICIMSymbolReference> symbol;
    labelClass->get_TextSymbol(symbol.GetAddressOf());
    EXPECT_EQ(symbol != nullptr, i == 1) << i;
  }
}

TEST(DrawingInfoCIMForms, RenderersInTheirCIMForm) {
  Kesh::JSONDeserializerRendix reader;
  struct Case {
    const char* json;
    bool read;
  } cases[] = {
      {R"({"type":"CIMSimpleRenderer","label":"All","symbol":{"type":"CIMSymbolReference","symbol":
           {"type":"CIMPointSymbol","symbolLayers":[]}}})", true},
      {R"({"type":"CIMLabelClass","name":"no renderer"})", false},
      {R"({"type":"CIMNoSuchRenderer"})", false},
      {R"({"type":"CIMSimpleRenderer","label":7})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ComPtr<ICIMRenderer> renderer;
    const HRESULT hr = reader.CreateCIMRendererEx(Parse(c.json).get(), 1, renderer.GetAddressOf());
    EXPECT_EQ(SUCCEEDED(hr), c.read);
    EXPECT_EQ(renderer != nullptr, c.read);
  }
}

}  // namespace

namespace {

// CIM JSON read through a translator prepared for its version: the platform's version or
// an earlier one reads as the platform's form, unchanged; a later version is refused.
TEST(DrawingInfoCIMForms, ATranslatorPreparedForTheSourceVersionReadsItsForm) {
  const wchar_t* renderer =
      LR"({"type":"CIMSimpleRenderer","symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol",)"
      LR"("symbolLayers":[{"type":"CIMSolidFill","enable":false,"color":{"type":"CIMRGBColor","values":[255,0,0,100]}}]}}})";
  auto read = [&](const wchar_t* version, long build, std::string* cim) {
    Kesh::JSONDeserializerRendix reader;
    if (version) {
      ComPtr<ICIMJSONTranslator> translator;
      ComPtr<IPropertySet> options;
      QzCreateInstance(CLSID_CIMJSONTranslator, nullptr, CLSCTX_ALL, IID_ICIMJSONTranslator, translator.OutVoid());
      QzCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_ALL, IID_IPropertySet, options.OutVoid());
      EXPECT_TRUE(translator && options);
      EXPECT_EQ(S_OK, translator->PrepareSource(BString(version), build));
      options->SetProperty(BString(L"Translator"), Variant(static_cast<IUnknown*>(translator.get())));
      reader.SetConversionOptions(options);
    }
    ComPtr<IJSONObject> json = mervel_test::Parse(ole::ToUtf8(renderer).c_str());
    BString before;
    json->ToJSONString(before.Out());
    ComPtr<ICIMRenderer> out;
    const HRESULT hr = reader.CreateCIMRendererEx(json, 4, out.GetAddressOf());
    BString after;
    json->ToJSONString(after.Out());
    EXPECT_EQ(before.str(), after.str());  // the caller's JSON stays as it was
    *cim = out ? CIMText(out.get()) : std::string();
    return hr;
  };
  std::string plain, older, own, later;
  EXPECT_EQ(S_OK, read(nullptr, 0, &plain));
  EXPECT_EQ(S_OK, read(L"2.6.0", 26000, &older));
  EXPECT_EQ(S_OK, read(L"3.1.0", 31000, &own));
  EXPECT_NE(std::string::npos, plain.find(R"("type":"CIMSolidFill","enable":false)")) << plain;
  EXPECT_EQ(plain, older);
  EXPECT_EQ(plain, own);
  EXPECT_EQ(E_INVALIDARG, read(L"4.0.0", 40000, &later));
  EXPECT_TRUE(later.empty());

  ComPtr<ICIMJSONTranslator> translator;
  QzCreateInstance(CLSID_CIMJSONTranslator, nullptr, CLSCTX_ALL, IID_ICIMJSONTranslator, translator.OutVoid());
  ASSERT_TRUE(translator);
  EXPECT_EQ(E_INVALIDARG, translator->PrepareSource(BString(L""), 26000));
  EXPECT_EQ(E_INVALIDARG, translator->PrepareSource(BString(L"2.6.0"), 0));
}

}  // namespace
