/*
 * Runs a JSONWebConverter through its COM interface and through the C++ object behind it. Values
 * go in on one side and are checked on the other: put_Settings feeds the object's accessors, and
 * messages added on the object come back from get_Message and get_ErrorMessages. Nearly every case
 * builds its own Converter, because settings and messages stay with the object from call to call.
 * State outside the converter, namely the installed host configuration and COM's error info, is
 * set or cleared by the test that depends on it.
 */
#include <functional>

#include <gtest/gtest.h>

#include <Qzbase/HostConfiguration.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "WebMapTestSupport.h"

namespace {

using webmaptest::Converter;
using webmaptest::ParseObject;
namespace WebMapConstants = Kesh::WebMapConstants;

// Checks every SetProperty, so a value that could not be stored shows up here and not later as a
// setting the converter seems to ignore.
ComPtr<IPropertySet> Settings(std::initializer_list<std::pair<const wchar_t*, Variant>> values) {
  ComPtr<IPropertySet> set = ovra::CreateAsPropertySet(CLSID_PropertySet);
  EXPECT_TRUE(set);
  for (const auto& [name, value] : values) EXPECT_EQ(set->SetProperty(BString(name), value), S_OK);
  return set;
}

// Builds the VARIANT by hand because VARIANT_TRUE is -1, not 1, and because the type tag must be
// VT_BOOL: the LONG row of the table below holds 1 and has to leave its flag off.
Variant Bool(bool value) {
  Variant v;
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Each setting is read only from its own VARIANT type.
TEST(ConverterSettings, EachSettingTakesOnlyItsType) {
  using Flag = std::function<bool(const ovra::JSONWebConverter&)>;
  // One setting per row. The text "true" and the number 1 are not coerced, so both leave the flag
  // false. The last two rows spell one name in different case and both turn the flag on, so the
  // name is matched without regard to case.
  struct Case {
    const wchar_t* name;
    Variant value;
    // Wraps a pointer to a member function, so calling it with the converter object runs that
    // accessor.
    Flag flag;
    bool expected;
  } cases[] = {
      {WebMapConstants::c_allowBetaFeatures, Bool(true), &ovra::JSONWebConverter::AllowBetaFeatures, true},
      {WebMapConstants::c_allowBetaFeatures, Variant(L"true"), &ovra::JSONWebConverter::AllowBetaFeatures, false},
      {WebMapConstants::c_allowBetaFeatures, Variant(static_cast<LONG>(1)), &ovra::JSONWebConverter::AllowBetaFeatures, false},
      {WebMapConstants::c_treatBrokenLayersAsErrors, Bool(true), &ovra::JSONWebConverter::TreatBrokenLayersAsErrors,
       true},
      {WebMapConstants::c_runningInPrintingService, Bool(true), &ovra::JSONWebConverter::RunningInPrintingService,
       true},
      {L"ValidateLayersForSDK", Bool(true), &ovra::JSONWebConverter::ValidateLayers, true},
      {L"validatelayersforsdk", Bool(true), &ovra::JSONWebConverter::ValidateLayers, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.name));
    // A new converter for each row: a flag that a set lacks keeps its earlier value, so a shared
    // object could carry true from one row into the next.
    Converter converter;
    EXPECT_EQ(converter.converter->put_Settings(Settings({{c.name, c.value}}).get()), S_OK);
    EXPECT_EQ(c.flag(*converter.object), c.expected);
  }
}

TEST(ConverterSettings, BaseUriAndRefererAndTheStoredSet) {
  Converter converter;
  // Starts as a non-null dummy, which is never dereferenced, so the null found afterwards must
  // have been written by get_Settings.
  IPropertySet* none = reinterpret_cast<IPropertySet*>(1);
  EXPECT_EQ(converter.converter->get_Settings(&none), S_OK);
  EXPECT_EQ(none, nullptr);
  ComPtr<IPropertySet> out;
  EXPECT_EQ(converter.converter->get_Settings(nullptr), E_POINTER);
  EXPECT_TRUE(converter->BaseUri().IsEmpty());

  ComPtr<IPropertySet> first = Settings({{WebMapConstants::c_baseUri, Variant(L"file:/data/maps")},
                                         {WebMapConstants::c_allowBetaFeatures, Bool(true)},
                                         {L"externalReferer", Variant(L"https://maps.example.org/")}});
  EXPECT_EQ(converter.converter->put_Settings(first.get()), S_OK);
  EXPECT_EQ(converter->BaseUri(), L"file:/data/maps");
  EXPECT_EQ(converter->Referer(), L"https://maps.example.org/");
  EXPECT_EQ(converter.converter->get_Settings(out.GetAddressOf()), S_OK);
  // The same pointer comes back, so the converter keeps the caller's set itself and not a copy.
  EXPECT_EQ(out.get(), first.get());

  // A null set is stored but changes no setting.
  EXPECT_EQ(converter.converter->put_Settings(nullptr), S_OK);
  EXPECT_EQ(converter.converter->get_Settings(out.GetAddressOf()), S_OK);
  EXPECT_FALSE(out);
  EXPECT_EQ(converter->BaseUri(), L"file:/data/maps");
  EXPECT_TRUE(converter->AllowBetaFeatures());

  // A later set without a base URI empties it; a base URI of another type does too. Flags it lacks stay.
  EXPECT_EQ(converter.converter->put_Settings(Settings({{WebMapConstants::c_baseUri, Variant(static_cast<LONG>(3))}}).get()), S_OK);
  EXPECT_TRUE(converter->BaseUri().IsEmpty());
  EXPECT_TRUE(converter->AllowBetaFeatures());
  EXPECT_EQ(converter->Referer(), L"https://maps.example.org/");
}

// Under a host the referer comes from the request properties; the "externalReferer" setting replaces it.
TEST(ConverterSettings, RefererOfTheHostsRequest) {
  // Only a JSON object with a text "referer" yields a referer. A number, JSON that breaks off and
  // an array each give an empty one, and the converter can still be used.
  struct Case {
    const wchar_t* requestProperties;
    const wchar_t* referer;
  } cases[] = {
      {L"{\"referer\":\"https://app.example.org/\"}", L"https://app.example.org/"},
      {L"{\"referer\":7}", L""},
      {L"{\"referer\":", L""},
      {L"[\"referer\"]", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.requestProperties));
    auto configuration = std::make_shared<HostConfiguration>();
    HostConfiguration::SetProperty(configuration->environmentProperties, L"requestProperties",
                                   Variant(c.requestProperties));
    // Goes in before the converter is built, so the converter meets the host's request properties
    // from its construction on.
    QzInstallHostConfiguration(configuration);
    {
      // The inner block ends this converter's life before the configuration is taken out again.
      Converter converter;
      EXPECT_TRUE(converter->InServerEnvironment());
      EXPECT_EQ(converter->Referer(), c.referer);
      converter.converter->put_Settings(Settings({{L"externalReferer", Variant(L"https://other.example.org/")}}).get());
      EXPECT_EQ(converter->Referer(), L"https://other.example.org/");
    }
    // Without this the next row, and the converter built after the loop, would still run under
    // this row's host.
    QzInstallHostConfiguration(nullptr);
  }
  Converter outside;
  EXPECT_FALSE(outside->InServerEnvironment());
  EXPECT_TRUE(outside->Referer().IsEmpty());
}

