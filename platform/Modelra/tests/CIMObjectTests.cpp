/*
 * Exercises CIM objects through their COM interfaces: class ids and views, property rules, arrays,
 * deep copies, equality and the CIM JSON they read and write. A round trip runs along one path:
 * Read or Make gives an object, Write turns it into text, Read builds a second object from that
 * text, and Equal compares the two. Read adds a test failure itself when a text is refused, so the
 * tests of refused input call the serializer directly. Error messages travel through the thread's
 * COM error object, which is cleared before a call whose message is checked.
 */
#include <gtest/gtest.h>

#include "ModelraTestSupport.h"
#include "TestSupport.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Qzbase/IJSONObject.h>

namespace {

// Asks for the interface in the same call that creates the object. The result code is dropped, so
// a class that cannot be made, or does not answer I, shows as an empty pointer;
// EveryRegisteredClassIsMadeAndReadBack relies on that to pass over such classes.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

// A refused text is recorded as a non-fatal failure and the function still returns, so a caller
// that goes on to use the object has to stop on an empty pointer first.
ComPtr<IUnknown> Read(const std::wstring& json) {
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  if (FAILED(serializer->FromJSON(json.c_str(), &object))) {
    ComPtr<IErrorInfo> info;
    // GetErrorInfo hands over the thread's error object and clears it, so the description can be
    // fetched once. With no error set it gives none, hence the check before use.
    GetErrorInfo(0, &info);
    BString text;
    if (info) info->GetDescription(&text);
    ADD_FAILURE() << ole::ToUtf8(text.str());
  }
  return object;
}

// The result code is not looked at here; callers judge the text by searching it, comparing it or
// reading it back.
std::wstring Write(IUnknown* object) {
  BString json;
  Make<ICIMSerializer>(CLSID_CIMSerializer)->ToJSON(object, &json);
  return json.str();
}

bool Equal(IUnknown* a, IUnknown* b) {
  // Starts as false, so a comparison that fails without setting it counts as unequal.
  VARIANT_BOOL equal = VARIANT_FALSE;
  ComPtr<IClone>(ComPtr<IUnknown>(a).As<IClone>())->IsEqual(ComPtr<IUnknown>(b).As<IClone>(), &equal);
  return equal == VARIANT_TRUE;
}

// COM lets pointers to different interfaces of one object differ in address and fixes only the one
// to IUnknown, which is why identity is compared through it.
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
  // The preset is 1 and the S_FALSE read must leave it there, so a caller can put its default in
  // the variable before asking.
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
  // A single number must not be NaN. A list of numbers takes NaN as a missing place instead, as
  // MissingGuidesAndNumbersKeepTheirPlaces checks.
  EXPECT_EQ(E_INVALIDARG, marker->put_Width(std::nan("")));

  // An object of another kind, and an object that would hold itself, are refused.
  auto stroke = Make<ICIMSolidStroke>(CLSID_CIMSolidStroke);
  // The cast gets a marker past the compiler as a color. The pointer still leads to a live COM
  // object whose first methods are those of IUnknown, so it can be asked for the color interface
  // and say no.
  EXPECT_EQ(E_NOINTERFACE, stroke->putref_Color(reinterpret_cast<ICIMColor*>(marker.get())));
  auto line = Make<ICIMMultiLayerSymbol>(CLSID_CIMLineSymbol);
  auto layers = Make<IArrayOfCIMSymbolLayer>(CLSID_ArrayOfCIMSymbolLayer);
  auto hatch = Make<ICIMHatchFill>(CLSID_CIMHatchFill);
  // The order matters: the hatch has to sit in the line symbol's layers before the line is offered
  // to it. Only then would the last step close the ring of line, layers, hatch and line again.
  // Objects that count references would never free such a ring, and a walk that writes or compares
  // it would not end.
  ASSERT_EQ(S_OK, line->putref_SymbolLayers(layers));
  ASSERT_EQ(S_OK, layers->Add(hatch.As<ICIMSymbolLayer>()));
  EXPECT_EQ(E_INVALIDARG, hatch->putref_LineSymbol(line.As<ICIMLineSymbol>()));
  EXPECT_EQ(E_POINTER, layers->Add(nullptr));
  // The array holds one layer here, the hatch, so index 5 lies beyond its end; it is refused
  // rather than taken as an append.
  EXPECT_EQ(E_INVALIDARG, layers->Insert(5, stroke.As<ICIMSymbolLayer>()));
  ASSERT_EQ(S_OK, layers->Insert(0, stroke.As<ICIMSymbolLayer>()));
  LONG count = 0;
  layers->get_Count(&count);
  // Two layers, the hatch and the stroke: the refused null and the refused index 5 added nothing.
  EXPECT_EQ(2, count);
  ComPtr<ICIMSymbolLayer> first;
  layers->get_Item(0, &first);
  EXPECT_TRUE(first.As<ICIMStroke>());
}

