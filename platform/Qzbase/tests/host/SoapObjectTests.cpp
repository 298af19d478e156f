// XML-typed elements of SOAP messages: objects read by the type the caller names, written
// under their registered type, and request XML refused with a clear text.
#include <string>

#include <gtest/gtest.h>

#include <ole/errorinfo.h>

#include "Qzbase/BString.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/PropertySet.h"
#include "Qzbase/SoapMessage.h"
#include "Qzbase/ValueArrays.h"
#include "Qzbase/XMLTypes.h"

namespace {

// Bound to the prefix t in Envelope. Elements outside this namespace are refused as foreign, so
// test data has to use the prefix.
const std::string kNs = "http://schemas.ovra.example/mapserver";

// The parameters become the children of the method element Find, in order, and are later read by
// index. The prolog goes in front of the root element, the only place where XML allows a document
// type.
std::string Envelope(const std::string& parameters, const std::string& prolog = "") {
  return prolog +
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:t=\"" + kNs + "\"><soap:Body><t:Find>" + parameters + "</t:Find></soap:Body></soap:Envelope>";
}

// Reading takes the error object off the thread, so a second call gives an empty text.
std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  BString text;
  if (GetErrorInfo(0, &info) == S_OK && info) info->GetDescription(&text);
  return text.str();
}

// Reads the first element of the envelope as typeName; the error text on failure.
HRESULT ReadFirst(const std::string& xml, const wchar_t* typeName, ComPtr<IUnknown>& object, std::wstring* error) {
  // Clears what an earlier case may have left behind, so the text read at the end belongs to this
  // call.
  SetErrorInfo(0, nullptr);
  ComPtr<ISoapMessage> message;
  HRESULT hr = QzParseSoapEnvelope(xml, &message);
  // A refusal can come from parsing the envelope or from reading the object; both end in the same
  // result and error text, so callers need not know which step it was.
  if (SUCCEEDED(hr)) {
    ComPtr<ISoapParameters> parameters;
    message->GetParameters(&parameters);
    hr = parameters->GetObject(0, c_bstr_xml_ns_ovra, BString(typeName), &object);
  }
  *error = LastError();
  return hr;
}

