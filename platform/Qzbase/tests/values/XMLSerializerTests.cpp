/*
 * Tests that an object written as an XML element with its class id can be created again from that
 * element. Label is the object under test: it is registered under kLabelClass, hands its content
 * to WriteObject as text and takes it back from an element in ReadObject. Streams carry the XML
 * between the two, and must be rewound between writing and reading, which Contents does.
 */
#include <gtest/gtest.h>

#include <string>

#include <ole/comptr.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLSerializer.h>

namespace {

// The same id is spelled out in the XML texts and the expected start tag below, so they must
// change together.
constexpr CLSID kLabelClass = OLE_GUID("{3C6E1E52-4F0B-4D8A-9B4B-0C7E6B9F2D11}");

// A small serializable object: one label, or content it is told to write as is.
class Label final : public QzObject<IXMLSerialize> {
 public:
  HRESULT GetClassID(CLSID* clsid) override { return *clsid = kLabelClass, S_OK; }
  // A non-empty raw wins over text. The text is not escaped here, so a label with markup
  // characters needs its escaped form in raw. The string is newly allocated, and the caller frees
  // it.
  HRESULT WriteContent(BSTR* content) override {
    *content = SysAllocString(raw.empty() ? (L"<Text>" + text + L"</Text>").c_str() : raw.c_str());
    return S_OK;
  }
  // Takes the text of the first child element whatever its name, which is why the tests can use T
  // as well as Text. An element without children is a failure.
  HRESULT ReadContent(IXMLElement* element) override {
    ComPtr<IXMLElement> child;
    if (element->get_FirstChild(&child) != S_OK) return E_FAIL;
    BString value;
    child->get_Text(&value);
    text = value.str();
    return S_OK;
  }
  std::wstring text, raw;
};
// Registers the class during static initialization, before the tests run. Without it ReadObject
// could not create a Label from its class id.
const QzClassRegistrar labelRegistrar(kLabelClass, L"Label", &QzCreateObjectOf<Label>);

ComPtr<IStream> NewStream() {
  ComPtr<IStream> stream;
  QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid());
  return stream;
}

// Reads the whole stream from its start and rewinds it again, so the caller can pass it straight
// on to a reader. The loop has to test the count too, because a read at the end still succeeds.
std::string Contents(IStream* stream) {
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  char buffer[256];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read) bytes.append(buffer, read);
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return bytes;
}

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()), S_OK);
  return p;
}

ComPtr<IXMLElementReader> ReaderOf(const std::string& xml) {
  auto stream = NewStream();
  ULONG written = 0;
  stream->Write(xml.data(), static_cast<ULONG>(xml.size()), &written);
  // Called for its rewind; after the write the position is at the end and ReadFrom would find
  // nothing.
  Contents(stream.get());
  auto reader = Make<IXMLElementReader>(CLSID_XMLElementReader);
  EXPECT_EQ(reader->ReadFrom(stream), S_OK);
  return reader;
}

TEST(XMLSerializer, WritesAndReadsObjectsByClass) {
  auto serializer = Make<IXMLSerializer>(CLSID_XMLSerializer);
  ComPtr<Label> label;
  label.Attach(new Label());
  label->text = L"Rivers & <Lakes>";
  // This is what gets written. The entities must come back as plain characters when the label is
  // read.
  label->raw = L"<Text>Rivers &amp; &lt;Lakes&gt;</Text>";
  auto stream = NewStream();
  ASSERT_EQ(serializer->WriteObject(stream, BString(L"LayerDrawingDescription"), BString(L"urn:ovra:ldd"), label.get()),
            S_OK);
  std::string written = Contents(stream.get());
  EXPECT_NE(written.find("<LayerDrawingDescription xmlns=\"urn:ovra:ldd\" clsid=\"{3C6E1E52-4F0B-4D8A-9B4B-0C7E6B9F2D11}\">"),
            std::string::npos)
      << written;

  auto reader = Make<IXMLElementReader>(CLSID_XMLElementReader);
  ASSERT_EQ(reader->ReadFrom(stream), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(serializer->ReadObject(reader, nullptr, nullptr, &object), S_OK);
  ComPtr<IXMLSerialize> read;
  object->QueryInterface(ole::iid_of<IXMLSerialize>(), read.OutVoid());
  // The cast holds because the class id in the stream is the one registered for Label.
  EXPECT_EQ(static_cast<Label*>(read.get())->text, L"Rivers & <Lakes>");

  // By name and namespace, below other elements.
  auto nested = ReaderOf(
      "<Wrapper><Plain/><Item xmlns='urn:a' clsid='{3C6E1E52-4F0B-4D8A-9B4B-0C7E6B9F2D11}'><T>first</T></Item>"
      "<Item xmlns='urn:b' clsid='{3C6E1E52-4F0B-4D8A-9B4B-0C7E6B9F2D11}'><T>second</T></Item></Wrapper>");
  // With no name or namespace the search passes over Wrapper and Plain, which have no clsid, and
  // finds the first Item. The namespace picks the second Item. A namespace that does not occur
  // gives S_FALSE, and so does Plain, whose name matches but which names no class.
  struct Case {
    const wchar_t* name;
    const wchar_t* uri;
    HRESULT hr;
    const wchar_t* text;
  } cases[] = {{nullptr, nullptr, S_OK, L"first"},
               {L"Item", L"urn:b", S_OK, L"second"},
               {L"Item", L"urn:c", S_FALSE, L""},
               {L"Plain", nullptr, S_FALSE, L""}};
  for (const Case& c : cases) {
    // Keeps the object of the case before from passing as the result of this one.
    object = nullptr;
    EXPECT_EQ(serializer->ReadObject(nested, c.name ? BString(c.name) : BString(), c.uri ? BString(c.uri) : BString(),
                                     &object),
              c.hr);
    if (c.hr != S_OK) continue;
    object->QueryInterface(ole::iid_of<IXMLSerialize>(), read.OutVoid());
    EXPECT_EQ(static_cast<Label*>(read.get())->text, c.text);
  }
  // An element that names an unregistered class is an error, unlike the S_FALSE for no match.
  EXPECT_EQ(serializer->ReadObject(ReaderOf("<X clsid='{00000000-0000-0000-0000-0000000000AA}'/>"), nullptr, nullptr,
                                   &object),
            REGDB_E_CLASSNOTREG);
}

TEST(XMLSerializer, WritesNothingThatWouldNotReadBack) {
  auto serializer = Make<IXMLSerializer>(CLSID_XMLSerializer);
  ComPtr<Label> label;
  label.Attach(new Label());
  auto stream = NewStream();
  // The start tag is never closed, so the element around it would not be well-formed.
  label->raw = L"<Open>";
  EXPECT_EQ(serializer->WriteObject(stream, BString(L"Item"), nullptr, label.get()), E_INVALIDARG);
  // From here the label gives valid content, so the next two refusals are due to the element name:
  // one starts with a digit, the other has a prefix that nothing declares.
  label->raw.clear();
  EXPECT_EQ(serializer->WriteObject(stream, BString(L"1st"), nullptr, label.get()), E_INVALIDARG);
  EXPECT_EQ(serializer->WriteObject(stream, BString(L"p:Item"), nullptr, label.get()), E_INVALIDARG);
  // The name is valid this time, so the refusal is due to the object.
  auto set = Make<IPropertySet>(CLSID_PropertySet);
  EXPECT_EQ(serializer->WriteObject(stream, BString(L"Item"), nullptr, set.get()), E_INVALIDARG);
  // Checked after all four refusals, so a start tag written before one of them would show here.
  EXPECT_EQ(Contents(stream.get()), "");
}

}  // namespace
