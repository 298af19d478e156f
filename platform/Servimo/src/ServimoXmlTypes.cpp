// XML types of the map engine's lookup answers (raster values, attachment infos and data,
// each a list of property sets) and of the scale bar a client may send.
#include <Qzbase/XMLTypes.h>

#include "Servimo/LookupResults.h"
#include "Servimo/PageLayout.h"

namespace {

// Written only: a client never sends these answers back.
template <class List>
QzXmlType PropertySetList(const wchar_t* name) {
  QzXmlType t;
  t.name = name;
  t.iid = ole::iid_of<List>();
  QzXmlList l;
  l.itemName = L"PropertySet";
  l.kind = QzXmlKind::Object;
  l.type = L"PropertySet";
  l.count = [](IUnknown* holder, LONG* count) {
    ComPtr<List> list;
    HRESULT hr = list.QueryFrom(holder);
    return FAILED(hr) ? hr : list->get_Count(count);
  };
  l.item = [](IUnknown* holder, LONG index, VARIANT* v) {
    ComPtr<List> list;
    HRESULT hr = list.QueryFrom(holder);
    if (FAILED(hr)) return hr;
    IPropertySet* e = nullptr;
    hr = list->get_Element(index, &e);
    if (SUCCEEDED(hr) && e) v->vt = VT_UNKNOWN, v->punkVal = e;
    return hr;
  };
  l.add = [](IUnknown*, VARIANT*) { return E_INVALIDARG; };
  t.list = std::move(l);
  return t;
}

// The scale bar is the service's own kind; a client only asks for one by sending the
// element, empty.
QzXmlType ScaleBarType() {
  QzXmlType t;
  t.name = L"ScaleBar";
  t.iid = ole::iid_of<IScaleBar>();
  t.clsid = servimo::CLSID_ScaleBar;
  return t;
}

const QzXmlTypeRegistrar kTypes[] = {
    QzXmlTypeRegistrar(PropertySetList<IImageResults>(L"ArrayOfRasterValue")),
    QzXmlTypeRegistrar(PropertySetList<IAttachmentInfoArray>(L"ArrayOfAttachmentInfo")),
    QzXmlTypeRegistrar(PropertySetList<IAttachmentDataArray>(L"ArrayOfAttachmentData")),
    QzXmlTypeRegistrar(ScaleBarType()),
};

}  // namespace
