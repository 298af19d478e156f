// The converter as a host that knows only its class id, interface id and slot numbers drives it: created
// through the built module's DllGetClassObject and called through the raw table of its interface.
#include <dlfcn.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <Modelra/CIM.h>
#include <Modelra/CIMObject.h>
#include <Osmirex/ClassIds.h>
#include <Osmirex/ModuleEntries.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>
#include <ole/comptr.h>

namespace {

// The converter is asked for by this id alone, and no header type for its interface is used. A
// change of the interface's id therefore makes CreateInstance fail in NewConverter, and no test
// gets past its first assertion.
constexpr IID kConverterIID = OLE_GUID("{8976E621-281A-426E-B568-58CBEE8E3450}");

// Calls slot `slot` of the object's first table with the arguments given.
template <class... Args>
HRESULT CallSlot(IUnknown* object, int slot, Args... args) {
  using Method = HRESULT (*)(IUnknown*, Args...);
  // A COM object begins with the pointer to its method table. Slots count from zero and IUnknown
  // takes 0 to 2, so the interface's own methods start at 3. The pointer must be the one handed
  // out for kConverterIID, because another interface of the same object may lead to a different
  // table.
  void** table = *reinterpret_cast<void***>(object);
  // The signature is built from the argument types at the call, and no compiler check compares it
  // with the real method. Slot 16 called with n, n, LONG{0}, n becomes a function taking the
  // object, two pointers, a LONG and a pointer. Count, order and width must therefore be right at
  // each call.
  return reinterpret_cast<Method>(table[slot])(object, args...);
}

// A failed creation is recorded without stopping the test and gives back an empty pointer, so
// callers have to check the result before using it.
template <class I>
ComPtr<I> Create(REFCLSID clsid) {
  ComPtr<I> object;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid()), S_OK);
  return object;
}

ComPtr<IJSONObject> Object(const wchar_t* text) {
  ComPtr<IJSONObject> object = Create<IJSONObject>(CLSID_JSONObject);
  if (object) {
    // A text that does not parse is only recorded as a failure. The object is still returned, so a
    // non-null result does not prove that the text was read.
    EXPECT_EQ(object->FromJSONString(BString(text)), S_OK);
  }
  return object;
}

ComPtr<IJSONArray> Array(const wchar_t* text) {
  ComPtr<IJSONArray> array = Create<IJSONArray>(CLSID_JSONArray);
  if (array) {
    EXPECT_EQ(array->FromJSONString(BString(text)), S_OK);
  }
  return array;
}

// The module is loaded once and shared by the tests of this fixture, while each test makes its own
// converter. Nothing here closes the handle, so the module's code is still mapped when the
// converters are released at the end of a test.
class ConverterSlots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves the module's function references at load, so a missing one shows up here
    // and not in the middle of a slot call. RTLD_LOCAL keeps its symbols out of the global scope,
    // and the entry point is fetched through the handle.
    module_ = dlopen(OSMIREX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    // A null handle must not reach dlsym, which could take it as a request to search the global
    // scope. The assertion leaves the function first and prints the loader's reason.
    ASSERT_NE(module_, nullptr) << dlerror();
    getClassObject_ = reinterpret_cast<ovra::GetClassObjectFn>(dlsym(module_, ovra::kGetClassObjectEntry));
    ASSERT_NE(getClassObject_, nullptr);
  }

  // A new converter as the interface the host asks for.
  ComPtr<IUnknown> NewConverter() {
    // The factory is needed only for this call and is released on return; the converter stays
    // alive through its own reference. If either step fails, the result is empty, which is why the
    // tests assert it before reading its table.
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject_(ovra::CLSID_JSONWebConverter, IID_IClassFactory, factory.OutVoid()), S_OK);
    ComPtr<IUnknown> converter;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, kConverterIID, converter.OutVoid()), S_OK);
    }
    return converter;
  }

  // Both members are static because SetUpTestSuite runs before any fixture object exists.
  static void* module_;
  static ovra::GetClassObjectFn getClassObject_;
};
void* ConverterSlots::module_ = nullptr;
ovra::GetClassObjectFn ConverterSlots::getClassObject_ = nullptr;