TEST(SoapObjectTest, ArrayOfIntAndPropertySetTravelThroughAnEnvelope) {
  ComPtr<ILongArray> ids;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_LongArray, nullptr, 0, ole::iid_of<ILongArray>(), ids.OutVoid()));
  ids->Add(3);
  ids->Add(-7);
  ComPtr<IPropertySet> info;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_PropertySet, nullptr, 0, ole::iid_of<IPropertySet>(), info.OutVoid()));
  VARIANT v;
  v.vt = VT_BSTR;
  // Holds characters that XML must escape, to show that they come back unchanged.
  v.bstrVal = SysAllocString(L"Welt & <Karte>");
  info->SetProperty(BString(L"Title"), v);
  // The string still belongs to this variant after SetProperty, so it is freed before the variant
  // is reused for plain numbers.
  VariantClear(&v);
  v.vt = VT_R8;
  // 0.1 has no exact binary form, so the comparison at the end holds only if enough digits are
  // written.
  v.dblVal = 0.1;
  info->SetProperty(BString(L"Scale"), v);
  v.vt = VT_DATE;
  // Days since 30 December 1899: 45291 is 31 December 2023, and a quarter of a day is 06:00, the
  // time searched for in the XML below.
  v.date = 45291.25;
  info->SetProperty(BString(L"Updated"), v);

  ComPtr<ISoapMessage> response;
  ASSERT_EQ(S_OK, QzCreateSoapMessage(&response));
  response->SetMethodName(BString(L"FindResponse"));
  response->SetNamespace(c_bstr_xml_ns_ovra);
  ComPtr<ISoapParameters> out;
  response->GetParameters(&out);
  ASSERT_EQ(S_OK, out->AddObject(BString(L"LayerIDs"), ids.get()));
  ASSERT_EQ(S_OK, out->AddObject(BString(L"Info"), info.get()));
  ASSERT_EQ(S_OK, out->AddInteger(BString(L"Count"), 2));
  std::string xml;
  ASSERT_EQ(S_OK, QzWriteSoapEnvelope(response, &xml));
  EXPECT_NE(std::string::npos, xml.find("xsi:type=\"xs:dateTime\">2023-12-31T06:00:00.000Z<")) << xml;

  ComPtr<ISoapMessage> back;
  ASSERT_EQ(S_OK, QzParseSoapEnvelope(xml, &back));
  ComPtr<ISoapParameters> in;
  back->GetParameters(&in);
  ComPtr<IUnknown> object;
  // Parameters are read by position, in the order they were added: 0 is LayerIDs, 1 is Info and 2
  // is Count. The caller names the expected type.
  ASSERT_EQ(S_OK, in->GetObject(0, c_bstr_xml_ns_ovra, BString(L"ArrayOfInt"), &object)) << xml;
  ComPtr<ILongArray> idsBack = object.As<ILongArray>();
  ASSERT_TRUE(idsBack);
  LONG count = 0, first = 0, second = 0;
  idsBack->get_Count(&count);
  idsBack->get_Element(0, &first);
  idsBack->get_Element(1, &second);
  EXPECT_EQ(2, count);
  EXPECT_EQ(3, first);
  EXPECT_EQ(-7, second);
  ASSERT_EQ(S_OK, in->GetObject(1, c_bstr_xml_ns_ovra, BString(L"PropertySet"), &object)) << xml;
  ComPtr<IPropertySet> infoBack = object.As<IPropertySet>();
  ASSERT_TRUE(infoBack);
  VARIANT_BOOL equal = VARIANT_FALSE;
  infoBack->IsEqual(info.get(), &equal);
  EXPECT_EQ(VARIANT_TRUE, equal) << xml;
  LONG n = 0;
  ASSERT_EQ(S_OK, in->GetInteger(2, &n));
  EXPECT_EQ(2, n);
}

