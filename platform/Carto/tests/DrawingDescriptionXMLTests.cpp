// Drawing descriptions written by the XML object serializer read back equal; content
// that is not theirs is refused.
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLSerializer.h>
#include <ole/guid.h>

#include "Carto/ClassicRenderers.h"
#include "Carto/ServerSymbolOutputOptions.h"

namespace {

// Failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The caller then gets a null pointer, and the test goes on. The interface id comes from
// the template argument, so the pointer type and the requested id cannot disagree.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// Collects the stream in pieces of up to 256 bytes until a read fails or delivers nothing. It
// seeks to the start first because writing leaves the position at the end, and again afterwards so
// the stream can be read once more.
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

// The seek back to the start is needed because the write leaves the position behind the text,
// where a reader would find nothing.
ComPtr<IStream> StreamOf(const std::string& text) {
  auto stream = Make<IStream>(CLSID_MemoryBlobStream);
  ULONG written = 0;
  stream->Write(text.data(), static_cast<ULONG>(text.size()), &written);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// Parses the text first and then lets the serializer build the object from the parsed element. If
// parsing fails, that error is returned and object keeps its old value; otherwise it is cleared
// first, so a caller never mistakes an earlier object for the result of a failed ReadObject.
HRESULT ReadBack(const std::string& text, ComPtr<IUnknown>& object) {
  auto reader = Make<IXMLElementReader>(CLSID_XMLElementReader);
  HRESULT hr = reader->ReadFrom(StreamOf(text));
  if (FAILED(hr)) return hr;
  object = nullptr;
  return Make<IXMLSerializer>(CLSID_XMLSerializer)->ReadObject(reader, nullptr, nullptr, &object);
}

// Takes ownership of the BSTR and frees it, so the argument must not be used afterwards. Null
// becomes an empty string.
std::wstring Text(BSTR text) {
  std::wstring out = text ? text : L"";
  SysFreeString(text);
  return out;
}

// Builds a label class whose values are hard to carry through text; the name and placement vary so
// the two entries of a list can be told apart.
ComPtr<ILabelClass> NewLabelClass(const wchar_t* name, IUnknown* placement) {
  auto item = Make<ILabelClass>(carto::CLSID_LabelClass);
  item->put_Name(BString(name));
  // Quotes, angle brackets and an ampersand must be escaped in XML and come back unescaped.
  item->put_Expression(BString(L"[NAME] CONCAT \" <&> \""));
  item->put_ParserCode(0);
  item->put_WhereClause(BString(L"POP > 5 AND NAME <> 'x'"));
  item->put_UseCodedValue(VARIANT_TRUE);
  // One third has no finite decimal form, so it returns exactly only if enough digits are written
  // (17 significant digits suffice for a double). The 1e-300 below needs an exponent to survive.
  item->put_MinimumScale(1.0 / 3.0);
  item->put_MaximumScale(1e-300);
  item->put_Priority(-7);
  item->put_Placement(placement);
  return item;
}

TEST(DrawingDescriptionXML, ReadsBackWhatItWrites) {
  // The two placements are of different classes, which checks that a property typed as a plain
  // IUnknown is restored as the class that was written.
  auto point = Make<IPointPlacement>(carto::CLSID_PointPlacement);
  point->put_PlacementCode(7);
  auto polygon = Make<IPolygonPlacement>(carto::CLSID_PolygonPlacement);
  polygon->put_PlacementCode(0);
  polygon->put_InsidePolygon(VARIANT_TRUE);
  auto classes = Make<ILabelClasses>(carto::CLSID_LabelClasses);
  classes->Add(NewLabelClass(L"Städte", point.get()));
  classes->Add(NewLabelClass(L"Countries", polygon.get()));
  auto labeling = Make<ILabelingDescription>(carto::CLSID_LabelingDescription);
  labeling->put_LabelClasses(classes);
  auto description = Make<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  description->put_LayerID(3);
  description->put_Transparency(37);
  description->put_ScaleSymbols(VARIANT_TRUE);
  description->put_LabelingDescription(labeling);
  auto array = Make<ILayerDrawingDescriptions>(carto::CLSID_LayerDrawingDescriptions);
  array->Add(description);

  // The same description is written once as the root and once as the single element of an array,
  // so both passes can share the checks below.
  for (IUnknown* object : {static_cast<IUnknown*>(description.get()), static_cast<IUnknown*>(array.get())}) {
    auto stream = Make<IStream>(CLSID_MemoryBlobStream);
    ASSERT_EQ(S_OK, Make<IXMLSerializer>(CLSID_XMLSerializer)->WriteObject(stream, BString(L"Description"), nullptr, object));
    std::string written = Contents(stream.get());
    ComPtr<IUnknown> read;
    ASSERT_EQ(S_OK, ReadBack(written, read)) << written;
    ComPtr<IFeatureLayerDrawingDescription> back = read.As<IFeatureLayerDrawingDescription>();
    // The array does not offer the description interface, so a null pointer here means the second
    // pass, and the description is taken out of the array.
    if (!back) {
      ComPtr<ILayerDrawingDescriptions> list = read.As<ILayerDrawingDescriptions>();
      ASSERT_TRUE(list);
      LONG count = 0;
      list->get_Count(&count);
      ASSERT_EQ(1, count);
      list->get_Element(0, &back);
    }
    ASSERT_TRUE(back);
    // The start values differ from the expected 3, 37 and VARIANT_TRUE, so a getter that writes
    // nothing fails the test.
    LONG id = 0, transparency = 0;
    VARIANT_BOOL scale = VARIANT_FALSE;
    back->get_LayerID(&id), back->get_Transparency(&transparency), back->get_ScaleSymbols(&scale);
    EXPECT_EQ(3, id);
    EXPECT_EQ(37, transparency);
    EXPECT_EQ(VARIANT_TRUE, scale);
    // No renderer was set, and reading back must not make one up.
    ComPtr<IUnknown> renderer;
    back->get_FeatureRenderer(&renderer);
    EXPECT_FALSE(renderer);
    ComPtr<ILabelingDescription> labels;
    ComPtr<ILabelClasses> list;
    ASSERT_EQ(S_OK, back->get_LabelingDescription(&labels));
    ASSERT_TRUE(labels);
    labels->get_LabelClasses(&list);
    ASSERT_TRUE(list);
    LONG count = 0;
    list->get_Count(&count);
    ASSERT_EQ(2, count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ILabelClass> item;
      list->get_Element(i, &item);
      ASSERT_TRUE(item);
      BSTR name = nullptr, expression = nullptr, where = nullptr;
      item->get_Name(&name), item->get_Expression(&expression), item->get_WhereClause(&where);
      // The order of the list matters: the first entry must still be the one with the point
      // placement. The name also carries a non-ASCII letter through the encoding.
      EXPECT_EQ(i == 0 ? L"Städte" : L"Countries", Text(name));
      EXPECT_EQ(L"[NAME] CONCAT \" <&> \"", Text(expression));
      EXPECT_EQ(L"POP > 5 AND NAME <> 'x'", Text(where));
      double minimum = 0, maximum = 0;
      LONG priority = 0;
      item->get_MinimumScale(&minimum), item->get_MaximumScale(&maximum), item->get_Priority(&priority);
      // Exact comparison on purpose: a tolerance would hide digits lost in writing.
      EXPECT_EQ(1.0 / 3.0, minimum);
      EXPECT_EQ(1e-300, maximum);
      EXPECT_EQ(-7, priority);
      ComPtr<IUnknown> placement;
      item->get_Placement(&placement);
      LONG code = -1;
      if (i == 0) {
        ComPtr<IPointPlacement> p = placement.As<IPointPlacement>();
        ASSERT_TRUE(p);
        p->get_PlacementCode(&code);
        EXPECT_EQ(7, code);
      } else {
        ComPtr<IPolygonPlacement> p = placement.As<IPolygonPlacement>();
        ASSERT_TRUE(p);
        VARIANT_BOOL inside = VARIANT_FALSE;
        p->get_InsidePolygon(&inside);
        EXPECT_EQ(VARIANT_TRUE, inside);
      }
    }
  }
}

TEST(DrawingDescriptionXML, RefusesWhatItCannotWriteOrDidNotWrite) {
  // A renderer that does not write itself: the description is not written at all.
  auto description = Make<IFeatureLayerDrawingDescription>(carto::CLSID_FeatureLayerDrawingDescription);
  // Setting the object is not where the refusal is expected; it comes from WriteObject, once the
  // serializer reaches the renderer property.
  description->put_FeatureRenderer(Make<IUnknown>(carto::CLSID_ServerSymbolOutputOptions));
  auto stream = Make<IStream>(CLSID_MemoryBlobStream);
  EXPECT_EQ(E_INVALIDARG,
            Make<IXMLSerializer>(CLSID_XMLSerializer)->WriteObject(stream, BString(L"D"), nullptr, description));
  // A refused write must leave the stream empty, not holding the start of a document.
  EXPECT_TRUE(Contents(stream.get()).empty());

  // Opening tag of a description, with the class id in the clsid attribute from which the reader
  // picks the class to create. Each case adds the content and the closing tag.
  const std::string ldd = "<D clsid=\"" + ole::GuidToStringA(carto::CLSID_FeatureLayerDrawingDescription) + "\">";
  GUID unregistered{};
  unregistered.Data1 = 0xAB;
  // Makes an empty nested object element, enough to test which class a property accepts.
  auto object = [](REFCLSID clsid) { return "<Object clsid=\"" + ole::GuidToStringA(clsid) + "\"/>"; };
  // The first case shows that a description with only some of its properties is accepted. The
  // LayerID cases cover trailing characters after a number and a value above 2147483647, the
  // largest LONG. The last three separate an object of the wrong class, a well-formed id with no
  // registered class, which keeps its own error code, and an object element without any class id.
  const std::pair<std::string, HRESULT> cases[] = {
      {ldd + "<LayerID>4</LayerID><Transparency>12</Transparency></D>", S_OK},
      {ldd + "<Unknown>1</Unknown></D>", E_INVALIDARG},
      {ldd + "<LayerID>4x</LayerID></D>", E_INVALIDARG},
      {ldd + "<LayerID>99999999999</LayerID></D>", E_INVALIDARG},
      {ldd + "<ScaleSymbols>yes</ScaleSymbols></D>", E_INVALIDARG},
      // An object of the wrong kind in a property, and a class that is not registered.
      {ldd + "<LabelingDescription>" + object(carto::CLSID_LinePlacement) + "</LabelingDescription></D>", E_INVALIDARG},
      {ldd + "<LabelingDescription>" + object(unregistered) + "</LabelingDescription></D>", REGDB_E_CLASSNOTREG},
      {ldd + "<LabelingDescription><Object/></LabelingDescription></D>", E_INVALIDARG},
  };
  for (const auto& [text, expected] : cases) {
    ComPtr<IUnknown> read;
    EXPECT_EQ(expected, ReadBack(text, read)) << text;
    // A refusal must not hand out a half-filled object along with the error.
    EXPECT_EQ(expected == S_OK, static_cast<bool>(read)) << text;
  }
}

TEST(ServerSymbolOutputOptions, KeepsWhatIsSet) {
  auto options = Make<IServerSymbolOutputOptions>(carto::CLSID_ServerSymbolOutputOptions);
  ASSERT_TRUE(options);
  // Both variables start away from the defaults of 0 and VARIANT_FALSE, so the first checks prove
  // that the getters write them.
  LONG mode = 5;
  VARIANT_BOOL convert = VARIANT_TRUE;
  options->get_PictureOutputMode(&mode), options->get_ConvertLabelExpressions(&convert);
  EXPECT_EQ(0, mode);
  EXPECT_EQ(VARIANT_FALSE, convert);
  options->put_PictureOutputMode(-1), options->put_ConvertLabelExpressions(VARIANT_TRUE);
  options->get_PictureOutputMode(&mode), options->get_ConvertLabelExpressions(&convert);
  // A negative mode is expected back as it was set, neither clamped nor refused.
  EXPECT_EQ(-1, mode);
  EXPECT_EQ(VARIANT_TRUE, convert);
}

}  // namespace
