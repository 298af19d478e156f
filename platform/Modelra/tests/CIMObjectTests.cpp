#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

ComPtr<IUnknown> Read(const std::wstring& json) {
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (FAILED(serializer->FromJSON(json.c_str(), &object))) {
    ComPtr<IErrorInfo> info;
    GetErrorInfo(0, &info);
    BString text;
    if (info) info->GetDescription(&text);
    ADD_FAILURE() << ole::ToUtf8(text.str());
  }
  return object;
}

std::wstring Write(IUnknown* object) {
  BString json;
  Make<ICIMSerializer>(CLSID_CIMSerializer)->ToJSON(object, &json);
  return json.str();
}

bool Equal(IUnknown* a, IUnknown* b) {
  VARIANT_BOOL equal = VARIANT_FALSE;
  ComPtr<IClone>(ComPtr<IUnknown>(a).As<IClone>())->IsEqual(ComPtr<IUnknown>(b).As<IClone>(), &equal);
  return equal == VARIANT_TRUE;
}

TEST(CIMObject, CreatesByClassIdAndAnswersItsViews) {
  auto layer = Make<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer.As<ICIMLayerDefinition>());
  EXPECT_TRUE(layer.As<IClone>());
  EXPECT_FALSE(layer.As<ICIMColor>());
  // One identity: every view answers the same IUnknown.
  EXPECT_EQ(layer.As<IUnknown>().get(), layer.As<ICIMLayerDefinition>().As<IUnknown>().get());
  BString type;
  layer.As<ICIMObject>()->get_TypeName(&type);
  EXPECT_EQ(L"CIMFeatureLayer", type.str());
}

TEST(CIMObject, PropertiesKeepTheirValuesAndUnsetOnesLeaveTheCallersPreset) {
  auto marker = Make<ICIMglTFMarker3D>(CLSID_CIMGLTFMarker3D);
  double width = 1;
  EXPECT_EQ(S_FALSE, marker->get_Width(&width));
  EXPECT_EQ(1, width);
  EXPECT_EQ(S_OK, marker->put_Width(2.5));
  EXPECT_EQ(S_OK, marker->get_Width(&width));
  EXPECT_EQ(2.5, width);
  // The same member seen through another view of the object.
  auto asMarker = marker.As<ICIMMarker>();
  EXPECT_EQ(S_OK, asMarker->put_Size(7));
  double size = 0;
  marker.As<ICIMMarker>()->get_Size(&size);
  EXPECT_EQ(7, size);

  ComPtr<ICIMColor> color;
  EXPECT_EQ(S_FALSE, marker->get_TintColor(&color));
  EXPECT_FALSE(color);
  EXPECT_EQ(E_INVALIDARG, marker->put_Width(std::nan("")));

  // An object of another kind, and an object that would hold itself, are refused.
  auto stroke = Make<ICIMSolidStroke>(CLSID_CIMSolidStroke);
  EXPECT_EQ(E_NOINTERFACE, stroke->putref_Color(reinterpret_cast<ICIMColor*>(marker.get())));
  auto line = Make<ICIMMultiLayerSymbol>(CLSID_CIMLineSymbol);
  auto layers = Make<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  auto hatch = Make<ICIMHatchFill>(CLSID_CIMHatchFill);
  ASSERT_EQ(S_OK, line->putref_SymbolLayers(layers));
  ASSERT_EQ(S_OK, layers->Add(hatch.As<ICIMSymbolLayer>()));
  EXPECT_EQ(E_INVALIDARG, hatch->putref_LineSymbol(line.As<ICIMLineSymbol>()));
  EXPECT_EQ(E_POINTER, layers->Add(nullptr));
  EXPECT_EQ(E_INVALIDARG, layers->Insert(5, stroke.As<ICIMSymbolLayer>()));
  ASSERT_EQ(S_OK, layers->Insert(0, stroke.As<ICIMSymbolLayer>()));
  LONG count = 0;
  layers->get_Count(&count);
  EXPECT_EQ(2, count);
  ComPtr<ICIMSymbolLayer> first;
  layers->get_Item(0, &first);
  EXPECT_TRUE(first.As<ICIMStroke>());
}

