// XML types of the classic renderers and drawing descriptions a service answers for
// generated renderers and default drawing descriptions. Renderers and label descriptions
// nest objects of many classes, so each travels as the XML object serializer's document
// (their own class ids and content) in one text element, "Definition".
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>
#include <Qzbase/XMLSerializer.h>

#include "Carto/ClassicRenderers.h"
#include "CartoXmlTypeBuilder.h"

namespace {

using namespace carto::xmltypes;

// The serializer's UTF-8 document of `object` as text.
HRESULT SerializedText(IUnknown* object, const wchar_t* elementName, BSTR* text) {
  ComPtr<IXMLSerializer> serializer;
  ComPtr<IMemoryBlobStream> stream;
  HRESULT hr = QzCreateInstance(CLSID_XMLSerializer, nullptr, 0, ole::iid_of<IXMLSerializer>(), serializer.OutVoid());
  if (FAILED(hr)) return hr;
  hr = QzCreateInstance(CLSID_MemoryBlobStream, nullptr, 0, ole::iid_of<IMemoryBlobStream>(), stream.OutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = serializer->WriteObject(stream.get(), BString(elementName), BString(kQzXmlNsOvra), object)))
    return hr;
  VARIANT bytes;
  VariantInit(&bytes);
  if (FAILED(hr = stream->ExportToVariant(&bytes))) return hr;
  if (bytes.vt != (VT_ARRAY | VT_UI1) || !bytes.parray) {
    VariantClear(&bytes);
    return E_FAIL;
  }
  const std::string utf8(static_cast<const char*>(bytes.parray->pvData), bytes.parray->rgsabound[0].cElements);
  VariantClear(&bytes);
  *text = SysAllocString(ole::FromUtf8(utf8).c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

// Written only: the service never reads these back from a client.
QzXmlType SerializedType(const wchar_t* name, const IID& iid) {
  QzXmlType t;
  t.name = name;
  t.iid = iid;
  QzXmlField definition;
  definition.name = L"Definition";
  definition.kind = QzXmlKind::String;
  const std::wstring element = name;
  definition.get = [element](IUnknown* holder, VARIANT* v) {
    v->vt = VT_BSTR;
    v->bstrVal = nullptr;
    return SerializedText(holder, element.c_str(), &v->bstrVal);
  };
  t.fields.push_back(std::move(definition));
  return t;
}

#define X_LAYER_DRAWING(Kind, Name, Type) CARTO_XML_FIELD_##Kind(IFeatureLayerDrawingDescription, Name, Type)

QzXmlType FeatureLayerDrawingDescriptionType() {
  Builder b(L"FeatureLayerDrawingDescription", ole::iid_of<IFeatureLayerDrawingDescription>(),
            carto::CLSID_FeatureLayerDrawingDescription);
  CARTO_LAYER_DRAWING_PROPERTIES(X_LAYER_DRAWING)
  return b.type;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(SerializedType(L"FeatureRenderer", ole::iid_of<IFeatureRenderer>())),
    QzXmlTypeRegistrar(SerializedType(L"LabelingDescription", ole::iid_of<ILabelingDescription>())),
    QzXmlTypeRegistrar(FeatureLayerDrawingDescriptionType()),
    QzXmlTypeRegistrar(ListType<ILayerDrawingDescriptions, IFeatureLayerDrawingDescription>(
        L"ArrayOfFeatureLayerDrawingDescription", L"FeatureLayerDrawingDescription",
        carto::CLSID_LayerDrawingDescriptions)),
};

}  // namespace