// A chart axis's guides keep the place of a missing guide as null, and a list of numbers the place of a
// missing number (NaN) as null: both come back from CIM JSON and copy equal. Other arrays refuse null.
TEST(CIMObject, MissingGuidesAndNumbersKeepTheirPlaces) {
  auto axis = Make<ICIMChartAxis>(CLSID_CIMChartAxis);
  auto guides = Make<IArrayOfCIMChartGuide>(CLSID_ArrayOfCIMChartGuide);
  auto guide = Make<ICIMChartGuide>(CLSID_CIMChartGuide);
  ASSERT_TRUE(axis && guides && guide);
  ASSERT_EQ(S_OK, guides->Add(nullptr));
  ASSERT_EQ(S_OK, guide->put_Name(L"g"));
  ASSERT_EQ(S_OK, guides->Add(guide));
  ASSERT_EQ(S_OK, axis->putref_Guides(guides));
  ComPtr<ICIMChartGuide> missing;
  EXPECT_EQ(S_FALSE, guides->get_Item(0, &missing));
  EXPECT_FALSE(missing);
  const std::wstring text = Write(axis);
  // The search is for exact text, so it also pins the form of the output: no spaces, and the type
  // ahead of the name.
  EXPECT_NE(std::wstring::npos, text.find(LR"("guides":[null,{"type":"CIMChartGuide","name":"g"}])")) << ole::ToUtf8(text);
  ComPtr<IUnknown> back = Read(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(Equal(axis, back));
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, axis.As<IClone>()->Clone(&copy));
  EXPECT_TRUE(Equal(axis, copy));

  auto histogram = Make<ICIMChartHistogramSeries>(CLSID_CIMChartHistogramSeries);
  ASSERT_TRUE(histogram);
  SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 0, 3);
  const double numbers[] = {1.0, std::nan(""), 2.5};
  // SafeArrayPutElement copies the value from the address it is given. It takes a non-const
  // pointer, so the const is cast away though nothing is written there.
  for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(values, &i, const_cast<double*>(&numbers[i]));
  EXPECT_EQ(S_OK, histogram->put_DataTransformationParameters(values));
  const double infinite = INFINITY;
  LONG at = 1;
  // The caller's array, accepted once, now holds 1.0, infinity and 2.5. The text written further
  // down must still show null in the middle, so the object has to keep its own copy of the values,
  // and a refused put has to leave the earlier list in place.
  SafeArrayPutElement(values, &at, const_cast<double*>(&infinite));
  EXPECT_EQ(E_INVALIDARG, histogram->put_DataTransformationParameters(values));
  // The test made the array and still owns it after both puts.
  SafeArrayDestroy(values);
  const std::wstring series = Write(histogram);
  EXPECT_NE(std::wstring::npos, series.find(LR"("dataTransformationParameters":[1.0,null,2.5])")) << ole::ToUtf8(series);
  ComPtr<IUnknown> read = Read(series);
  ASSERT_TRUE(read);
  // NaN does not equal itself under ==, so this passes only if the comparison treats two missing
  // places as the same.
  EXPECT_TRUE(Equal(histogram, read));

  // A symbol's layers have no missing places.
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> refused;
  EXPECT_TRUE(FAILED(serializer->FromJSON(LR"({"type":"CIMPointSymbol","symbolLayers":[null]})", &refused)));
}