// The slot number here labels failures and, in ValidArguments, picks the extra checks. The slot
// really called is the number inside the lambda, so the two must be changed together.
struct SlotCase {
  int slot;
  HRESULT expected;
  std::function<HRESULT(IUnknown*)> call;
};

void RunCases(IUnknown* converter, const std::vector<SlotCase>& cases) {
  // A mismatch does not end the loop, so one run reports each slot that answers differently. The
  // cases run in list order on the same converter.
  for (const SlotCase& c : cases) EXPECT_EQ(c.call(converter), c.expected) << "slot " << c.slot;
}

// Every slot with null pointers (and zero numbers): the argument checks of each method.
TEST_F(ConverterSlots, NullArguments) {
  ComPtr<IUnknown> converter = NewConverter();
  ASSERT_TRUE(converter);
  // The variable gives null the type void*. A bare nullptr would be deduced as std::nullptr_t and
  // end up in the signature CallSlot builds.
  void* n = nullptr;
  // Null is not an error everywhere: slots 26, 29, 33 and 37 accept it and answer S_OK, and slots
  // 8, 23, 24, 27 and 28 refuse it with a code other than E_POINTER. A host can see these
  // differences, so the expected values are kept per slot.
  const std::vector<SlotCase> cases = {
      {3, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 3, n, n, n, n); }},
      {4, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 4, n, n, n); }},
      {5, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 5, n, n, n, n); }},
      {6, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 6, n, n); }},
      {7, S_OK, [&](IUnknown* o) { return CallSlot(o, 7); }},
      {8, E_FAIL, [&](IUnknown* o) { return CallSlot(o, 8, n, n, n); }},
      {9, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 9, n, n); }},
      {10, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 10, n, n); }},
      {11, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 11, n, n); }},
      {12, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 12, n, n, n); }},
      {13, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 13, n, n, n); }},
      {14, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 14, n, n, n); }},
      {15, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 15, n, n, n); }},
      {16, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 16, n, n, LONG{0}, n); }},
      {17, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 17, n, LONG{0}, n); }},
      {18, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 18, n, n); }},
      {19, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 19, n, n); }},
      {20, E_NOTIMPL, [&](IUnknown* o) { return CallSlot(o, 20); }},
      {21, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 21, n, n, n, n); }},
      {22, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 22, n); }},
      {23, E_INVALIDARG, [&](IUnknown* o) { return CallSlot(o, 23, LONG{0}, n); }},
      {24, E_FAIL, [&](IUnknown* o) { return CallSlot(o, 24, n, n, n); }},
      {25, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 25, n); }},
      {26, S_OK, [&](IUnknown* o) { return CallSlot(o, 26, n); }},
      {27, E_INVALIDARG,
       [&](IUnknown* o) { return CallSlot(o, 27, n, n, n, VARIANT_BOOL{0}, VARIANT_BOOL{0}); }},
      {28, E_INVALIDARG, [&](IUnknown* o) { return CallSlot(o, 28, n, n); }},
      {29, S_OK, [&](IUnknown* o) { return CallSlot(o, 29, n, n, n); }},
      {30, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 30, n, LONG{0}, LONG{0}, n, n); }},
      {31, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 31, n, n, n, n); }},
      {32, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 32, n, n, n, n); }},
      {33, S_OK, [&](IUnknown* o) { return CallSlot(o, 33, n); }},
      {34, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 34, n); }},
      {35, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 35, n, n); }},
      {36, E_POINTER, [&](IUnknown* o) { return CallSlot(o, 36, n, n, n, n); }},
      {37, S_OK, [&](IUnknown* o) { return CallSlot(o, 37, n); }},
  };
  // Slots 3 to 37 make 37 - 3 + 1 = 35 rows. A slot added to the interface needs both a row and a
  // higher number here.
  ASSERT_EQ(cases.size(), 35u);
  RunCases(converter.get(), cases);
}

