// The XML element reader: a parsed document walked element by element (names, attributes,
// children in document order, text with CDATA). It parses as the DOM document does by
// default (Qzbase/XMLDocument.h): no DTD, no external entities, no network.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/stream.h>

#include "Qzbase/XMLDocument.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// One element; it keeps its document alive.
struct IXMLElement : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;  // as written, with its prefix
  virtual HRESULT get_LocalName(BSTR* name) = 0;
  virtual HRESULT get_NamespaceURI(BSTR* uri) = 0;  // empty without a namespace
  virtual HRESULT get_AttributeCount(LONG* count) = 0;
  // Names are compared without regard to case; S_FALSE and -1 when there is none.
  virtual HRESULT FindAttribute(BSTR name, LONG* index) = 0;
  virtual HRESULT get_AttributeName(LONG index, BSTR* name) = 0;    // E_INVALIDARG out of range
  virtual HRESULT get_AttributeValue(LONG index, BSTR* value) = 0;  // E_INVALIDARG out of range
  // Child elements in document order; S_FALSE and null at the end.
  virtual HRESULT get_FirstChild(IXMLElement** child) = 0;
  virtual HRESULT get_NextSibling(IXMLElement** sibling) = 0;
  // The text of the element and its descendants, CDATA included.
  virtual HRESULT get_Text(BSTR* text) = 0;

 protected:
  ~IXMLElement() = default;
};
OLE_DECLARE_IID(IXMLElement, "{CD0B2A9E-7918-4405-9114-9BACB1B4B718}");

struct IXMLElementReader : IUnknown {
  // Parses the stream from its position to its end (UTF-8, or as its declaration says).
  // Malformed input gives E_FAIL with the reason, line and column as error info.
  virtual HRESULT ReadFrom(IStream* stream) = 0;
  // Reads a loaded DOM document of this library (shared, not copied).
  virtual HRESULT ReadDocument(IXMLDOMDocument* document) = 0;
  virtual HRESULT get_RootElement(IXMLElement** root) = 0;  // E_UNEXPECTED before a read
  virtual HRESULT get_RootName(BSTR* name) = 0;             // E_UNEXPECTED before a read

 protected:
  ~IXMLElementReader() = default;
};
OLE_DECLARE_IID(IXMLElementReader, "{D405F844-8057-4DF4-B2DA-DF25DEDEBF4C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_XMLElementReader = OLE_GUID("{B853965E-FD52-4ED2-80C2-F0E27A2C6E8A}");
