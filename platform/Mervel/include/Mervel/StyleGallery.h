// The style gallery: opens style files (our JSON format, see README.md) and hands out their
// items by style class. An item gives its symbol as a CIM object and its key, style path,
// tags, name and category as texts.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IStyleGalleryItem : IUnknown {
  // The item's CIM object (a new copy on every call); the two texts are kept for callers that
  // pass them and must be null or empty.
  virtual HRESULT GetObject(BSTR reserved1, BSTR reserved2, IUnknown** object) = 0;
  virtual HRESULT get_Key(BSTR* key) = 0;
  virtual HRESULT get_StylePath(BSTR* path) = 0;
  virtual HRESULT get_Tags(BSTR* tags) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Category(BSTR* category) = 0;
  // The item's symbol as written: its CIM JSON, or the resource address a portal item's
  // style names it by.
  virtual HRESULT get_SymbolText(BSTR* text) = 0;
  virtual HRESULT get_StyleClass(BSTR* styleClass) = 0;

 protected:
  ~IStyleGalleryItem() = default;
};
OLE_DECLARE_IID(IStyleGalleryItem, "{6C1F4E1A-2B7D-4C3E-9A55-0E3B8D41C7A2}");

struct IEnumStyleGalleryItem : IUnknown {
  // The next item, or S_FALSE and null at the end.
  virtual HRESULT Next(IStyleGalleryItem** item) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumStyleGalleryItem() = default;
};
OLE_DECLARE_IID(IEnumStyleGalleryItem, "{A3D95B27-6E08-4F1C-8C2B-5F7A1E93D046}");

struct IStyleGallery : IUnknown {
  // The items of one style class ("" for every class) of one opened style file ("" for every
  // opened file), in file order.
  virtual HRESULT get_Items(BSTR styleClass, BSTR stylePath, IEnumStyleGalleryItem** items) = 0;
  // load true opens the style file (again, when it was open: its items are read anew);
  // false closes it (S_FALSE when it was not open).
  virtual HRESULT LoadStyle(BSTR stylePath, VARIANT_BOOL load) = 0;

 protected:
  ~IStyleGallery() = default;
};
OLE_DECLARE_IID(IStyleGallery, "{32064728-FB4D-4629-879A-B88EDA6A8F1A}");
inline constexpr CLSID CLSID_StyleGallery = OLE_GUID("{D0684ED1-2D7D-4B1C-B92B-F61CF3FACAA7}");

// The style files' stored resources (models of 3D markers): a style file may hold a
// "resources" object of names and base64 data, named by "STYLEPATH=" + name.
struct IStyleGalleryStorage : IUnknown {
  // Writes the resource `uri` of the style file to `target`. E_INVALIDARG (error info) for a
  // style file that cannot be read, a URI that is no style path, a name it does not hold or
  // data that is not base64; E_FAIL when the target cannot be written.
  virtual HRESULT ExtractResource(BSTR stylePath, BSTR uri, BSTR target) = 0;
  // The first item of the opened style file with this name (compared exactly); `lookup`
  // must be kStyleItemLookupByName. E_INVALIDARG (error info) for another lookup or a file
  // that is not open, E_FAIL (error info) when no item has the name.
  virtual HRESULT FindItem(BSTR stylePath, LONG lookup, BSTR name, IStyleGalleryItem** item) = 0;

 protected:
  ~IStyleGalleryStorage() = default;
};
OLE_DECLARE_IID(IStyleGalleryStorage, "{92DEB427-7B34-4B2F-BED8-EA593ACD5A9E}");
inline constexpr LONG kStyleItemLookupByName = 3;

// Older style files (".style") hold the same items as current ones (".stylx"); the conversion
// reads the source as LoadStyle reads a style (refusing it the same way) and writes its items to
// the target, replacing a file there. E_INVALIDARG for a missing path, the same path twice or
// flags other than 0; E_FAIL (error info) when the target cannot be written.
struct IStyleGalleryConversion : IUnknown {
  virtual HRESULT ConvertStyle(BSTR sourcePath, BSTR targetPath, LONG flags) = 0;

 protected:
  ~IStyleGalleryConversion() = default;
};
OLE_DECLARE_IID(IStyleGalleryConversion, "{4B7E2D19-83C6-4A5F-9E1D-6C20F3A8B574}");

namespace Kesh::StyleHelper {
// Whether `uri` names a resource stored in a style file ("STYLEPATH=" followed by a name).
bool IsStylePath(const wchar_t* uri);
}  // namespace Kesh::StyleHelper

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
