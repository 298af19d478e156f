// XML types of the map engine's lookup answers (raster values, attachment infos and data,
// each a list of property sets) and of the scale bar a client may send.
#include <Qzbase/XMLTypeLists.h>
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
  QzXmlList l = QzXmlObjectList<List, IPropertySet>(L"PropertySet", &List::get_Count, &List::get_Element);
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
