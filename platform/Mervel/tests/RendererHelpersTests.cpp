// Field names without their table's qualifier, field number formats, and rule symbols.
#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/FieldNames.h>
#include <Mervel/NumberFormats.h>
#include <Mervel/RuleSymbolConverter.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "TestSupport.h"

namespace {

// The result of the creation is dropped, so a failure shows only as an empty pointer; Countries
// tests for that before it calls the factory.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

// A JSON error is recorded with its text but does not end the test, so callers still assert the
// pointer before they use it.
template <class I>
ComPtr<I> Parse(const wchar_t* json) {
  ComPtr<ICIMSerializer> serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(json, &object)) << json;
  return object.As<I>();
}

// Opens the sample GeoPackage anew on each call. A factory, file or table that cannot be had gives
// an empty pointer rather than a recorded failure, so each test asserts the table first.
ComPtr<ITable> Countries() {
  ComPtr<IWorkspaceFactory> factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ComPtr<ITable> countries;
  if (factory && SUCCEEDED(factory->OpenFromFile(BString((ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()), &workspace)))
    workspace->OpenTable(BString(L"countries"), &countries);
  return countries;
}

TEST(FieldNames, Unqualify) {
  ComPtr<ITable> countries = Countries();
  ASSERT_TRUE(countries);
  // The qualifier goes only when it names the given table, in any case: COUNTRIES.name gives name,
  // while cities.name stays whole. A name that ends at the dot also stays, since nothing would be
  // left of it.
  struct Case {
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {{L"countries.iso_a3", L"iso_a3"}, {L"COUNTRIES.name", L"name"}, {L"name", L"name"},
               {L"cities.name", L"cities.name"}, {L"countries.", L"countries."}, {L"", L""}};
  for (const Case& c : cases) {
    BString out;
    EXPECT_EQ(S_OK, Kesh::UnqualifyFieldName(countries.get(), c.name, out.Out()));
    EXPECT_EQ(c.expected, out.str()) << c.name;
  }
  // With no table there is nothing to compare the qualifier with, so the name comes back as it
  // was, with S_OK.
  BString unchanged;
  EXPECT_EQ(S_OK, Kesh::UnqualifyFieldName(nullptr, L"countries.name", unchanged.Out()));
  EXPECT_EQ(L"countries.name", unchanged.str());
  EXPECT_EQ(E_POINTER, Kesh::UnqualifyFieldName(countries.get(), L"x", nullptr));
}

// The numeric format of the field's description becomes a classic one; other fields,
// other formats and no display table give none.
TEST(NumberFormats, FromFieldDescriptions) {
  ComPtr<ITable> countries = Countries();
  // pop_est has a description with a format, name has a description without one, and continent,
  // asked for below, has no description.
  ComPtr<ICIMDisplayTableDefinition> display = Parse<ICIMDisplayTableDefinition>(
      LR"({"type":"CIMFeatureTable","fieldDescriptions":[
        {"type":"CIMFieldDescription","fieldName":"pop_est","numberFormat":{"type":"CIMNumericFormat",
         "roundingOption":1,"roundingValue":3,"useSeparator":true,"zeroPad":true}},
        {"type":"CIMFieldDescription","fieldName":"name"}]})");
  ASSERT_TRUE(display);
  ComPtr<INumberFormat> format;
  // The field is asked for as countries.POP_EST but described as pop_est, so the lookup has to
  // drop the qualifier and ignore case to find it.
  ASSERT_EQ(S_OK, Kesh::Get9xNumberFormat(display.get(), countries.get(), L"countries.POP_EST", &format));
  ASSERT_TRUE(format);
  // The starting values differ from the expected ones, so a getter that writes nothing fails the
  // comparisons below.
  LONG option = 0, value = 0;
  VARIANT_BOOL separator = VARIANT_FALSE, pad = VARIANT_FALSE;
  format->get_RoundingOption(&option);
  format->get_RoundingValue(&value);
  format->get_UseSeparator(&separator);
  format->get_ZeroPad(&pad);
  EXPECT_EQ(1, option);
  EXPECT_EQ(3, value);
  EXPECT_EQ(VARIANT_TRUE, separator);
  EXPECT_EQ(VARIANT_TRUE, pad);
  // S_FALSE means that there is no format, not an error. The pointer that held the pop_est format
  // has to be empty afterwards, so no caller can go on with an earlier field's format.
  for (const wchar_t* field : {L"name", L"continent"}) {
    EXPECT_EQ(S_FALSE, Kesh::Get9xNumberFormat(display.get(), countries.get(), field, &format)) << field;
    EXPECT_FALSE(format);
  }
  EXPECT_EQ(S_FALSE, Kesh::Get9xNumberFormat(nullptr, countries.get(), L"pop_est", &format));
  EXPECT_EQ(E_POINTER, Kesh::Get9xNumberFormat(display.get(), countries.get(), L"pop_est", nullptr));
}

