// The metadata document on libxml2, its item description, the translator between them
// and the thumbnail reader.
#include "Qzbase/MetadataDocument.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "Qzbase/Base64.h"
#include "Qzbase/ClassRegistry.h"
#include "Qzbase/QzObject.h"
#include "Qzbase/Variant.h"
#include "Qzbase/XMLTypes.h"
#include "values/ValueSupport.h"
#include "xml/XmlNodeLibxml.h"

namespace {

constexpr wchar_t kSource[] = L"MetadataDocument";
// Shared by NewDocument, which creates this root, and Load, which demands it. Paths start below
// it, so "title" is the child of the root and not the root itself.
constexpr char kRoot[] = "metadata";

using qzvalues::Fail;
using DocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Gives a document that already has its root element, or null when memory runs out; callers rely
// on never getting one without a root. The document takes ownership of the root once it is set.
DocPtr NewDocument() {
  DocPtr doc(xmlNewDoc(BAD_CAST "1.0"), xmlFreeDoc);
  if (!doc) return doc;
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, BAD_CAST kRoot, nullptr);
  if (!root) return DocPtr(nullptr, xmlFreeDoc);
  xmlDocSetRootElement(doc.get(), root);
  return doc;
}

// The parts of "a/b/c"; empty when a part is empty.
std::vector<std::string> PathParts(BSTR name) {
  std::vector<std::string> parts;
  const std::string text = qzvalues::Utf8Of(name);
  size_t start = 0;
  // The "<=" lets the loop see an empty part after a final slash. "a/b" gives "a" and "b", while
  // "a/", "/a" and the empty text give no parts at all.
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    if (end == start) return {};
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Looks at direct children only and skips text and comments. When several elements share the name,
// the first one is returned, so later ones cannot be reached by a path. A null parent gives null.
xmlNode* ChildElement(xmlNode* parent, const std::string& name) {
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) return n;
  return nullptr;
}

}  // namespace

// Holds the metadata as an XML tree in which a property name is an element path such as "a/b".
// Load and InitNew replace the tree as a whole; SetProperty and RemoveProperty edit it and mark it
// dirty. The tree must have a root element at all times, because Root() is used without a test.
// Nodes returned by Find belong to the tree and must not be kept across a change.
class MetadataPropertySet final : public QzObject<IPropertySet, IPersistStreamInit> {
 public:
  MetadataPropertySet() : doc_(NewDocument()) {
    // Without a document no method could work, so construction fails here.
    if (!doc_) throw std::bad_alloc();
  }

  HRESULT get_Count(LONG* count) override {
    if (!count) return E_POINTER;
    LONG n = 0;
    // Counts the elements directly below the root, as each comparison adds 0 or 1. For a root with
    // "title" and "a", where "a" contains "b", the count is 2, although "a/b" can be read as well.
    for (xmlNode* c = Root()->children; c; c = c->next) n += c->type == XML_ELEMENT_NODE;
    *count = n;
    return S_OK;
  }

  // Gives the element's content as text. xmlNodeGetContent joins the text of all descendants, so
  // the path of a parent element yields the text of its children run together. A missing element
  // gives E_FAIL and an empty value.
  HRESULT GetProperty(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    xmlNode* node = Find(name, false);
    if (!node) return E_FAIL;
    xmlChar* text = xmlNodeGetContent(node);
    value->bstrVal = qzvalues::BstrOf(text ? reinterpret_cast<const char*>(text) : "");
    xmlFree(text);
    if (!value->bstrVal) return E_OUTOFMEMORY;
    // Set only once the string exists, so a failed allocation leaves the value VT_EMPTY.
    value->vt = VT_BSTR;
    return S_OK;
  }

  HRESULT GetProperties(VARIANT, VARIANT* values) override {
    if (values) VariantInit(values);
    return Fail(E_NOTIMPL, L"The metadata document is read one element at a time.", kSource);
  }

  // Replaces all content of the element, child elements included, with one text node, and creates
  // the elements of the path that are missing. Values of other types are converted first, so the
  // number 5 is stored as "5".
  HRESULT SetProperty(BSTR name, VARIANT value) override {
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
      return Fail(E_INVALIDARG, L"A metadata value must be convertible to text.", kSource);
    xmlNode* node = Find(name, true);
    if (!node) return Fail(E_INVALIDARG, L"The metadata element path is not valid.", kSource);
    const std::string utf8 = qzvalues::Utf8Of(text.bstrVal);
    // Made before the old content is removed, so the element keeps its content if memory runs out.
    // As a text node it takes characters such as '<' and '&' literally; they are escaped when the
    // document is written.
    xmlNode* content = xmlNewDocTextLen(doc_.get(), BAD_CAST utf8.data(), static_cast<int>(utf8.size()));
    if (!content) return E_OUTOFMEMORY;
    while (node->children) {
      xmlNode* child = node->children;
      // xmlFreeNode does not detach a node from its parent, so without the unlink the element
      // would keep pointing at freed memory and the loop would free it again.
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    }
    xmlAddChild(node, content);
    dirty_ = true;
    return S_OK;
  }

