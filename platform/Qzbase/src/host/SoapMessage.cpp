/*
 * Converts SOAP 1.1 request text into a message object, and a message object back into envelope
 * text. A message holds a method name, a namespace and one shared parameter list. Parsing walks
 * from Envelope to Body to the first element in it, and stores that element's children as
 * parameters, both as plain text and as a node subtree. Writing goes the other way and takes the
 * subtree where a parameter has one, else the text. Typed getters interpret the stored text only
 * when asked, so a badly formed number shows up in the getter and not while parsing.
 */
#include "Qzbase/SoapMessage.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "Qzbase/Base64.h"
#include "Qzbase/BString.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/String.h"
#include "Qzbase/XMLTypes.h"
#include "xml/XmlNodeLibxml.h"
#include "host/HostState.h"

// Allocated once during static initialisation and not freed in this code, so it can be used only
// after that initialisation has run.
const BSTR c_bstr_xml_ns_ovra = SysAllocString(kQzXmlNsOvra);

namespace {

const char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// The length comes from the BSTR itself, so embedded zero characters survive; a null BSTR becomes
// the empty string.
std::wstring FromBSTR(BSTR b) { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }

// Widening char by char is enough because Base64 text is plain ASCII.
std::wstring Base64(const unsigned char* data, size_t size) {
  const std::string text = QzBase64Encode(std::string_view(reinterpret_cast<const char*>(data), size));
  return std::wstring(text.begin(), text.end());
}

// An ordered list in which items_[i] (name and text) and nodes_[i] (subtree or null) describe the
// same parameter. Whatever adds to one vector must add to the other, or indexes stop matching.
// Names may repeat, and nothing is removed, so an index stays valid once found.
class SoapParameters : public QzObject<ISoapParameters> {
 public:
  // Exact, case-sensitive match; with repeated names the first one wins. A miss returns S_FALSE,
  // which SUCCEEDED accepts, so callers must test for S_OK or for index -1.
  HRESULT FindElement(BSTR name, LONG* index) override {
    if (!index) return E_POINTER;
    std::wstring n = FromBSTR(name);
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].first == n) {
        *index = static_cast<LONG>(i);
        return S_OK;
      }
    *index = -1;
    return S_FALSE;
  }
  HRESULT GetString(LONG index, BSTR* value) override {
    if (!value) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    return BString(items_[index].second).CopyTo(value);
  }
  // Only the four exact spellings count: "True" or " true" gives E_INVALIDARG and leaves *value
  // untouched.
  HRESULT GetBoolean(LONG index, VARIANT_BOOL* value) override {
    if (!value) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    const std::wstring& t = items_[index].second;
    if (t == L"true" || t == L"1") *value = VARIANT_TRUE;
    else if (t == L"false" || t == L"0") *value = VARIANT_FALSE;
    else return E_INVALIDARG;
    return S_OK;
  }
  HRESULT GetInteger(LONG index, LONG* value) override {
    if (!value) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    const std::wstring& t = items_[index].second;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not clear it on success, so an older ERANGE would
    // reject a good number.
    errno = 0;
    long long v = std::wcstoll(t.c_str(), &end, 10);
    // *end refuses trailing characters, as in "12x". The empty text needs its own test, since it
    // would otherwise read as 0. 2147483648 fits in long long but not in LONG, so the range test
    // refuses it.
    if (t.empty() || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return E_INVALIDARG;
    *value = static_cast<LONG>(v);
    return S_OK;
  }
  // Reads a parameter as a typed object after three checks: the namespace asked for, the presence
  // of a subtree (scalars from Add have none), and the namespace of the element itself. *value is
  // null on these failures.
  HRESULT GetObject(LONG index, BSTR typeNamespace, BSTR typeName, IUnknown** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!Valid(index)) return E_INVALIDARG;
    const std::wstring name = items_[index].first, type = FromBSTR(typeName);
    if (FromBSTR(typeNamespace) != kQzXmlNsOvra)
      return QzHostError(E_INVALIDARG, (L"The element \"" + name + L"\" is asked for as a type of an unknown namespace.").c_str());
    const std::shared_ptr<QzXmlNode>& node = nodes_[index];
    if (!node) return QzHostError(E_INVALIDARG, (L"The element \"" + name + L"\" holds no " + type + L".").c_str());
    if (node->ns != kQzXmlNsOvra)
      return QzHostError(E_INVALIDARG, (L"The element \"" + name + L"\" is of a foreign namespace, not a " + type + L".").c_str());
    return QzXmlReadObject(*node, type, value);
  }
  HRESULT AddString(BSTR name, BSTR value) override { return Add(name, FromBSTR(value)); }
  HRESULT AddBoolean(BSTR name, VARIANT_BOOL value) override { return Add(name, value ? L"true" : L"false"); }
  HRESULT AddInteger(BSTR name, LONG value) override { return Add(name, std::to_wstring(value)); }
  HRESULT AddDouble(BSTR name, double value) override {
    // 17 significant digits let a double be read back to the same value; 0.1 is written as
    // 0.10000000000000001.
    return Add(name, String::Format(L"%.17g", value).str());
  }
  HRESULT AddObject(BSTR name, IUnknown* value) override {
    std::wstring n = FromBSTR(name);
    if (n.empty()) return E_INVALIDARG;
    auto node = std::make_shared<QzXmlNode>();
    node->name = n;
    node->ns = kQzXmlNsOvra;
    // The subtree is completed before either list is touched, so a failed write leaves the
    // parameters as they were. The text stored beside it is empty, which is what GetString returns
    // for such an entry.
    HRESULT hr = QzXmlWriteObject(value, L"", node.get());
    if (FAILED(hr)) return hr;
    items_.emplace_back(std::move(n), std::wstring());
    nodes_.push_back(std::move(node));
    return S_OK;
  }
  HRESULT AddBinary(BSTR name, SAFEARRAY** value) override {
    if (!value || !*value) return E_POINTER;
    SAFEARRAY* a = *value;
    // Only a one-dimensional array of single bytes can be read as a flat buffer. The bytes 1, 2, 3
    // become "AQID".
    if (a->cDims != 1 || a->cbElements != 1) return E_INVALIDARG;
    return Add(name, Base64(static_cast<const unsigned char*>(a->pvData), a->rgsabound[0].cElements));
  }
  HRESULT GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(items_.size());
    return S_OK;
  }
  HRESULT GetName(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    if (!Valid(index)) return E_INVALIDARG;
    return BString(items_[index].first).CopyTo(name);
  }

  HRESULT Add(BSTR name, std::wstring value) {
    std::wstring n = FromBSTR(name);
    if (n.empty()) return E_INVALIDARG;
    items_.emplace_back(std::move(n), std::move(value));
    nodes_.emplace_back();
    return S_OK;
  }
  // A request element with its subtree, for GetObject.
  void AddParsed(std::wstring name, std::wstring text, std::shared_ptr<QzXmlNode> node) {
    // A parsed element keeps its text and its subtree, so GetString and GetObject both work on it.
    items_.emplace_back(std::move(name), std::move(text));
    nodes_.push_back(std::move(node));
  }
  // The element written by AddObject, or null for a scalar.
  const QzXmlNode* ObjectAt(LONG index) const { return Valid(index) ? nodes_[index].get() : nullptr; }

 private:
  bool Valid(LONG index) const { return index >= 0 && static_cast<size_t>(index) < items_.size(); }
  std::vector<std::pair<std::wstring, std::wstring>> items_;
  std::vector<std::shared_ptr<QzXmlNode>> nodes_;
};