TEST(CIMObject, DeepCopiesAreEqualAndIndependent) {
  auto renderer = Read(LR"({"type":"CIMSimpleRenderer","label":"All","symbol":{"type":"CIMSymbolReference",
    "symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMCharacterMarker","characterIndex":33,"size":8}]}}})");
  ASSERT_TRUE(renderer);
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, renderer.As<IClone>()->Clone(&copy));
  EXPECT_TRUE(Equal(renderer, copy));
  VARIANT_BOOL identical = VARIANT_TRUE;
  renderer.As<IClone>()->IsIdentical(copy, &identical);
  EXPECT_EQ(VARIANT_FALSE, identical);

  // Change a marker deep inside the copy: the source keeps its value.
  ComPtr<ICIMSymbolReference> ref;
  copy.As<ICIMSimpleRenderer>()->get_Symbol(&ref);
  ComPtr<ICIMSymbol> sym;
  ref->get_Symbol(&sym);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  sym.As<ICIMMultiLayerSymbol>()->get_SymbolLayers(&layers);
  ComPtr<ICIMSymbolLayer> layer;
  layers->get_Item(0, &layer);
  layer.As<ICIMMarker>()->put_Size(20);
  EXPECT_FALSE(Equal(renderer, copy));
  EXPECT_EQ(std::wstring::npos, Write(renderer).find(L"\"size\":20"));
}

// One of each renderer kind, symbols with stroke, fill and marker layers and label
// classes of both engines: CIM JSON out, back in, equal.
TEST(CIMObject, RoundTripsEveryRendererSymbolAndLabelKind) {
  const wchar_t* texts[] = {
      LR"({"type":"CIMUniqueValueRenderer","fields":["continent"],"useDefaultSymbol":true,"groups":[{"type":"CIMUniqueValueGroup","classes":[{"type":"CIMUniqueValueClass","label":"Asia","values":[{"type":"CIMUniqueValue","fieldValues":["Asia"]}],"symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPolygonSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":0.5,"color":{"type":"CIMRGBColor","values":[1,2,3,100]}},{"type":"CIMSolidFill","color":{"type":"CIMHSVColor","values":[10,20,30,50]}}]}}}]}],"visualVariables":[{"type":"CIMSizeVisualVariable","field":"pop","stopSizes":[1,2],"stopValues":[10,20]},{"type":"CIMRotationVisualVariable","rotationTypeZ":1,"visualVariableInfoZ":{"type":"CIMVisualVariableInfo","valueExpressionInfo":{"type":"CIMExpressionInfo","expression":"$feature.a"}}}]})",
      LR"({"type":"CIMClassBreaksRenderer","field":"pop","classBreakType":0,"showInAscendingOrder":true,"minimumBreak":0,"breaks":[{"type":"CIMClassBreak","upperBound":10.5,"label":"low","symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMLineSymbol","symbolLayers":[{"type":"CIMSolidStroke","width":1,"capStyle":2,"joinStyle":1}]}}}],"normalizationType":1,"colorRamp":{"type":"CIMMultipartColorRamp","colorRamps":[{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},"toColor":{"type":"CIMRGBColor","values":[255,255,255,100]}}],"weights":[1]}})",
      LR"({"type":"CIMProportionalRenderer","field":"pop","minDataValue":1,"maxDataValue":9,"symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMVectorMarker","size":4,"frame":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},"markerGraphics":[{"type":"CIMMarkerGraphic","geometry":{"x":0,"y":0}}]},{"type":"CIMPictureMarker","uRL":"data:image/png;base64,AA==","tintColor":{"type":"CIMGrayColor","values":[50,100]}}]}}})",
      LR"({"type":"CIMHeatMapRenderer","radius":12,"weightField":"w","colorScheme":{"type":"CIMFixedColorRamp","colors":[{"type":"CIMCMYKColor","values":[1,2,3,4,100]}]}})",
      LR"({"type":"CIMDotDensityRenderer","dotValue":100,"colorFields":[{"type":"CIMColorField","fieldName":"a","color":{"type":"CIMRGBColor","values":[9,9,9,100]}}]})",
      LR"({"type":"CIMChartRenderer","chartSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMPieChartMarker","size":10,"clockwise":true}]}}})",
      LR"({"type":"CIMDictionaryRenderer","dictionaryName":"mil2525","fieldMap":[{"type":"CIMStringMap","key":"sidc","value":"code"}],"configuration":[{"type":"CIMStringMap","key":"model","value":"ORDERED ANCHOR POINTS"}]})",
      LR"({"type":"CIMSimpleRenderer","symbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMMeshSymbol","symbolLayers":[{"type":"CIMMaterialSymbolLayer","colorMixMode":1},{"type":"CIMGLTFMarker3D","primitiveName":2,"tilt":5},{"type":"CIMObjectMarker3D","modelURI":"x.glb"}]}}})",
      LR"({"type":"CIMLabelClass","name":"c","expression":"[name]","expressionEngine":0,"visibility":true,"textSymbol":{"type":"CIMSymbolReference","symbol":{"type":"CIMTextSymbol","height":9,"callout":{"type":"CIMBackgroundCallout","backgroundSymbol":{"type":"CIMPolygonSymbol","symbolLayers":[]}}}},"standardLabelPlacementProperties":{"type":"CIMStandardLabelPlacementProperties","featureType":1,"linePosition":{"type":"CIMStandardLineLabelPosition","above":true,"parallel":true},"linePriorities":{"type":"CIMStandardLineLabelPriorities","aboveStart":1},"placementAngles":[0,90]},"corvaneLabelPlacementProperties":{"type":"CIMCorvaneLabelPlacementProperties","featureType":1,"linePlacementMethod":5,"alongLinePosition":{"type":"CIMCorvaneAlongLinePosition","position":2},"stackingProperties":{"type":"CIMCorvaneStackingProperties","stackingSeparators":[{"type":"CIMCorvaneStackingSeparator","separator":" ","splitAfter":true}]},"rotationProperties":{"type":"CIMCorvaneRotationProperties","rotationField":"angle"}}})",
  };
  for (const wchar_t* text : texts) {
    ComPtr<IUnknown> object = Read(text);
    ASSERT_TRUE(object) << ole::ToUtf8(text);
    std::wstring written = Write(object);
    ComPtr<IUnknown> back = Read(written);
    ASSERT_TRUE(back) << ole::ToUtf8(written);
    EXPECT_TRUE(Equal(object, back)) << ole::ToUtf8(written);
    EXPECT_EQ(written, Write(back));
  }
}