  HRESULT SetProperties(VARIANT, VARIANT) override {
    return Fail(E_NOTIMPL, L"The metadata document is written one element at a time.", kSource);
  }
  HRESULT IsEqual(IPropertySet*, VARIANT_BOOL* equal) override {
    if (equal) *equal = VARIANT_FALSE;
    return Fail(E_NOTIMPL, L"Metadata documents are not compared.", kSource);
  }
  HRESULT GetAllProperties(VARIANT* names, VARIANT* values) override {
    if (names) VariantInit(names);
    if (values) VariantInit(values);
    return Fail(E_NOTIMPL, L"The metadata document is read one element at a time.", kSource);
  }

  // Removes the element together with everything below it. If the path leads nowhere, the result
  // is S_FALSE and the document is not marked as changed.
  HRESULT RemoveProperty(BSTR name) override {
    xmlNode* node = Find(name, false);
    if (!node) return S_FALSE;
    xmlUnlinkNode(node);
    xmlFreeNode(node);
    dirty_ = true;
    return S_OK;
  }

  HRESULT GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_MetadataPropertySet;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }

  // Reads and checks the new document on the side and replaces the current one only at the end, so
  // a refused stream leaves both the document and its dirty mark as they were.
  HRESULT Load(IStream* stream) override {
    if (!stream) return E_POINTER;
    std::string xml;
    HRESULT hr = qzvalues::ReadAll(stream, &xml);
    if (FAILED(hr)) return Fail(hr, L"The metadata stream cannot be read.", kSource);
    // Tested before the parse, and before the size is cast to the int that xmlReadMemory takes.
    if (xml.size() > kQzXmlMaxBytes) return Fail(E_FAIL, L"The metadata document is too large.", kSource);
    // The options forbid network access and keep the parser from printing its messages; a
    // malformed document shows up only as a null result.
    DocPtr doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
               xmlFreeDoc);
    if (!doc) return Fail(E_FAIL, L"The metadata is not well-formed XML.", kSource);
    if (QzXmlHasDoctype(doc.get()))
      return Fail(E_FAIL, L"A document type declaration is not allowed in metadata.", kSource);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // Keeps the rule that the tree has a root, and that the root is the element which paths start
    // from.
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), kRoot) != 0)
      return Fail(E_FAIL, L"The metadata document's root element is not \"metadata\".", kSource);
    doc_ = std::move(doc);
    dirty_ = false;
    return S_OK;
  }

  HRESULT Save(IStream* stream, BOOL clearDirty) override {
    if (!stream) return E_POINTER;
    std::string xml;
    HRESULT hr = Serialize(&xml);
    if (FAILED(hr)) return hr;
    hr = qzvalues::WriteAll(stream, xml.data(), xml.size());
    if (FAILED(hr)) return Fail(hr, L"The metadata stream cannot be written.", kSource);
    // The mark is removed only after all bytes are written and only at the caller's wish, so a
    // copy can be saved while the document still counts as changed.
    if (clearDirty) dirty_ = false;
    return S_OK;
  }

  // Serialises the whole document to learn its exact size in bytes, so it costs about as much as
  // Save without the stream.
  HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
    if (!size) return E_POINTER;
    std::string xml;
    HRESULT hr = Serialize(&xml);
    if (FAILED(hr)) return hr;
    size->QuadPart = xml.size();
    return S_OK;
  }

  HRESULT InitNew() override {
    // The new document is made first; if that fails, the old one stays in use.
    DocPtr doc = NewDocument();
    if (!doc) return E_OUTOFMEMORY;
    doc_ = std::move(doc);
    dirty_ = false;
    return S_OK;
  }

 private:
  xmlNode* Root() const { return xmlDocGetRootElement(doc_.get()); }

  // The element of the path; with `create`, missing elements are added on the way.
  xmlNode* Find(BSTR name, bool create) {
    const std::vector<std::string> parts = PathParts(name);
    if (parts.empty()) return nullptr;
    xmlNode* node = Root();
    for (const std::string& part : parts) {
      xmlNode* child = ChildElement(node, part);
      if (!child && create) {
        // xmlValidateNCName returns 0 for a valid name, so parts such as "a b" or "x:y" are
        // refused. Only names about to be created are tested, as an existing element has passed
        // already.
        if (xmlValidateNCName(BAD_CAST part.c_str(), 0) != 0) return nullptr;
        // For "a/b" with only "a" present, the first round finds "a" and the second adds "b" below
        // it.
        child = xmlNewChild(node, nullptr, BAD_CAST part.c_str(), nullptr);
      }
      if (!child) return nullptr;
      node = child;
    }
    return node;
  }

  // Writes the tree as UTF-8 into a buffer that libxml2 allocates, copies it and frees it with
  // xmlFree. A null buffer is the only sign of failure.
  HRESULT Serialize(std::string* xml) const {
    xmlChar* buffer = nullptr;
    int length = 0;
    xmlDocDumpMemoryEnc(doc_.get(), &buffer, &length, "UTF-8");
    if (!buffer) return Fail(E_OUTOFMEMORY, L"The metadata document cannot be written as XML.", kSource);
    xml->assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
    xmlFree(buffer);
    return S_OK;
  }

  // A unique_ptr with a function pointer as deleter cannot be default-constructed, so the deleter
  // is named here.
  DocPtr doc_{nullptr, xmlFreeDoc};
  bool dirty_ = false;
};