TEST(ConverterMessages, ErrorsJoinedInOrderAndTheListOnlyGrows) {
  Converter converter;
  // Type 0 is a warning and 1 an error. E_INVALIDARG is returned for both kinds even though the
  // message is stored, as the count of 4 shows, so the result does not tell whether adding worked.
  EXPECT_EQ(converter->AddConverterMessage(L"w1", 0), E_INVALIDARG);
  EXPECT_EQ(converter->AddConverterMessage(L"e1", 1), E_INVALIDARG);
  EXPECT_EQ(converter->AddConverterMessage(L"w2", 0), E_INVALIDARG);
  EXPECT_EQ(converter->AddConverterMessage(L"e2", 1), E_INVALIDARG);

  LONG count = 0;
  EXPECT_EQ(converter.converter->get_MessageCount(&count), S_OK);
  EXPECT_EQ(count, 4);
  BString text;
  // Warnings are skipped before joining: w1, e1, w2, e2 with "; " become "e1; e2", with no
  // separator left where w2 stood. A null separator joins the texts directly.
  EXPECT_EQ(converter.converter->get_ErrorMessages(BString(L"; "), nullptr, text.Out()), S_OK);
  EXPECT_EQ(text, L"e1; e2");
  EXPECT_EQ(converter.converter->get_ErrorMessages(nullptr, nullptr, text.Out()), S_OK);
  EXPECT_EQ(text, L"e1e2");
  // A null out-pointer gives E_FAIL here, unlike get_Message and get_MessageCount, which give
  // E_POINTER.
  EXPECT_EQ(converter.converter->get_ErrorMessages(BString(L";"), nullptr, nullptr), E_FAIL);

  // The index is zero-based and counts warnings and errors together, so 2 is w2.
  EXPECT_EQ(converter.converter->get_Message(2, text.Out()), S_OK);
  EXPECT_EQ(text, L"w2");
  // The index is checked before the out-pointer.
  for (LONG index : {-1L, 4L}) {
    // With four messages the valid indexes are 0 to 3, so -1 and 4 are the nearest ones outside at
    // either end.
    EXPECT_EQ(converter.converter->get_Message(index, text.Out()), E_INVALIDARG) << index;
    EXPECT_EQ(converter.converter->get_Message(index, nullptr), E_INVALIDARG) << index;
  }
  EXPECT_EQ(converter.converter->get_Message(0, nullptr), E_POINTER);
  EXPECT_EQ(converter.converter->get_MessageCount(nullptr), E_POINTER);

  // Conversions add to the list and never clear it.
  ComPtr<ICIMMapDocument> document;
  converter.converter->ConvertWebMapToCIM(ParseObject(L"{\"version\":\"9.0\"}").get(), nullptr,
                                          document.GetAddressOf());
  converter.converter->ConvertWebMapToCIM(ParseObject(L"{}").get(), nullptr, document.GetAddressOf());
  EXPECT_EQ(converter.converter->get_MessageCount(&count), S_OK);
  // The four messages added by hand plus one. Of the two maps, "9.0" is the one the version check
  // refuses, as 9 is above 2, while a map without a version passes it.
  EXPECT_EQ(count, 5);
  EXPECT_EQ(converter.converter->get_Message(0, text.Out()), S_OK);
  EXPECT_EQ(text, L"w1");
}