// Every slot with the arguments a host gives. Slots whose conversions are not in the module answer
// E_NOTIMPL once their arguments pass.
TEST_F(ConverterSlots, ValidArguments) {
  ComPtr<IUnknown> converter = NewConverter();
  ASSERT_TRUE(converter);
  void* n = nullptr;
  // Slots 3 and 4 share this text: without "mapOptions" it is refused as a print map but still
  // read as an ordinary web map.
  ComPtr<IJSONObject> webMap = Object(L"{\"version\":\"2.31\",\"spatialReference\":{\"wkid\":4326}}");
  ComPtr<IJSONObject> empty = Object(L"{}");
  ComPtr<IJSONObject> unknownLayer = Object(L"{\"layerType\":\"NoSuchLayer\",\"id\":\"x\"}");
  ComPtr<ICIMMapDocument> mapDocument = Create<ICIMMapDocument>(CLSID_CIMMapDocument);
  ComPtr<ICIMLayerDefinition> layer = Create<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  ComPtr<ICIMStandaloneTableDefinition> table = Create<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ComPtr<ICIMSymbolReference> symbol = Create<ICIMSymbolReference>(CLSID_CIMSymbolReference);
  ComPtr<ICIMColor> color = Create<ICIMColor>(CLSID_CIMRGBColor);
  ComPtr<IArrayOfCIMDefinition> definitions = Create<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  ComPtr<IStringArray> layerList = Create<IStringArray>(CLSID_StringArray);
  ComPtr<IPropertySet> settings = Create<IPropertySet>(CLSID_PropertySet);
  ComPtr<ICIMRenderer> renderer = Create<ICIMRenderer>(CLSID_CIMSimpleRenderer);
  ComPtr<ICIMPointCloudRenderer> pointCloud = Create<ICIMPointCloudRenderer>(CLSID_CIMPointCloudRGBRenderer);
  // The creation helpers only record failures. This stops the test before a null among these
  // objects turns a valid call into a null-argument one.
  ASSERT_TRUE(webMap && empty && unknownLayer && mapDocument && layer && table && symbol && color && definitions &&
              layerList && settings);
  SAFEARRAY* rgb = SafeArrayCreateVector(VT_R8, 0, 3);
  for (LONG i = 0; i < 3; ++i) {
    // The three values become 0, 100 and 200, the numbers expected back from slot 18.
    double value = 100.0 * i;
    SafeArrayPutElement(rgb, &i, &value);
  }
  ComPtr<ICIMRGBColor>(color.As<ICIMRGBColor>())->put_Values(rgb);
  // The array belongs to the test, which frees it before any slot runs.
  SafeArrayDestroy(rgb);

  ComPtr<IUnknown> out;
  ComPtr<IUnknown> out2;
  // Clearing comes first, while the arguments are still being built. It releases the previous
  // case's object, and a slot that writes nothing then leaves null and not an old result. The
  // checks that expect an empty output depend on this.
  auto o1 = [&] {
    out = nullptr;
    return reinterpret_cast<void**>(out.GetAddressOf());
  };
  // Slot 5 is the only case with a second output; its object is released with the test and not
  // examined.
  auto o2 = [&] {
    out2 = nullptr;
    return reinterpret_cast<void**>(out2.GetAddressOf());
  };
  BString text;
  // The start value of -1 cannot be mistaken for a real count if slot 22 succeeds without writing.
  // The lambdas capture by reference, so slot 23 gets the number slot 22 has just stored, 3, and
  // must refuse it.
  LONG count = -1;
  BString stylePath(L"/nonexistent/style.stylx"), outputText(L"/tmp");
  IUnknown* resolver = settings.get();

  // Order matters because one converter keeps state across the list. Slots 3, 6 and 15 must run
  // before 22 counts their messages, 26 must store the settings before 25 returns them, and 33
  // must come before 34. Temporaries made inside a call, such as the object for slot 10, live
  // until that call has returned.
  const std::vector<SlotCase> cases = {
      // A print web map needs "mapOptions": message 7114.
      {3, E_INVALIDARG, [&](IUnknown* o) { return CallSlot(o, 3, webMap.get(), n, n, o1()); }},
      {4, S_OK, [&](IUnknown* o) { return CallSlot(o, 4, webMap.get(), n, o1()); }},
      {5, S_OK, [&](IUnknown* o) { return CallSlot(o, 5, empty.get(), n, o1(), o2()); }},
      {6, E_FAIL, [&](IUnknown* o) { return CallSlot(o, 6, unknownLayer.get(), o1()); }},
      {7, S_OK, [&](IUnknown* o) { return CallSlot(o, 7); }},
      {8, S_OK, [&](IUnknown* o) { return CallSlot(o, 8, empty.get(), definitions.get(), layerList.get()); }},
      {9, S_OK, [&](IUnknown* o) { return CallSlot(o, 9, empty.get(), o1()); }},
      {10, E_INVALIDARG,
       [&](IUnknown* o) { return CallSlot(o, 10, Object(L"{\"type\":\"unknown\"}").get(), o1()); }},
      {11, S_OK, [&](IUnknown* o) { return CallSlot(o, 11, Array(L"[255,128,0]").get(), o1()); }},
      {12, S_OK, [&](IUnknown* o) { return CallSlot(o, 12, empty.get(), n, o1()); }},
      {13, S_OK, [&](IUnknown* o) { return CallSlot(o, 13, mapDocument.get(), n, o1()); }},
      {14, S_OK, [&](IUnknown* o) { return CallSlot(o, 14, mapDocument.get(), n, o1()); }},
      // A feature layer without data is nothing the layer writer can write: S_FALSE, no object.
      {15, S_FALSE, [&](IUnknown* o) { return CallSlot(o, 15, layer.get(), resolver, o1()); }},
      {16, S_OK, [&](IUnknown* o) { return CallSlot(o, 16, renderer.get(), n, LONG{1}, o1()); }},
      // An empty symbol reference is written as the default classic marker: simplified.
      {17, S_FALSE, [&](IUnknown* o) { return CallSlot(o, 17, symbol.get(), LONG{1}, o1()); }},
      {18, S_OK, [&](IUnknown* o) { return CallSlot(o, 18, color.get(), o1()); }},
      {19, S_OK, [&](IUnknown* o) { return CallSlot(o, 19, pointCloud.get(), o1()); }},
      {20, E_NOTIMPL, [&](IUnknown* o) { return CallSlot(o, 20); }},
      {21, S_OK, [&](IUnknown* o) { return CallSlot(o, 21, empty.get(), n, layer.get(), n); }},
      {22, S_OK, [&](IUnknown* o) { return CallSlot(o, 22, &count); }},
      {23, E_INVALIDARG, [&](IUnknown* o) { return CallSlot(o, 23, count, text.Out()); }},
      {24, S_OK, [&](IUnknown* o) { return CallSlot(o, 24, BString(L";").get(), n, text.Out()); }},
      {26, S_OK, [&](IUnknown* o) { return CallSlot(o, 26, settings.get()); }},
      {25, S_OK, [&](IUnknown* o) { return CallSlot(o, 25, o1()); }},
      // The style file does not exist.
      {27, static_cast<HRESULT>(0x8004035E),
       [&](IUnknown* o) {
         return CallSlot(o, 27, stylePath.get(), n, outputText.get(), VARIANT_BOOL{0}, VARIANT_BOOL{0});
       }},
      // An object that is no layer template names no template file.
      {28, E_FAIL, [&](IUnknown* o) { return CallSlot(o, 28, static_cast<IUnknown*>(settings.get()), layer.get()); }},
      // A layer without data is not written, so it has no template values.
      {29, E_FAIL, [&](IUnknown* o) { return CallSlot(o, 29, layer.get(), n, o1()); }},
      // The swatch maker refuses a reference without a symbol.
      {30, E_INVALIDARG, [&](IUnknown* o) { return CallSlot(o, 30, symbol.get(), LONG{1}, LONG{24}, n, o1()); }},
      {31, S_OK, [&](IUnknown* o) { return CallSlot(o, 31, mapDocument.get(), n, n, o1()); }},
      {32, S_OK, [&](IUnknown* o) { return CallSlot(o, 32, mapDocument.get(), n, n, o1()); }},
      {33, S_OK, [&](IUnknown* o) { return CallSlot(o, 33, static_cast<IUnknown*>(layerList.get())); }},
      {34, S_OK, [&](IUnknown* o) { return CallSlot(o, 34, o1()); }},
      {35, S_OK, [&](IUnknown* o) { return CallSlot(o, 35, empty.get(), table.get()); }},
      {36, S_OK, [&](IUnknown* o) { return CallSlot(o, 36, layer.get(), o1(), n, n); }},
      {37, S_OK, [&](IUnknown* o) { return CallSlot(o, 37, n); }},
  };
  // The loop is written out here because each output has to be checked before the next case clears
  // it.
  for (const SlotCase& c : cases) {
    EXPECT_EQ(c.call(converter.get()), c.expected) << "slot " << c.slot;
    // Slot 17 belongs here although it answers S_FALSE: that is a success code, and its object is
    // written all the same.
    if (c.slot == 16 || c.slot == 17 || c.slot == 19) {
      // The writer fills the object handed out.
      ComPtr<IJSONObject> written = out.As<IJSONObject>();
      ASSERT_TRUE(written) << "slot " << c.slot;
      BString type;
      VARIANT_BOOL found = VARIANT_FALSE;
      written->GetString(BString(L"type"), type.Out(), &found);
      // The expected name follows the input: the simple renderer for slot 16, the default marker
      // for 17, the point cloud renderer for 19.
      const char* expectedType = c.slot == 16 ? "simple" : c.slot == 17 ? "ovraSMS" : "pointCloudRGBRenderer";
      EXPECT_EQ(type.ToUtf8(), expectedType) << "slot " << c.slot;
    }
    // Slots without a branch are judged by their HRESULT alone.
    switch (c.slot) {
      case 4:
        EXPECT_TRUE(ComPtr<IUnknown>(out).As<ICIMMapDocument>()) << "the map document";
        break;
      case 9:
      case 12:
        // An empty JSON object is accepted by both slots but yields nothing, so S_OK does not
        // promise an output.
        EXPECT_FALSE(out);
        break;
      case 11: {
        ComPtr<ICIMObject> cim = out.As<ICIMObject>();
        ASSERT_TRUE(cim);
        BString json;
        cim->ToJSON(json.Out());
        // Three numbers go in and four come out: a color without a fourth value gets 100.0 on the
        // CIM side.
        EXPECT_EQ(json.ToUtf8(), "{\"type\":\"CIMRGBColor\",\"values\":[255.0,128.0,0.0,100.0]}");
        break;
      }
      case 18: {
        ComPtr<IJSONArray> array = out.As<IJSONArray>();
        ASSERT_TRUE(array);
        BString json;
        array->ToJSONString(json.Out());
        // In the other direction, the stored 0, 100, 200 come out as whole numbers, and the
        // missing fourth value is written as 255.
        EXPECT_EQ(json.ToUtf8(), "[0,100,200,255]");
        break;
      }
      // Slot 10 also fails before this point but adds no message, and the failing slots 27 to 30
      // come later. A case inserted earlier in the list can change the number.
      case 22:
        // The print of slot 3, the layer of slot 6 and the layer slot 15 left out left one message each.
        EXPECT_EQ(count, 3);
        break;
      case 25:
        // Comparing pointers shows that slot 25 returns the very object given to slot 26, not an
        // equal one.
        EXPECT_EQ(out.get(), static_cast<IUnknown*>(settings.get()));
        break;
      case 34:
        // The same identity holds for the object stored through slot 33.
        EXPECT_EQ(out.get(), static_cast<IUnknown*>(layerList.get()));
        break;
      default:
        break;
    }
  }
}

