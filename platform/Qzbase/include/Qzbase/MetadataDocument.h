// Descriptive metadata of a dataset: an XML document kept as a property set, its item
// description and its thumbnail picture.
//
// The document's root element is "metadata"; a property name is the path of an element
// below the root, its parts separated by "/" ("tags/tag" names the first "tag" of
// "tags"), and its value is the element's text. The document is saved and loaded as XML
// through IPersistStreamInit; a document type declaration or a root of another name is
// refused. The thumbnail is the element "thumbnail": a base64 PNG picture.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>
#include <ole/persist.h>

#include "Qzbase/IJSONObject.h"
#include "Qzbase/PropertySet.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The item description: a JSON object that names and describes an item (title,
// snippet, description, tags, credits, licence).
struct IItemDescription : IUnknown {
  // The description's JSON object (a reference); S_FALSE and null when it holds none.
  virtual HRESULT get_JSONObject(IJSONObject** object) = 0;
  virtual HRESULT putref_JSONObject(IJSONObject* object) = 0;

 protected:
  ~IItemDescription() = default;
};
OLE_DECLARE_IID(IItemDescription, "{5D3E1F20-8B64-4C2A-9E7D-31A0C4B8F6E2}");

// Fills an item description from a metadata document.
struct IMetadataTranslator : IUnknown {
  // E_INVALIDARG when the metadata is no metadata document.
  virtual HRESULT Translate(IPropertySet* metadata, IItemDescription* item) = 0;

 protected:
  ~IMetadataTranslator() = default;
};
OLE_DECLARE_IID(IMetadataTranslator, "{9A41C6E3-2F0B-4D7E-8C15-6B2E90D4A7F1}");

// Takes the thumbnail picture out of a metadata document.
struct IMetadataThumbnailReader : IUnknown {
  // The PNG bytes (VT_UI1 array) in `bytes`; S_FALSE and null when the document holds no
  // thumbnail; E_FAIL when the thumbnail is no base64 PNG picture.
  virtual HRESULT ReadThumbnail(IPropertySet* metadata, SAFEARRAY** bytes) = 0;

 protected:
  ~IMetadataThumbnailReader() = default;
};
OLE_DECLARE_IID(IMetadataThumbnailReader, "{B1A583F1-69B7-4AD7-9220-A2136FE9A0E4}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The metadata document (IPropertySet, IPersistStreamInit).
inline constexpr CLSID CLSID_MetadataPropertySet = OLE_GUID("{99F50761-C137-11D2-9F83-00C04F8ED211}");
inline constexpr CLSID CLSID_ItemDescription = OLE_GUID("{E6B0F2A4-7C3D-4E91-A5F8-0D2C6B9E1A73}");
inline constexpr CLSID CLSID_MetadataTranslator = OLE_GUID("{C16D41CB-E25F-4CB3-B90E-4041B432ABB7}");
inline constexpr CLSID CLSID_MetadataThumbnailReader = OLE_GUID("{8672ECF8-0AB3-4F5B-9003-23E569D491EA}");