TEST(CIMObject, DeepCopiesAreEqualAndIndependent) {
  auto renderer = Read(LR"({"type":"CIMSimpleRenderer","label":"All","symbol":{"type":"CIMSymbolReference",
    "symbol":{"type":"CIMPointSymbol","symbolLayers":[{"type":"CIMCharacterMarker","characterIndex":33,"size":8}]}}})");
  ASSERT_TRUE(renderer);
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, renderer.As<IClone>()->Clone(&copy));
  EXPECT_TRUE(Equal(renderer, copy));
  // IsEqual asks whether the contents match, IsIdentical whether both are one object. The variable
  // starts as true, so a call that sets nothing fails the check.
  VARIANT_BOOL identical = VARIANT_TRUE;
  renderer.As<IClone>()->IsIdentical(copy, &identical);
  EXPECT_EQ(VARIANT_FALSE, identical);

  // Change a marker deep inside the copy: the source keeps its value.
  ComPtr<ICIMSymbolReference> ref;
  // The getters on this way down must hand out the objects inside the copy. If they gave copies,
  // put_Size would change nothing in the tree and the two would stay equal.
  copy.As<ICIMSimpleRenderer>()->get_Symbol(&ref);
  ComPtr<ICIMSymbol> sym;
  ref->get_Symbol(&sym);
  ComPtr<IArrayOfCIMSymbolLayer> layers;
  sym.As<ICIMMultiLayerSymbol>()->get_SymbolLayers(&layers);
  ComPtr<ICIMSymbolLayer> layer;
  layers->get_Item(0, &layer);
  // The size goes from 8 to 20 in the copy. If it shared this marker with its source, the source's
  // text would show 20 as well and the two would still compare equal.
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
    // The input is not compared with the output as text, because the writer has its own spellings:
    // uRL comes out as url, and enumeration numbers that have a name come out as that name.
    ComPtr<IUnknown> object = Read(text);
    ASSERT_TRUE(object) << ole::ToUtf8(text);
    std::wstring written = Write(object);
    ComPtr<IUnknown> back = Read(written);
    ASSERT_TRUE(back) << ole::ToUtf8(written);
    EXPECT_TRUE(Equal(object, back)) << ole::ToUtf8(written);
    // The second writing has to give the same text, which shows that repeated saving shifts
    // nothing, such as the order of members or the form of numbers.
    EXPECT_EQ(written, Write(back));
  }
}

TEST(CIMObject, TheSampleDocumentRoundTripsWithGroupLayers) {
  std::filesystem::path sample = ovra::test::SamplesDir() / "countries.msd";
  std::ifstream in(sample);
  // Iterating the stream buffer keeps white space, and the extra parentheses stop the line from
  // being parsed as a function declaration.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ComPtr<IUnknown> document = Read(ole::FromUtf8(text));
  ASSERT_TRUE(document);
  ComPtr<IArrayOfCIMDefinition> layers;
  document.As<ICIMMapDocument>()->get_LayerDefinitions(&layers);
  auto group = Make<ICIMGroupLayerDefinition>(CLSID_CIMGroupLayer);
  group.As<ICIMDefinition>()->put_Name(L"Places");
  // The layer is added to the array the document handed out and not through the document, so the
  // round trip covers it only if that array is the document's own.
  ASSERT_EQ(S_OK, layers->Add(group.As<ICIMDefinition>()));
  ComPtr<IUnknown> back = Read(Write(document));
  ASSERT_TRUE(back);
  EXPECT_TRUE(Equal(document, back));
}

using modelra_test::LastError;