TEST(ConverterMessages, OnlyWarningsGiveAnEmptyErrorText) {
  Converter converter;
  converter->AddConverterMessage(L"w1", 0);
  // Starts with text, so an out-parameter left untouched would be noticed.
  BString text(L"x");
  EXPECT_EQ(converter.converter->get_ErrorMessages(BString(L";"), nullptr, text.Out()), S_OK);
  EXPECT_TRUE(text.IsEmpty());
  // The result is an allocated empty string. A null BSTR also counts as empty text, so the check
  // above could not tell the two apart.
  EXPECT_NE(text.get(), nullptr);
}

TEST(ConverterMessages, MissingPropertyAndErrorInfo) {
  Converter converter;
  EXPECT_EQ(converter->AddMissingPropertyMessage(L"url"), E_INVALIDARG);
  ASSERT_EQ(converter->Messages().size(), 1u);
  EXPECT_EQ(converter->Messages()[0].text, L"Required 'url' property missing from web map JSON.");
  EXPECT_EQ(converter->Messages()[0].type, 1u);

  // Clears the thread's error object first, since one left by earlier calls could be picked up as
  // a message. With none set the result is S_FALSE and the list does not grow.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(converter->AddErrorInfoMessage(), S_FALSE);
  EXPECT_EQ(converter->Messages().size(), 1u);
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.GetAddressOf()), S_OK);
  // SetDescription takes a non-const pointer although it only reads the text, hence the cast.
  create->SetDescription(const_cast<wchar_t*>(L"The layer's data cannot be read."));
  SetErrorInfo(0, create.As<IErrorInfo>().get());
  // The description of the thread's error object becomes the message text, with type 1, and the
  // call reports E_FAIL.
  EXPECT_EQ(converter->AddErrorInfoMessage(), E_FAIL);
  ASSERT_EQ(converter->Messages().size(), 2u);
  EXPECT_EQ(converter->Messages()[1].text, L"The layer's data cannot be read.");
  EXPECT_EQ(converter->Messages()[1].type, 1u);
}