// Shares one JSON object with its users and makes no copy, so changes made through one reference
// are seen through the others. Until an object is set, the getter gives null with S_FALSE.
class ItemDescription final : public QzObject<IItemDescription> {
 public:
  HRESULT get_JSONObject(IJSONObject** object) override {
    if (!object) return E_POINTER;
    *object = json_.get();
    if (!*object) return S_FALSE;
    (*object)->AddRef();
    return S_OK;
  }
  HRESULT putref_JSONObject(IJSONObject* object) override {
    json_ = object;
    return S_OK;
  }

 private:
  ComPtr<IJSONObject> json_;
};

namespace {

// The element's text; empty when absent.
std::wstring TextOf(IPropertySet* metadata, const wchar_t* path) {
  BSTR name = SysAllocString(path);
  Variant value;
  const HRESULT hr = metadata->GetProperty(name, &value);
  SysFreeString(name);
  // A missing element and a failed read count alike as no text, so callers need only test for
  // empty.
  if (FAILED(hr) || value.vt != VT_BSTR || !value.bstrVal) return {};
  return std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  // For two blanks, "a b" and a line break, first is 2 and the last match is 4, which gives 3
  // characters. The last match exists because the first one does.
  return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

// Recognises the class by the id it reports through IPersistStreamInit, so another kind of
// property set is refused. Null gives false.
bool IsMetadataDocument(IPropertySet* metadata) {
  ComPtr<IPersistStreamInit> persist;
  CLSID clsid{};
  return metadata && SUCCEEDED(metadata->QueryInterface(IID_IPersistStreamInit, persist.OutVoid())) &&
         SUCCEEDED(persist->GetClassID(&clsid)) && clsid == CLSID_MetadataPropertySet;
}

HRESULT AddText(IJSONObject* json, const wchar_t* key, const std::wstring& text) {
  // Nothing to add counts as success, which keeps the chain of calls in Translate going.
  if (text.empty()) return S_OK;
  BSTR name = SysAllocString(key);
  BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  const HRESULT hr = name && value ? json->AddString(name, value) : E_OUTOFMEMORY;
  // SysFreeString accepts null, so both strings can be freed whichever allocation failed.
  SysFreeString(name);
  SysFreeString(value);
  return hr;
}

}  // namespace

// The item keys: "title" (the element "title", else the map's "Name"), "snippet"
// ("summary"), "description" ("description", else "Description"), "tags" (the
// comma-separated "tags"), "accessInformation" ("credits", else "Attribution") and
// "licenseInfo" ("useLimitation"); a key without text is left out.
class MetadataTranslator final : public QzObject<IMetadataTranslator> {
 public:
  // Fills a new JSON object key by key and stops at the first failure. The object is given to the
  // item last, so an item never receives a partly filled description.
  HRESULT Translate(IPropertySet* metadata, IItemDescription* item) override {
    if (!item) return E_POINTER;
    if (!IsMetadataDocument(metadata)) return Fail(E_INVALIDARG, L"The metadata is no metadata document.", kSource);
    ComPtr<IJSONObject> json;
    HRESULT hr = QzCreateInstance(CLSID_JSONObject, nullptr, 1, IID_IJSONObject, json.OutVoid());
    if (FAILED(hr) || !json) return Fail(E_FAIL, L"The item description cannot be made.", kSource);
    // The second element is read only when the first has no text after trimming, so a title made
    // of blanks also falls back to "Name".
    auto either = [&](const wchar_t* first, const wchar_t* second) {
      std::wstring text = Trimmed(TextOf(metadata, first));
      return text.empty() ? Trimmed(TextOf(metadata, second)) : text;
    };
    hr = AddText(json, L"title", either(L"title", L"Name"));
    if (SUCCEEDED(hr)) hr = AddText(json, L"snippet", Trimmed(TextOf(metadata, L"summary")));
    if (SUCCEEDED(hr)) hr = AddText(json, L"description", either(L"description", L"Description"));
    if (SUCCEEDED(hr)) hr = AddTags(json, TextOf(metadata, L"tags"));
    if (SUCCEEDED(hr)) hr = AddText(json, L"accessInformation", either(L"credits", L"Attribution"));
    if (SUCCEEDED(hr)) hr = AddText(json, L"licenseInfo", Trimmed(TextOf(metadata, L"useLimitation")));
    if (FAILED(hr)) return Fail(hr, L"The item description cannot be filled.", kSource);
    return item->putref_JSONObject(json);
  }