// Binary data reads back byte for byte; malformed base64 is refused with the member's path.
TEST(CIMObject, BinaryReferenceDataIsStrictBase64) {
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  // The data goes into the JSON as it stands, without escaping. The last bad case needs that: its
  // backslash sequence reaches the parser as a JSON escape and becomes a null character inside the
  // string.
  auto json = [](const std::wstring& data) {
    return L"{\"type\":\"CIMBinaryReference\",\"name\":\"a.bin\",\"data\":\"" + data + L"\"}";
  };
  // Four base64 characters of six bits each make 24 bits, the three bytes checked below. The text
  // holds both / and +, the two characters in which the standard alphabet differs from the URL
  // one.
  ComPtr<IUnknown> object = Read(json(L"AP/+"));
  ASSERT_TRUE(object);
  SAFEARRAY* bytes = nullptr;
  // The getter passes the array to the caller, who has to destroy it.
  ASSERT_EQ(S_OK, object.As<ICIMBinaryReference>()->get_Data(&bytes));
  ASSERT_TRUE(bytes);
  ASSERT_EQ(3u, bytes->rgsabound[0].cElements);
  const BYTE* data = static_cast<const BYTE*>(bytes->pvData);
  EXPECT_EQ(0x00, data[0]);
  EXPECT_EQ(0xFF, data[1]);
  EXPECT_EQ(0xFE, data[2]);
  SafeArrayDestroy(bytes);
  EXPECT_NE(std::wstring::npos, Write(object).find(L"\"AP/+\""));

  // In order: a character outside the alphabet, a space inside, a length that is no multiple of
  // four, a character after padding, three padding signs, leftover bits that are not zero, and a
  // null character. B stands for 1, so AB== leaves the bits 0001 after its one byte. The null
  // follows four good characters, so a reader that took the string to end there would accept it.
  const wchar_t* bad[] = {L"AP/!", L"AP/+ AAA", L"AP/", L"AP=+", L"A===", L"AB==", L"AP/+\\u0000AAA"};
  for (const wchar_t* data : bad) {
    SCOPED_TRACE(ole::ToUtf8(data));
    // Clears what the last round left, so that the message checked below can only come from this
    // call.
    SetErrorInfo(0, nullptr);
    ComPtr<IUnknown> refused;
    EXPECT_EQ(E_INVALIDARG, serializer->FromJSON(json(data).c_str(), &refused));
    EXPECT_FALSE(refused);
    EXPECT_NE(std::wstring::npos, LastError().find(L"data")) << ole::ToUtf8(LastError());
  }
}

// Text nested a million levels deep is refused with a message by every reader of CIM JSON,
// and the deepest accepted nesting reads back without exhausting the stack.
TEST(CIMObject, OverDeepJSONIsRefusedByEveryReader) {
  // The brackets are never closed, so the text would be refused at its end anyway; looking for the
  // depth message shows that the reader stopped at the limit. Without one, a recursive reader
  // would run out of stack first.
  std::wstring arrays(1'000'000, L'[');
  std::wstring members;
  // The same nesting made of objects, so a limit that counted only arrays would not pass.
  for (int i = 0; i < 1'000'000; ++i) members += L"{\"a\":";
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  auto graphic = Make<ICIMMarkerGraphic>(CLSID_CIMMarkerGraphic);
  ASSERT_TRUE(serializer && graphic);
  // The lambdas hold the serializer and the graphic by reference, so both must outlive the table.
  // The property row expects a message that names the member, where the other rows expect the
  // limit.
  struct Reader {
    const char* name;
    std::function<HRESULT(const std::wstring&)> read;
    const wchar_t* expected;
  } readers[] = {
      {"serializer", [&](const std::wstring& t) { ComPtr<IUnknown> o; return serializer->FromJSON(t.c_str(), &o); },
       L"nesting deeper than 512 levels"},
      {"object", [&](const std::wstring& t) { return graphic.As<ICIMObject>()->FromJSON(t.c_str()); },
       L"nesting deeper than 512 levels"},
      {"JSON property", [&](const std::wstring& t) { return graphic->put_Geometry(t.c_str()); },
       L"\"geometry\" needs JSON text"},
  };
  for (const Reader& r : readers) {
    for (const std::wstring* text : {&arrays, &members}) {
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(E_INVALIDARG, r.read(*text)) << r.name;
      EXPECT_NE(std::wstring::npos, LastError().find(r.expected)) << r.name << ": " << ole::ToUtf8(LastError());
    }
  }

  // Vector markers nest through their graphics' symbols: as deep as the limit allows.
  std::wstring open, close;
  size_t depth = 0;
  for (; depth + 6 <= static_cast<size_t>(kQzJSONMaxDepth); depth += 6) {
    open += L"{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":\"CIMVectorMarker\",\"markerGraphics\":"
            L"[{\"type\":\"CIMMarkerGraphic\",\"symbol\":";
    close += L"}]}]}";
  }
  // The innermost symbol has no layers and ends the chain.
  std::wstring deepest = open + L"{\"type\":\"CIMPointSymbol\"}" + close;
  ComPtr<IUnknown> read = Read(deepest);
  ASSERT_TRUE(read);
  // Writing and comparing go down the same nesting as reading, so they are tried on the deep tree
  // too.
  ComPtr<IUnknown> back = Read(Write(read));
  EXPECT_TRUE(Equal(read, back));
}

