// The XML object serializer: writes an object as one element that names its class and
// holds the content the object gives, and reads such an element back into a new object
// of that class. Objects take part by answering IXMLSerialize.
//
//   <ElementName xmlns="namespace" clsid="{class id}">content</ElementName>
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#include "Qzbase/XMLElementReader.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IXMLSerialize : IUnknown {
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
  // The element's content: text and well-formed child elements.
  virtual HRESULT WriteContent(BSTR* content) = 0;
  // Fills the object from its element.
  virtual HRESULT ReadContent(IXMLElement* element) = 0;

 protected:
  ~IXMLSerialize() = default;
};
OLE_DECLARE_IID(IXMLSerialize, "{10CA9F32-7D42-4183-BA60-167EA5BFAC88}");

struct IXMLSerializer : IUnknown {
  // Writes a UTF-8 document holding the object's element to the stream. E_INVALIDARG for an
  // object without IXMLSerialize, a name that is no element name, or content that is not
  // well-formed (nothing is written then).
  virtual HRESULT WriteObject(IStream* stream, BSTR elementName, BSTR namespaceURI, IUnknown* object) = 0;
  // The first element in document order with the name (and the namespace, when given) that
  // names a class; null name and namespace take the first such element of any name.
  // S_FALSE and null when there is none; the class's failure when it cannot be created or
  // does not read the content.
  virtual HRESULT ReadObject(IXMLElementReader* reader, BSTR elementName, BSTR namespaceURI,
                             IUnknown** object) = 0;

 protected:
  ~IXMLSerializer() = default;
};
OLE_DECLARE_IID(IXMLSerializer, "{6C516AD3-1807-46B1-A629-E2AB3A091FB5}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_XMLSerializer = OLE_GUID("{AF697B63-7898-4BA7-933D-8948551A4F8B}");