TEST(SoapObjectTest, RefusalsNameTheElementAndType) {
  // The 80 levels are properly closed, so the nesting depth is what gets refused.
  const std::string deep = [] {
    std::string open, close;
    for (int i = 0; i < 80; ++i) open += "<t:Int>", close += "</t:Int>";
    return "<t:LayerIDs>" + open + close + "</t:LayerIDs>";
  }();
  // The cases fall into three groups: XML refused as such (document type, depth, size), names that
  // do not fit (namespace, xsi:type, stray elements or text), and values that do not parse.
  // 4294967296 is two to the power of 32, which cut to 32 bits would pass as 0. The oversized case
  // fills the whole limit with blanks, so the envelope around them takes it over.
  const struct {
    const char* what;
    std::string xml;
    const wchar_t* type;
    const wchar_t* text;  // a part of the error text
  } cases[] = {
      {"doctype", Envelope("<t:LayerIDs/>", "<!DOCTYPE x [<!ENTITY e \"1\">]>"), L"ArrayOfInt", L"document type"},
      {"external entity",
       Envelope("<t:LayerIDs><t:Int>&e;</t:Int></t:LayerIDs>", "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"),
       L"ArrayOfInt", L"document type"},
      {"foreign namespace", Envelope("<LayerIDs xmlns=\"urn:other\"><Int>1</Int></LayerIDs>"), L"ArrayOfInt",
       L"foreign namespace"},
      {"foreign child", Envelope("<t:LayerIDs><Int xmlns=\"urn:other\">1</Int></t:LayerIDs>"), L"ArrayOfInt",
       L"foreign namespace"},
      {"deep nesting", Envelope(deep), L"ArrayOfInt", L"nested"},
      {"oversized", Envelope("<t:LayerIDs>" + std::string(kQzXmlMaxBytes, ' ') + "</t:LayerIDs>"), L"ArrayOfInt",
       L"too large"},
      {"wrong xsi:type", Envelope("<t:LayerIDs xsi:type=\"t:PropertySet\"/>"), L"ArrayOfInt",
       L"\"LayerIDs\" is not a valid ArrayOfInt: xsi:type PropertySet is not a kind of ArrayOfInt"},
      {"unknown xsi:type", Envelope("<t:LayerIDs xsi:type=\"t:Shell\"/>"), L"ArrayOfInt", L"Shell"},
      {"foreign xsi:type", Envelope("<t:LayerIDs xsi:type=\"xs:string\"/>"), L"ArrayOfInt", L"foreign namespace"},
      {"junk element", Envelope("<t:LayerIDs><t:Int>1</t:Int><t:Script>x</t:Script></t:LayerIDs>"), L"ArrayOfInt",
       L"Script is not an item of ArrayOfInt"},
      {"junk text", Envelope("<t:LayerIDs>junk<t:Int>1</t:Int></t:LayerIDs>"), L"ArrayOfInt", L"text where elements"},
      {"bad integer", Envelope("<t:LayerIDs><t:Int>1x</t:Int></t:LayerIDs>"), L"ArrayOfInt", L"\"1x\" is not an integer"},
      {"integer out of range", Envelope("<t:LayerIDs><t:Int>4294967296</t:Int></t:LayerIDs>"), L"ArrayOfInt",
       L"not an integer"},
      {"unknown type", Envelope("<t:LayerIDs/>"), L"NoSuchType", L"unknown"},
      {"untyped value", Envelope("<t:Info><t:Property><t:Key>a</t:Key><t:Value>1</t:Value></t:Property></t:Info>"),
       L"PropertySet", L"PropertySet"},
  };
  for (const auto& c : cases) {
    ComPtr<IUnknown> object;
    std::wstring error;
    EXPECT_EQ(E_INVALIDARG, ReadFirst(c.xml, c.type, object, &error)) << c.what;
    // A refused element must leave no half-read object with the caller.
    EXPECT_FALSE(object) << c.what;
    // Only a part of the text is compared, so the wording around it may change as long as the
    // reason, and where listed the element and type, stay in it.
    EXPECT_NE(std::wstring::npos, error.find(c.text)) << c.what << ": " << ole::ToUtf8(error);
  }
}

TEST(SoapObjectTest, OnlyTheOvraNamespaceIsKnownAndScalarsAreNoObjects) {
  ComPtr<ISoapMessage> message;
  ASSERT_EQ(S_OK, QzParseSoapEnvelope(Envelope("<t:LayerIDs><t:Int>1</t:Int></t:LayerIDs>"), &message));
  ComPtr<ISoapParameters> parameters;
  message->GetParameters(&parameters);
  ComPtr<IUnknown> object;
  // The document itself is fine; it is the namespace asked for that is unknown. The next call
  // reads the same parameter successfully, so a refused read does not use it up.
  EXPECT_EQ(E_INVALIDARG, parameters->GetObject(0, BString(L"urn:other"), BString(L"ArrayOfInt"), &object));
  ASSERT_EQ(S_OK, parameters->GetObject(0, c_bstr_xml_ns_ovra, BString(L"ArrayOfInt"), &object));
  EXPECT_TRUE(object.As<ILongArray>());
  // An object of no registered type is refused and nothing is added.
  ComPtr<ISoapMessage> response;
  QzCreateSoapMessage(&response);
  ComPtr<ISoapParameters> out;
  response->GetParameters(&out);
  // A SOAP message serves as an object that has no registered XML type.
  EXPECT_EQ(E_INVALIDARG, out->AddObject(BString(L"Result"), message.get()));
  // Starts at -1 so that the expected 0 must come from GetCount.
  LONG count = -1;
  out->GetCount(&count);
  EXPECT_EQ(0, count);
}

}  // namespace