// Classes made by class id answer their interface and type, and their CIM JSON with a few
// properties set reads back as the same class and writes back equal.
TEST(CIMObject, ClassesOfTheConvertersAreMadeByIdAndRoundTrip) {
  // The iid is the interface asked for at creation and need not carry the class's name:
  // CIMRelationshipVariable is asked for ICIMNormalizationInfo, CIMTimeTableDefinition for
  // ICIMTimeDimension.
  struct Case {
    CLSID clsid;
    IID iid;
    const wchar_t* type;
    const wchar_t* json;  // properties after "type"; empty for classes whose id alone is checked
  } cases[] = {
      {CLSID_CIMPointCloudStretchRenderer, IID_ICIMPointCloudStretchRenderer, L"CIMPointCloudStretchRenderer",
       LR"("pointShape":2,"fieldTransformType":3,"field":"Z","minValue":0,"maxValue":100,
          "pointSizeAlgorithm":{"type":"CIMPointCloudSplatAlgorithm","scaleFactor":1.5,"minSize":2},
          "colorModulation":{"type":"CIMColorModulationInfo","field":"Intensity","minValue":0,"maxValue":255},
          "colorRamp":{"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]}})"},
      {CLSID_CIMPointCloudClassBreaksRenderer, IID_ICIMPointCloudClassBreaksRenderer, L"CIMPointCloudClassBreaksRenderer",
       LR"("colorClassBreaks":[{"type":"CIMColorClassBreak","upperBound":10,"label":"Low",
          "color":{"type":"CIMRGBColor","values":[255,128,0,100]}}])"},
      {CLSID_CIMPointCloudRGBRenderer, IID_ICIMPointCloudRGBRenderer, L"CIMPointCloudRGBRenderer",
       LR"("pointSizeAlgorithm":{"type":"CIMPointCloudFixedSizeAlgorithm","useRealWorldSymbolSizes":true,"size":3})"},
      {CLSID_CIMPointCloudUniqueValueRenderer, IID_ICIMPointCloudUniqueValueRenderer, L"CIMPointCloudUniqueValueRenderer",
       LR"("field":"Class","colorUniqueValues":[{"type":"CIMColorUniqueValue","value":"2","description":"Ground"}])"},
      {CLSID_CIMPointCloudFixedSizeAlgorithm, IID_ICIMPointCloudFixedSizeAlgorithm, L"CIMPointCloudFixedSizeAlgorithm",
       LR"("size":4)"},
      {CLSID_CIMPointCloudSplatAlgorithm, IID_ICIMPointCloudSplatAlgorithm, L"CIMPointCloudSplatAlgorithm",
       LR"("minSize":1)"},
      {CLSID_CIMRuleRenderer, IID_ICIMRuleRenderer, L"CIMRuleRenderer",
       LR"("drawInvalidRules":true,"ruleClassName":"RoadRules","invalidRuleColor":{"type":"CIMRGBColor","values":[255,0,0,100]})"},
      {CLSID_CIMRelationshipRendererAuthoringInfo, IID_ICIMRelationshipRendererAuthoringInfo,
       L"CIMRelationshipRendererAuthoringInfo",
       LR"("classCountCode":1,"focus":3,"variables":[
          {"type":"CIMRelationshipVariable","classificationMethod":4,"field":"A","label":"a","minValue":0,
           "breakValues":[10,20,30],"normalizationType":0,"normalizationField":"Area"},
          {"type":"CIMRelationshipVariable","classificationMethod":5,"field":"B","breakValues":[1]}])"},
      {CLSID_CIMRelationshipVariable, IID_ICIMNormalizationInfo, L"CIMRelationshipVariable", LR"("field":"A")"},
      {CLSID_CIMLinearContinuousColorRamp, IID_ICIMLinearContinuousColorRamp, L"CIMLinearContinuousColorRamp",
       LR"("toColor":{"type":"CIMRGBColor","values":[1,2,3,100]})"},
      {CLSID_CIMFixedColorRamp, IID_ICIMColorListRamp, L"CIMFixedColorRamp",
       LR"("colors":[{"type":"CIMRGBColor","values":[1,2,3,100]},{"type":"CIMGrayColor","values":[50,100]}])"},
      {CLSID_CIMRandomHSVColorRamp, IID_ICIMSampledColorRamp, L"CIMRandomHSVColorRamp", LR"("seed":7)"},
      {CLSID_CIMMultipartColorRamp, IID_ICIMMultipartColorRamp, L"CIMMultipartColorRamp",
       LR"("colorRamps":[{"type":"CIMLinearContinuousColorRamp"}],"weights":[1])"},
      {CLSID_CIMChartScatterSeries, IID_ICIMChartScatterSeries, L"CIMChartScatterSeries",
       LR"("name":"S","fields":["X","Y","Size"],"showTrendLine":true,"minSize":2,"maxSize":8,
          "markerSymbol":{"type":"CIMChartMarkerSymbol","shape":1})"},
      {CLSID_CIMChartBarSeries, IID_ICIMChartBarSeries, L"CIMChartBarSeries",
       LR"("fields":["Category","Sales"],"fieldAggregations":["","SUM"],"multipleBarType":2,"vertical":true)"},
      {CLSID_CIMChartHistogramSeries, IID_ICIMChartHistogramSeries, L"CIMChartHistogramSeries",
       LR"("binCount":12,"showMean":true,"dataTransformationType":4,"dataTransformationParameters":[0.5])"},
      {CLSID_CIMChartLineSeries, IID_ICIMChartLineSeries, L"CIMChartLineSeries",
       LR"("timeAggregationType":3,"timeIntervalSize":1.5,"trimIncompleteTimeInterval":true,"nullPolicy":2,
          "orderFields":["Date"],"sortOrders":[1])"},
      {CLSID_CIMNumericFormat, IID_ICIMNumericFormat, L"CIMNumericFormat",
       LR"("roundingOption":1,"roundingValue":3,"useSeparator":true)"},
      {CLSID_CIMScientificFormat, IID_ICIMScientificFormat, L"CIMScientificFormat", LR"("decimalPlaces":4)"},
      {CLSID_CIMLayerRange, IID_ICIMLayerRange, L"CIMLayerRange",
       LR"("layerKey":"L1","name":"Depth","isExclusion":true,"range":{"type":"CIMValueRange","min":1,"max":5})"},
      {CLSID_CIMValueRange, IID_ICIMValueRange, L"CIMValueRange", LR"("max":5)"},
      {CLSID_CIMTimeTableDefinition, IID_ICIMTimeDimension, L"CIMTimeTableDefinition",
       LR"("useTime":true,"timeInterval":2,"timeIntervalUnits":4,"liveModeOffsetDirection":2)"},
      {CLSID_CIMChart, IID_ICIMChart, L"CIMChart", LR"("series":[{"type":"CIMChartLineSeries","name":"L"}])"},
      {CLSID_CIMChart, IID_ICIMChart, L"CIMChart",
       LR"("generalProperties":{"type":"CIMChartGeneralProperties","title":"T","gridLineSymbol":{"type":"CIMChartLineSymbol"}},
          "legend":{"type":"CIMChartLegend","position":3},
          "axes":[{"type":"CIMChartAxis","minimum":1,"numberFormat":{"type":"CIMScientificFormat"},
                   "guides":[{"type":"CIMChartGuide","valueType":1,"startTime":{"type":"CIMTimeInstant","time":43831.5}}]}])"},
      {CLSID_CIMPointSymbol, IID_ICIMPointSymbol, L"CIMPointSymbol", L""},
      {CLSID_CIMTextSymbol, IID_ICIMTextSymbol, L"CIMTextSymbol", L""},
      {CLSID_CIMSolidStroke, IID_ICIMSolidStroke, L"CIMSolidStroke", L""},
      {CLSID_CIMSolidFill, IID_ICIMSolidFill, L"CIMSolidFill", L""},
      {CLSID_CIMMarkerGraphic, IID_ICIMMarkerGraphic, L"CIMMarkerGraphic", L""},
  };
  for (const Case& c : cases) {
    std::string name = ole::ToUtf8(c.type);
    ComPtr<IUnknown> made;
    // This object is never given properties; its text is what the last check of the loop measures
    // against.
    ASSERT_EQ(S_OK, QzCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.iid, made.OutVoid())) << name;
    BString type;
    made.As<ICIMObject>()->get_TypeName(&type);
    EXPECT_EQ(c.type, type.str());
    if (!*c.json) continue;
    // The fragments have no outer braces or type of their own. The short splat row becomes
    // {"type":"CIMPointCloudSplatAlgorithm","minSize":1}.
    ComPtr<IUnknown> read = Read(std::wstring(L"{\"type\":\"") + c.type + L"\"," + c.json + L"}");
    ASSERT_TRUE(read) << name;
    CLSID clsid{};
    read.As<ICIMObject>()->get_ClassID(&clsid);
    // Goes the other way from creation: the type name in the text must lead to the class id of the
    // row.
    EXPECT_TRUE(clsid == c.clsid) << name;
    ComPtr<IUnknown> back = Read(Write(read));
    EXPECT_TRUE(Equal(read, back)) << name;
    // A reader that skipped these properties would still round-trip, as two empty objects are
    // equal. The text therefore has to differ from that of the empty object, which holds as soon
    // as one property was read.
    EXPECT_NE(Write(made), Write(read)) << name << ": the properties were read";
  }

  // Number formats of every kind are the one number format of a field description.
  auto field = Make<ICIMFieldDescription>(CLSID_CIMFieldDescription);
  auto scientific = Make<ICIMNumberFormat>(CLSID_CIMScientificFormat);
  EXPECT_EQ(S_OK, field->putref_NumberFormat(scientific));
  // A unique value renderer's authoring info reaches the relationship view.
  ComPtr<IUnknown> renderer = Read(LR"({"type":"CIMUniqueValueRenderer","authoringInfo":
      {"type":"CIMRelationshipRendererAuthoringInfo","focus":1}})");
  ComPtr<ICIMRendererAuthoringInfo> info;
  ASSERT_EQ(S_OK, renderer.As<ICIMRenderer>()->get_AuthoringInfo(&info));
  // The getter is typed with the general interface; the class built from the text decides whether
  // the relationship view can be reached.
  EXPECT_TRUE(ComPtr<ICIMRendererAuthoringInfo>(info).As<ICIMRelationshipRendererAuthoringInfo>());
}