 private:
  // Splits the list at commas, trims the pieces and drops the empty ones: "roads, ,rivers" gives
  // "roads" and "rivers".
  static HRESULT AddTags(IJSONObject* json, const std::wstring& list) {
    std::vector<std::wstring> tags;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(L',', start);
      if (end == std::wstring::npos) end = list.size();
      std::wstring tag = Trimmed(list.substr(start, end - start));
      if (!tag.empty()) tags.push_back(std::move(tag));
      start = end + 1;
    }
    // The array is created only after a tag has been found, so a list of blanks and commas leaves
    // the key out altogether.
    if (tags.empty()) return S_OK;
    ComPtr<IJSONArray> array;
    BSTR name = SysAllocString(L"tags");
    HRESULT hr = name ? json->CreateMemberArray(name, &array) : E_OUTOFMEMORY;
    SysFreeString(name);
    for (const std::wstring& tag : tags) {
      if (FAILED(hr) || !array) break;
      BSTR text = SysAllocStringLen(tag.data(), static_cast<UINT>(tag.size()));
      hr = text ? array->AddString(text) : E_OUTOFMEMORY;
      SysFreeString(text);
    }
    // A call that reports success but hands back no array is turned into E_FAIL.
    return FAILED(hr) ? hr : (array ? S_OK : E_FAIL);
  }
};

class MetadataThumbnailReader final : public QzObject<IMetadataThumbnailReader> {
 public:
  // Decodes the base64 text of the "thumbnail" element into a new byte array that the caller must
  // destroy. S_FALSE with a null array means that there is no thumbnail; text that is present but
  // is not a PNG picture is an error.
  HRESULT ReadThumbnail(IPropertySet* metadata, SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = nullptr;
    if (!IsMetadataDocument(metadata)) return Fail(E_INVALIDARG, L"The metadata is no metadata document.", kSource);
    std::string text;
    // Base64 text may be wrapped over several lines, so blanks and line breaks are dropped. Other
    // characters outside ASCII become '?', which is not in the base64 alphabet; a plain cast could
    // turn one into a valid letter, as U+0141 would become 'A'.
    for (wchar_t c : TextOf(metadata, L"thumbnail"))
      if (c != L' ' && c != L'\t' && c != L'\r' && c != L'\n') text.push_back(static_cast<char>(c < 128 ? c : '?'));
    if (text.empty()) return S_FALSE;
    static constexpr unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::string picture;
    // The size is tested before memcmp, so the comparison stays inside the decoded bytes; a
    // signature with nothing after it is refused too.
    if (!QzBase64Decode(text, &picture) || picture.size() <= sizeof(kPng) ||
        std::memcmp(picture.data(), kPng, sizeof(kPng)) != 0)
      return Fail(E_FAIL, L"The metadata thumbnail is no base64 PNG picture.", kSource);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(picture.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
      // The array has not been handed to the caller yet, so it must be destroyed here.
      SafeArrayDestroy(array);
      return E_FAIL;
    }
    std::memcpy(data, picture.data(), picture.size());
    SafeArrayUnaccessData(array);
    *bytes = array;
    return S_OK;
  }
};

QZ_REGISTER_CLASS(MetadataPropertySet, "{99F50761-C137-11D2-9F83-00C04F8ED211}");
QZ_REGISTER_CLASS(ItemDescription, "{E6B0F2A4-7C3D-4E91-A5F8-0D2C6B9E1A73}");
QZ_REGISTER_CLASS(MetadataTranslator, "{C16D41CB-E25F-4CB3-B90E-4041B432ABB7}");
QZ_REGISTER_CLASS(MetadataThumbnailReader, "{8672ECF8-0AB3-4F5B-9003-23E569D491EA}");
