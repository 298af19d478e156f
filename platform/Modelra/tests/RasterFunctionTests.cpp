// Function templates read by the CIM serializer into raster functions, arguments handed to them,
// and their web JSON.
#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Modelra/RasterFunction.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

#include "ModelraTestSupport.h"

namespace {

// The interface id is taken from the template argument, so the id asked for and the pointer type
// cannot disagree. The result is null when the object cannot be made.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

// A serializer that cannot be created gives E_FAIL, which keeps it apart from the E_INVALIDARG
// that the refusal tests expect for a bad template.
HRESULT ReadTemplate(const wchar_t* text, ComPtr<IUnknown>& function) {
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  if (!serializer) return E_FAIL;
  return serializer->ReadFunctionTemplate(text, nullptr, nullptr, function.GetAddressOf());
}

// Folds every failure into "(none)", which is not JSON and so matches no expected text. An empty
// or null variable leaves variableName out of the result.
std::string Written(IUnknown* function, const wchar_t* variable) {
  auto writer = Make<IRasterFunctionJSONWriter>(CLSID_RasterFunctionJSONWriter);
  ComPtr<IJSONObject> json;
  if (!writer || writer->WriteFunction(function, variable, json.GetAddressOf()) != S_OK || !json) return "(none)";
  BString text;
  json->ToJSONString(text.Out());
  return text.ToUtf8();
}

TEST(RasterFunctionTemplate, HandedArgumentsApplyOverTheTemplates) {
  struct Case {
    const wchar_t* text;
    const wchar_t* handed;  // null: none handed
    const wchar_t* variable;
    const char* expected;
  } cases[] = {
      // Same names replace in place, new names follow in the order handed.
      {LR"({"rasterFunction": "Stretch", "rasterFunctionArguments": {"Gamma": 1, "Min": 0, "Max": 255}})",
       LR"({"Max": 200, "Bands": [1, 2], "Gamma": {"kind": "curve"}})", L"Raster",
       R"({"rasterFunction":"Stretch","rasterFunctionArguments":{"Gamma":{"kind":"curve"},"Min":0,"Max":200,"Bands":[1,2]},"variableName":"Raster"})"},
      {LR"({"rasterFunction": "Stretch", "rasterFunctionArguments": {"Gamma": 1}})", nullptr, L"",
       R"({"rasterFunction":"Stretch","rasterFunctionArguments":{"Gamma":1}})"},
      // Members beside the two are passed over; a template without arguments takes the handed ones.
      {LR"({"description": "d", "rasterFunction": "Slope"})", LR"({"ZFactor": 0.5})", nullptr,
       R"({"rasterFunction":"Slope","rasterFunctionArguments":{"ZFactor":0.5}})"},
      {LR"({"rasterFunction": "Slope"})", L"", nullptr, R"({"rasterFunction":"Slope","rasterFunctionArguments":{}})"},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> function;
    ASSERT_EQ(S_OK, ReadTemplate(c.text, function)) << modelra_test::LastError();
    ComPtr<IRasterFunctionArguments> arguments;
    ASSERT_EQ(S_OK, arguments.QueryFrom(function.get()));
    // Tests the pointer, not the text: the last case hands over an empty string, which
    // PutArguments must accept and treat as no arguments.
    if (c.handed) {
      EXPECT_EQ(S_OK, arguments->PutArguments(c.handed));
    }
    // Compared as exact text, so member order counts. In the first case Max, Bands, Gamma are
    // handed over, yet the result runs Gamma, Min, Max, Bands: the template's order first, then
    // the one new name.
    EXPECT_EQ(Written(function.get(), c.variable), c.expected) << ole::ToUtf8(std::wstring(c.text));
  }
}

// The handed arguments are kept apart from the template's own, so each new set is applied to the
// template afresh and a null set brings the template back unchanged.
TEST(RasterFunctionTemplate, LaterHandedSetReplacesTheEarlierAndBadOnesChangeNothing) {
  ComPtr<IUnknown> function;
  ASSERT_EQ(S_OK, ReadTemplate(LR"({"rasterFunction": "Clip", "rasterFunctionArguments": {"A": 1}})", function));
  ComPtr<IRasterFunctionArguments> arguments;
  ASSERT_EQ(S_OK, arguments.QueryFrom(function.get()));
  EXPECT_EQ(S_OK, arguments->PutArguments(LR"({"B": 2})"));
  // B from the earlier call must be gone afterwards; sets do not add up.
  EXPECT_EQ(S_OK, arguments->PutArguments(LR"({"A": "x"})"));
  // An array, a cut-off object and a bare number: the argument text has to be one complete JSON
  // object.
  for (const wchar_t* bad : {L"[1]", L"{\"A\":", L"3"}) {
    EXPECT_EQ(E_INVALIDARG, arguments->PutArguments(bad)) << ole::ToUtf8(std::wstring(bad));
    // Reading the error info clears it, so each pass proves that its own refusal set a message.
    EXPECT_FALSE(modelra_test::LastError().empty());
  }
  EXPECT_EQ(Written(function.get(), nullptr), R"({"rasterFunction":"Clip","rasterFunctionArguments":{"A":"x"}})");
  EXPECT_EQ(S_OK, arguments->PutArguments(nullptr));
  EXPECT_EQ(Written(function.get(), nullptr), R"({"rasterFunction":"Clip","rasterFunctionArguments":{"A":1}})");
}

TEST(RasterFunctionTemplate, TextsThatAreNoTemplateGiveNoFunction) {
  // The brackets are balanced, so the text is well formed and only its depth, five levels past the
  // limit before the enclosing objects are counted, can be the reason for refusal.
  const std::wstring deep = std::wstring(kQzJSONMaxDepth + 5, L'[') + std::wstring(kQzJSONMaxDepth + 5, L']');
  const std::wstring deepArguments = LR"({"rasterFunction": "A", "rasterFunctionArguments": {"x": )" + deep + L"}}";
  const std::wstring texts[] = {L"",
                                L"{not json",
                                L"[]",
                                L"{}",
                                LR"({"rasterFunction": ""})",
                                LR"({"rasterFunction": 3})",
                                LR"({"rasterFunction": "A", "rasterFunctionArguments": [1]})",
                                deepArguments};
  for (const std::wstring& text : texts) {
    ComPtr<IUnknown> function;
    // Only the first 80 characters are shown on failure, as the deeply nested text would flood the
    // log.
    EXPECT_EQ(E_INVALIDARG, ReadTemplate(text.c_str(), function)) << ole::ToUtf8(text.substr(0, 80));
    EXPECT_FALSE(function);
    EXPECT_FALSE(modelra_test::LastError().empty());
  }
  auto serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ASSERT_TRUE(serializer);
  ComPtr<IUnknown> function;
  // The text "{}" is itself refused with E_INVALIDARG above, so E_POINTER here shows that a
  // missing output pointer is reported ahead of a bad template.
  EXPECT_EQ(E_POINTER, serializer->ReadFunctionTemplate(L"{}", nullptr, nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, serializer->ReadFunctionTemplate(nullptr, nullptr, nullptr, function.GetAddressOf()));
  // Options are not taken: asked for them, the read refuses.
  EXPECT_EQ(E_INVALIDARG, serializer->ReadFunctionTemplate(LR"({"rasterFunction": "A"})", serializer.get(), nullptr,
                                                           function.GetAddressOf()));
  EXPECT_FALSE(function);
}

TEST(RasterFunctionTemplate, WriterRefusesWhatIsNoNamedFunction) {
  auto writer = Make<IRasterFunctionJSONWriter>(CLSID_RasterFunctionJSONWriter);
  ASSERT_TRUE(writer);
  ComPtr<IJSONObject> json;
  EXPECT_EQ(E_INVALIDARG, writer->WriteFunction(nullptr, L"", json.GetAddressOf()));
  // The writer is a valid COM object but not a raster function, so it stands in for an argument of
  // the wrong kind.
  EXPECT_EQ(E_INVALIDARG, writer->WriteFunction(writer.get(), L"", json.GetAddressOf()));
  // Made by class id, a function is empty: it has no name to write.
  auto empty = Make<IRasterFunction>(CLSID_RasterFunction);
  ASSERT_TRUE(empty);
  EXPECT_EQ(E_INVALIDARG, writer->WriteFunction(empty.get(), L"", json.GetAddressOf()));
  // One pointer served all three refused calls, so this confirms that none of them handed out an
  // object.
  EXPECT_FALSE(json);
  ComPtr<IUnknown> function;
  ASSERT_EQ(S_OK, ReadTemplate(LR"({"rasterFunction": "A"})", function));
  // The function is a good one this time, leaving the null output as the only cause of the error.
  EXPECT_EQ(E_POINTER, writer->WriteFunction(function.get(), L"", nullptr));
}

}  // namespace
