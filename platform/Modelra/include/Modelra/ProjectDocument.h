// The project document: opens, creates and saves map service definitions (".msd") and
// projects (".kolt"), and holds their CIM definitions. File format: README.md.
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIM.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Item kinds of IProjectDocument::GetItems.
enum ovraProjectItemKind : LONG {
  ovraProjectItemMap = 26,
};

// Reads a sequence: S_OK with an item, S_FALSE (and null) past the end.
struct IEnumCIMItems : IUnknown {
  virtual HRESULT Reset() = 0;
  virtual HRESULT Next(IUnknown** item) = 0;

 protected:
  ~IEnumCIMItems() = default;
};
OLE_DECLARE_IID(IEnumCIMItems, "{B2E6F1A7-3C49-4D8E-A05B-7E1C92D4F603}");

struct IEnumCIMItemNames : IUnknown {
  virtual HRESULT Reset() = 0;
  virtual HRESULT Next(BSTR* name) = 0;

 protected:
  ~IEnumCIMItemNames() = default;
};
OLE_DECLARE_IID(IEnumCIMItemNames, "{C83A5E29-61D4-4F7B-9E02-4A6B8D1F37C5}");

// A font embedded in a document, with its bytes.
struct ICIMFontItem : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_Data(SAFEARRAY** bytes) = 0;  // one-dimensional VT_UI1

 protected:
  ~ICIMFontItem() = default;
};
OLE_DECLARE_IID(ICIMFontItem, "{82DC6628-AB6E-4590-AD80-C15F56E0EECD}");

// A font item read as a stream of its bytes: their count, and a pointer to them that
// stays valid while the item lives (null for a font without bytes).
struct ICIMFontStreamSize : IUnknown {
  virtual HRESULT get_ByteCount(ULONG* count) = 0;

 protected:
  ~ICIMFontStreamSize() = default;
};
OLE_DECLARE_IID(ICIMFontStreamSize, "{D193D5EF-B3C4-408F-BB45-97968E1C7233}");

struct ICIMFontStreamData : IUnknown {
  virtual HRESULT get_DataPointer(const BYTE** data) = 0;

 protected:
  ~ICIMFontStreamData() = default;
};
OLE_DECLARE_IID(ICIMFontStreamData, "{C9A9D47A-5552-42A7-B222-F6750B9CF618}");

// Properties of the open document.
struct IProjectDocumentProperties : IUnknown {
  virtual HRESULT get_DefaultMapName(BSTR* name) = 0;
  virtual HRESULT get_Version(BSTR* version) = 0;
  virtual HRESULT get_Path(BSTR* path) = 0;

 protected:
  ~IProjectDocumentProperties() = default;
};
OLE_DECLARE_IID(IProjectDocumentProperties, "{5E0B7C3D-92A1-4F86-B4D7-1C3E6A9F0B28}");

// The definitions of a document by URI ("CIMPATH=map/countries.json"), and its binary
// references (stored data blobs).
struct ICIMRepository : IUnknown {
  virtual HRESULT GetDefinition(const wchar_t* uri, ICIMDefinition** definition) = 0;
  // Stores a copy of the definition under the URI (replacing one of the same URI) and
  // hands back the stored copy.
  virtual HRESULT AddDefinition(const wchar_t* uri, ICIMDefinition* definition, ICIMDefinition** stored) = 0;
  // A URI not yet used, made from a base name: "CIMPATH=<folder>/<base>[_n].json" with
  // the folder "map" for maps and "layer" otherwise.
  virtual HRESULT MakeURI(const wchar_t* baseName, VARIANT_BOOL forMap, BSTR* uri) = 0;
  // The map of a map definition (the same object seen as ICIMMap).
  virtual HRESULT GetMap(ICIMMapDefinition* definition, ICIMMap** map) = 0;
  virtual HRESULT GetBinaryReference(const wchar_t* uri, ICIMBinaryReference** reference) = 0;
  virtual HRESULT AddBinaryReference(ICIMBinaryReference* reference) = 0;

 protected:
  ~ICIMRepository() = default;
};
OLE_DECLARE_IID(ICIMRepository, "{562340A6-B6C5-48A3-B912-0534FB661325}");

struct IProjectDocument : IUnknown {
  // Opens an ".msd" or ".kolt" file (mode 0: read). On failure the document stays
  // closed and the error info names the file and the JSON path of the fault.
  virtual HRESULT Open(const wchar_t* path, LONG mode) = 0;
  // Starts an empty document that Save writes to the path.
  virtual HRESULT New(const wchar_t* path) = 0;
  virtual HRESULT Save() = 0;
  virtual HRESULT SaveAs(const wchar_t* path) = 0;
  virtual HRESULT Close() = 0;
  // The CIM document as held (not a copy).
  virtual HRESULT get_Document(ICIMMapDocument** document) = 0;
  // Maps (ovraProjectItemMap) as ICIMMapDefinition, in document order.
  virtual HRESULT GetItems(LONG kind, IEnumCIMItems** items) = 0;
  // Names of the items: the maps' names, then the binary references' names.
  virtual HRESULT GetItemNames(IEnumCIMItemNames** names) = 0;
  // A map definition by name, or a binary reference by name; a binary reference whose
  // name ends in ".ttf", ".otf" or ".ttc" also answers ICIMFontItem and the two stream
  // interfaces of its bytes.
  virtual HRESULT GetItem(const wchar_t* name, IUnknown** item) = 0;
  virtual HRESULT get_DocumentProperties(IProjectDocumentProperties** properties) = 0;

 protected:
  ~IProjectDocument() = default;
};
OLE_DECLARE_IID(IProjectDocument, "{FEC028F7-C0A0-458C-A6DD-7D473BBD14FE}");
inline constexpr CLSID CLSID_ProjectDocument = OLE_GUID("{16CBC455-B56B-4307-A90B-A1B1F96E079A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