// A rule with a fixed id and name whose symbol text is set by the test, so the cases differ only
// in that text and the geometry type.
class TextRule : public QzObject<IRule> {
 public:
  explicit TextRule(const wchar_t* text) : text_(text) {}
  HRESULT get_RuleID(LONG* id) override { return *id = 1, S_OK; }
  HRESULT get_Name(BSTR* name) override { return BString(L"r").CopyTo(name); }
  HRESULT get_SymbolText(BSTR* text) override { return text_.CopyTo(text); }

 private:
  BString text_;
};

// A rule's symbol is handed out when it reads as a symbol of the geometry type.
TEST(RuleSymbolConverter, ReadsAndChecksTheSymbol) {
  ComPtr<IRuleSymbolConverter> converter = Make<IRuleSymbolConverter>(Kesh::CLSID_RuleSymbolConverter);
  ASSERT_TRUE(converter);
  const wchar_t* point = LR"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[]}})";
  // One point symbol passes for geometry types 1 and 2 and is refused for 4. The later rows fail
  // at different depths: a reference that holds no symbol, an object that is no reference, broken
  // JSON and no text. All of them give the same E_INVALIDARG.
  struct Case {
    const wchar_t* text;
    LONG geometryType;
    HRESULT hr;
  } cases[] = {{point, 1, S_OK},
               {point, 2, S_OK},
               {point, 4, E_INVALIDARG},
               {LR"({"type":"CIMSymbolReference","symbol":{"type":"CIMLineSymbol","symbolLayers":[]}})", 3, S_OK},
               {LR"({"type":"CIMSymbolReference"})", 1, E_INVALIDARG},
               {LR"({"type":"CIMRGBColor","values":[1,2,3,100]})", 1, E_INVALIDARG},
               {L"[[[[[[[[", 1, E_INVALIDARG},
               {L"", 1, E_INVALIDARG}};
  for (const Case& c : cases) {
    ComPtr<IRule> rule(new TextRule(c.text));
    // The new object already counts one reference and the ComPtr adds its own. This gives up the
    // first, so the rule goes away with the pointer at the end of each pass.
    rule->Release();
    ComPtr<IRuleSymbolHolder> holder;
    EXPECT_EQ(c.hr, converter->ConvertRule(rule.get(), c.geometryType, BString(L"Port"), &holder)) << c.text;
    // A holder comes back exactly when the call succeeds.
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(holder)) << c.text;
    if (holder) {
      ComPtr<ICIMSymbolReference> reference;
      EXPECT_EQ(S_OK, holder->get_SymbolReference(&reference));
      EXPECT_TRUE(reference);
    }
  }
  // Both calls pass a null rule, and only the out pointer differs. The second gives E_POINTER, so
  // a null out pointer takes precedence over the bad rule.
  ComPtr<IRuleSymbolHolder> holder;
  EXPECT_EQ(E_INVALIDARG, converter->ConvertRule(nullptr, 1, BString(L"Port"), &holder));
  EXPECT_EQ(E_POINTER, converter->ConvertRule(nullptr, 1, BString(L"Port"), nullptr));
}

}  // namespace