// Only the major numbers are compared; what is not a number passes, what no integer holds is too new.
TEST(ConverterVersionCheck, MajorVersionsAgainstTheSupportedOne) {
  // A null message means that none may be added. Against "2.31", "2.99" passes because 2 equals 2,
  // and "3.0" fails. 4294967298.5 is 2^32 + 2 and a half: cut to 32 bits its major number would be
  // 2 and pass, so the range has to be checked before any conversion to an integer. The number 3.5
  // passes where the text "3.0" fails, so a version that is not text is not compared.
  struct Case {
    const wchar_t* json;
    HRESULT expected;
    const wchar_t* message;
  } cases[] = {
      {L"{\"version\":\"2.99\"}", S_OK, nullptr},
      {L"{\"version\":\"3.0\"}", E_FAIL, L"Web map version 3.0 not supported."},
      {L"{}", S_OK, nullptr},
      {L"{\"version\":\"abc\"}", S_OK, nullptr},
      {L"{\"version\":\"-7\"}", S_OK, nullptr},
      {L"{\"version\":\"1e400\"}", E_FAIL, L"Web map version 1e400 not supported."},
      {L"{\"version\":\"-1e400\"}", E_FAIL, L"Web map version -1e400 not supported."},
      {L"{\"version\":\"nan\"}", E_FAIL, L"Web map version nan not supported."},
      {L"{\"version\":\"4294967298.5\"}", E_FAIL, L"Web map version 4294967298.5 not supported."},
      {L"{\"version\":3.5}", S_OK, nullptr},
      {L"{\"version\":2.1}", S_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.json));
    Converter converter;
    EXPECT_EQ(converter->CheckWebMapVersion(ParseObject(c.json).get(), L"2.31"), c.expected);
    ASSERT_EQ(converter->Messages().size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(converter->Messages()[0].text, c.message);
      EXPECT_EQ(converter->Messages()[0].type, 1u);
    }
  }
}

TEST(ConverterBaseUri, ScopeReplacesAndRestoresTheReadersBase) {
  Kesh::JSONDeserializerRendix reader;
  reader.SetBaseUri(L"file:/before");
  {
    // An empty base is not applied, so the reader keeps the one it had.
    ovra::JSONWebConverter::ScopedBaseUri scope(reader, String());
    EXPECT_EQ(reader.BaseUri(), L"file:/before");
  }
  {
    // The scope needs a name: its destructor restores the former base, and an unnamed temporary
    // would do that before the next statement.
    ovra::JSONWebConverter::ScopedBaseUri scope(reader, String(L"file:/web"));
    EXPECT_EQ(reader.BaseUri(), L"file:/web");
  }
  EXPECT_EQ(reader.BaseUri(), L"file:/before");
}

TEST(ConverterState, DefaultsDocumentDefinitionsAndTheAuxiliaryObject) {
  Converter converter;
  EXPECT_DOUBLE_EQ(converter->WebMapVersion(), 2.31);
  // Each call uses up an id, so the order of these two calls matters.
  EXPECT_EQ(converter->NextSublayerId(), 1000);
  EXPECT_EQ(converter->NextSublayerId(), 1001);
  EXPECT_TRUE(converter->PendingDefinitions());
  EXPECT_TRUE(converter->StringList());
  EXPECT_TRUE(converter->GeometryConverter());
  EXPECT_FALSE(converter->GetDocumentDefinitions());

  ComPtr<ICIMLayerDocument> layerDocument = ovra::CreateAs<ICIMLayerDocument>(CLSID_CIMLayerDocument);
  ComPtr<IArrayOfCIMDefinition> layers = ovra::CreateCIMDefinitionArray();
  ASSERT_TRUE(layerDocument && layers);
  layerDocument->putref_LayerDefinitions(layers.get());
  // The accessor returns a reference that can be assigned. Until a layer document is put there,
  // GetDocumentDefinitions gives null; afterwards it gives that document's own array.
  converter->CurrentLayerDocument() = layerDocument;
  EXPECT_EQ(converter->GetDocumentDefinitions().get(), layers.get());

  ComPtr<IUnknown> auxiliary;
  EXPECT_EQ(converter.converter->get_AuxiliaryObject(auxiliary.GetAddressOf()), S_OK);
  EXPECT_FALSE(auxiliary);
  // The object is held as a plain IUnknown, so an array serves as well as anything else, and the
  // same pointer comes back.
  EXPECT_EQ(converter.converter->put_AuxiliaryObject(layers.get()), S_OK);
  EXPECT_EQ(converter.converter->get_AuxiliaryObject(auxiliary.GetAddressOf()), S_OK);
  EXPECT_EQ(auxiliary.get(), static_cast<IUnknown*>(layers.get()));
  EXPECT_EQ(converter.converter->get_AuxiliaryObject(nullptr), E_POINTER);
}

}  // namespace