// Every class of the tables can be made, and an empty one round-trips.
TEST(CIMObject, EveryRegisteredClassIsMadeAndReadBack) {
  int classes = 0;
  for (auto& [clsid, name] : QzRegisteredClasses()) {
    auto object = Make<ICIMObject>(clsid);
    // Passes over registered classes that cannot be made or do not answer ICIMObject, so the test
    // follows the registry and needs no table of its own.
    if (!object) continue;
    ++classes;
    BString json;
    ASSERT_EQ(S_OK, object->ToJSON(&json)) << ole::ToUtf8(name);
    auto again = Make<ICIMObject>(clsid);
    // The object reads the text into itself, without the serializer. Success is what counts here;
    // the contents are not compared.
    EXPECT_EQ(S_OK, again->FromJSON(json)) << ole::ToUtf8(json.str());
  }
  // Guards the skip above: if no class could be made, the loop would check nothing and still pass.
  // At least 91 must be made.
  EXPECT_GT(classes, 90);
}

}  // namespace

// Members and enumerations in the names documents use: "url", and enumeration names (any
// letter case) or the numbers of stored documents; written back by name.
TEST(CIMObject, MemberAndEnumerationNamesReadAndAreWritten) {
  ComPtr<IUnknown> named = Read(
      LR"({"type":"CIMPointSymbol","angleAlignment":"Map","symbolLayers":[{"type":"CIMPictureMarker",)"
      LR"("anchorPointUnits":"Absolute","dominantSizeAxis3D":"y","billboardMode3D":"FaceNearPlane",)"
      LR"("invertBackfaceTexture":true,"textureFilter":"Picture","url":"data:image/png;base64,AA=="}]})");
  ASSERT_TRUE(named);
  // The same symbol by number: 1 for Map, Absolute and Picture, 2 for Y and FaceNearPlane. The
  // axis was a small y in the first text, so letter case must not matter for the two to be equal.
  ComPtr<IUnknown> numbered = Read(
      LR"({"type":"CIMPointSymbol","angleAlignment":1,"symbolLayers":[{"type":"CIMPictureMarker",)"
      LR"("anchorPointUnits":1,"dominantSizeAxis3D":2,"billboardMode3D":2,)"
      LR"("invertBackfaceTexture":true,"textureFilter":1,"uRL":"data:image/png;base64,AA=="}]})");
  ASSERT_TRUE(numbered);
  EXPECT_TRUE(Equal(named.get(), numbered.get()));
  // Written from the numbered object, so the names looked for below have to come from the writer
  // and cannot be input kept as it was.
  const std::wstring written = Write(numbered.get());
  for (const wchar_t* member :
       {LR"("angleAlignment":"Map")", LR"("anchorPointUnits":"Absolute")", LR"("dominantSizeAxis3D":"Y")",
        LR"("billboardMode3D":"FaceNearPlane")", LR"("textureFilter":"Picture")", LR"("invertBackfaceTexture":true)",
        LR"("url":"data:image/png;base64,AA==")"})
    EXPECT_NE(std::wstring::npos, written.find(member)) << ole::ToUtf8(member) << " in " << ole::ToUtf8(written);
  // The member reads under both spellings and is written under one.
  EXPECT_EQ(std::wstring::npos, written.find(L"uRL"));
  // The temporary behind get() lives until the end of the full expression, so its raw pointer
  // holds through the comparison.
  EXPECT_TRUE(Equal(Read(written).get(), named.get()));
  // A number without a name stays a number; an unknown name is refused.
  EXPECT_NE(std::wstring::npos,
            Write(Read(LR"({"type":"CIMPictureMarker","textureFilter":7})").get()).find(LR"("textureFilter":7)"));
  ComPtr<IUnknown> object;
  // A number can be stored without a name, but an unknown word gives no number to store, so the
  // read fails instead of dropping it.
  EXPECT_TRUE(FAILED(Make<ICIMSerializer>(CLSID_CIMSerializer)
                         ->FromJSON(LR"({"type":"CIMPictureMarker","textureFilter":"Sharp"})", &object)));
}