TEST(CIMObject, TheSampleDocumentRoundTripsWithGroupLayers) {
  std::filesystem::path sample = std::filesystem::path(std::getenv("OVRA_SAMPLES")) / "countries.msd";
  std::ifstream in(sample);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ComPtr<IUnknown> document = Read(ole::FromUtf8(text));
  ASSERT_TRUE(document);
  ComPtr<IArrayOfCIMDefinition> layers;
  document.As<ICIMMapDocument>()->get_LayerDefinitions(&layers);
  auto group = Make<ICIMGroupLayerDefinition>(CLSID_CIMGroupLayer);
  group.As<ICIMDefinition>()->put_Name(L"Places");
  ASSERT_EQ(S_OK, layers->Add(group.As<ICIMDefinition>()));
  ComPtr<IUnknown> back = Read(Write(document));
  ASSERT_TRUE(back);
  EXPECT_TRUE(Equal(document, back));
}

// Every class of the tables can be made, and an empty one round-trips.
TEST(CIMObject, EveryRegisteredClassIsMadeAndReadBack) {
  int classes = 0;
  for (auto& [clsid, name] : QzRegisteredClasses()) {
    auto object = Make<ICIMObject>(clsid);
    if (!object) continue;
    ++classes;
    BString json;
    ASSERT_EQ(S_OK, object->ToJSON(&json)) << ole::ToUtf8(name);
    auto again = Make<ICIMObject>(clsid);
    EXPECT_EQ(S_OK, again->FromJSON(json)) << ole::ToUtf8(json.str());
  }
  EXPECT_GT(classes, 90);
}

}  // namespace