// The parameter list is made with the message, and GetParameters hands out that same list on each
// call, so additions through the returned pointer become part of the message.
class SoapMessage : public QzObject<ISoapMessage> {
 public:
  SoapMessage() : parameters_(QzMakeObject<SoapParameters, ISoapParameters>()) {}
  HRESULT GetMethodName(BSTR* name) override { return BString(method_).CopyTo(name); }
  HRESULT SetMethodName(BSTR name) override {
    method_ = FromBSTR(name);
    return S_OK;
  }
  HRESULT GetNamespace(BSTR* ns) override { return BString(ns_).CopyTo(ns); }
  HRESULT SetNamespace(BSTR ns) override {
    ns_ = FromBSTR(ns);
    return S_OK;
  }
  HRESULT GetParameters(ISoapParameters** parameters) override {
    if (!parameters) return E_POINTER;
    return parameters_.CopyTo(parameters);
  }

 private:
  std::wstring method_, ns_;
  ComPtr<ISoapParameters> parameters_;
};

std::wstring Utf8(const xmlChar* text) { return ole::FromUtf8(text ? reinterpret_cast<const char*>(text) : ""); }

// The search starts with the given node itself, so pass children or next, not the element just
// handled. Text and comments between elements are skipped.
xmlNode* FirstElement(xmlNode* node) {
  for (; node; node = node->next)
    if (node->type == XML_ELEMENT_NODE) return node;
  return nullptr;
}

// Compares the namespace and not the prefix, so s:Body and soap:Body are equal if both prefixes
// are bound to the envelope namespace.
bool Is(xmlNode* node, const char* name) {
  return node && xmlStrEqual(node->name, BAD_CAST name) && node->ns &&
         xmlStrEqual(node->ns->href, BAD_CAST kSoapEnvelopeNs);
}

}  // namespace

HRESULT QzCreateSoapMessage(ISoapMessage** message) {
  if (!message) return E_POINTER;
  *message = QzMakeObject<SoapMessage, ISoapMessage>().Detach();
  return *message ? S_OK : E_OUTOFMEMORY;
}