// The built module finds the sample layer template beside its own folder.
TEST_F(ConverterSlots, LayerTemplateBesideTheModule) {
  ComPtr<IUnknown> converter = NewConverter();
  ASSERT_TRUE(converter);
  auto layerTemplate = Create<ICIMLayerTemplate>(CLSID_CIMLayerTemplate);
  ASSERT_TRUE(layerTemplate);
  layerTemplate->put_LayerTemplateId(L"Example");
  ComPtr<ICIMLayerDefinition> layer = Create<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  // The id is read from the template object, and the layer passed in is changed in place; there is
  // no output argument.
  EXPECT_EQ(CallSlot(converter.get(), 28, static_cast<IUnknown*>(layerTemplate.get()), layer.get()), S_OK);
  BString name;
  layer->get_Name(name.Out());
  // The layer was created without a name being set, and the test never supplies this one, so it
  // shows that the template's content reached the layer.
  EXPECT_EQ(name.str(), L"Example areas");
  // The id has to be a plain name. One that contains a path is refused, even when its last part is
  // the name that has just worked.
  layerTemplate->put_LayerTemplateId(L"../LayerTemplates/Example");
  EXPECT_EQ(CallSlot(converter.get(), 28, static_cast<IUnknown*>(layerTemplate.get()), layer.get()), E_FAIL);
}

}  // namespace