HRESULT QzParseSoapEnvelope(const std::string& xml, ISoapMessage** message) {
  if (!message) return E_POINTER;
  *message = nullptr;
  // Tested before the parser sees the text and before the size is narrowed to int.
  if (xml.size() > kQzXmlMaxBytes) return QzHostError(E_INVALIDARG, L"The SOAP request is too large.");
  // No network access, no DTD and no entity expansion for request text.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return QzHostError(E_INVALIDARG, L"The SOAP request is not XML.");
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owner(doc, xmlFreeDoc);
  if (QzXmlHasDoctype(doc))
    return QzHostError(E_INVALIDARG, L"The SOAP request has a document type declaration, which is not allowed.");
  xmlNode* envelope = xmlDocGetRootElement(doc);
  // Each wrong shape turns into a null pointer that falls through to the single test of method.
  // Header elements before Body are stepped over, and only the first element inside Body is taken
  // as the method.
  xmlNode* body = envelope && Is(envelope, "Envelope") ? FirstElement(envelope->children) : nullptr;
  while (body && Is(body, "Header")) body = FirstElement(body->next);
  xmlNode* method = body && Is(body, "Body") ? FirstElement(body->children) : nullptr;
  if (!method) return QzHostError(E_INVALIDARG, L"The SOAP request has no method element.");
  // Handed to the caller only at the end; on an early return *message stays null and the ComPtr
  // releases the half-filled message.
  ComPtr<ISoapMessage> result;
  HRESULT hr = QzCreateSoapMessage(&result);
  if (FAILED(hr)) return hr;
  result->SetMethodName(BString(Utf8(method->name)));
  result->SetNamespace(BString(Utf8(method->ns ? method->ns->href : nullptr)));
  ComPtr<ISoapParameters> parameters;
  result->GetParameters(&parameters);
  // AddParsed is not part of the interface, so the concrete class is needed; QzCreateSoapMessage
  // makes the list with that class.
  auto* list = dynamic_cast<SoapParameters*>(parameters.get());
  for (xmlNode* e = FirstElement(method->children); e; e = FirstElement(e->next)) {
    auto node = std::make_shared<QzXmlNode>();
    std::wstring why;
    // Envelope, Body and the method stand above the element.
    if (!QzXmlFromLibxml(e, 4, node.get(), &why))
      return QzHostError(E_INVALIDARG, (L"The SOAP request is refused: " + why + L".").c_str());
    // Returns the text of the whole subtree joined together, "12" for <a>1<b>2</b></a>, in a
    // buffer that must go back through xmlFree.
    xmlChar* content = xmlNodeGetContent(e);
    list->AddParsed(Utf8(e->name), Utf8(content), std::move(node));
    xmlFree(content);
  }
  *message = result.Detach();
  return S_OK;
}

HRESULT QzWriteSoapEnvelope(ISoapMessage* message, std::string* xml) {
  if (!message || !xml) return E_POINTER;
  BString method, ns;
  message->GetMethodName(&method);
  message->GetNamespace(&ns);
  if (method.IsEmpty()) return E_INVALIDARG;
  xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
  // Frees the document with the nodes linked into it on each return below.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> owner(doc, xmlFreeDoc);
  xmlNode* envelope = xmlNewDocNode(doc, nullptr, BAD_CAST "Envelope", nullptr);
  xmlDocSetRootElement(doc, envelope);
  xmlNs* soap = xmlNewNs(envelope, BAD_CAST kSoapEnvelopeNs, BAD_CAST "soap");
  xmlSetNs(envelope, soap);
  xmlNode* body = xmlNewChild(envelope, soap, BAD_CAST "Body", nullptr);
  // Unqualified children (xmlNewChild would give them the parent's namespace).
  xmlNode* answer = xmlAddChild(body, xmlNewDocNode(doc, nullptr, BAD_CAST method.ToUtf8().c_str(), nullptr));
  if (!ns.IsEmpty()) xmlSetNs(answer, xmlNewNs(answer, BAD_CAST ns.ToUtf8().c_str(), nullptr));
  ComPtr<ISoapParameters> parameters;
  LONG count = 0;
  // If no list can be had, count stays 0 and the method element is written without children.
  if (SUCCEEDED(message->GetParameters(&parameters)) && parameters) parameters->GetCount(&count);
  // Null for another implementation of the interface; its parameters are then all written as text
  // through GetName and GetString.
  auto* list = dynamic_cast<SoapParameters*>(parameters.get());
  for (LONG i = 0; i < count; ++i) {
    // Parsed parameters have a subtree too, so a parsed message is written back with its nested
    // elements and not as joined text.
    if (const QzXmlNode* object = list ? list->ObjectAt(i) : nullptr) {
      if (!QzXmlToLibxml(doc, answer, *object)) return E_OUTOFMEMORY;
      continue;
    }
    BString name, value;
    parameters->GetName(i, &name);
    parameters->GetString(i, &value);
    // The raw variant escapes the value, so "a&b" is written as a&amp;b; xmlNewDocNode would read
    // the ampersand as the start of an entity reference.
    xmlAddChild(answer, xmlNewDocRawNode(doc, nullptr, BAD_CAST name.ToUtf8().c_str(), BAD_CAST value.ToUtf8().c_str()));
  }
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &text, &size, "UTF-8");
  if (!text) return E_OUTOFMEMORY;
  xml->assign(reinterpret_cast<const char*>(text), size);
  xmlFree(text);
  return S_OK;
}
