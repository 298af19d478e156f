// A map document: the maps of a document file as engine maps, for readers that take a
// document's maps whole (the workspace info of document files other than service
// definitions). It reads what the project document reads (".kolt" projects, ".msd").
#pragma once

#include <Servimo/MEMap.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapDocument : IUnknown {
  // Opens the file. Documents are not password-protected, so a password is refused
  // (E_INVALIDARG). A document opened before is let go first; a failure leaves it closed.
  virtual HRESULT Open(BSTR path, BSTR password) = 0;
  // The document's maps, in document order; E_FAIL while no document is open,
  // E_INVALIDARG for an index outside them.
  virtual HRESULT get_MapCount(LONG* count) = 0;
  virtual HRESULT get_Map(LONG index, IMEMap** map) = 0;
  // The map of the document's view: the map its properties name as default, else its
  // first. E_FAIL when it has none.
  virtual HRESULT get_ActiveViewMap(IMEMap** map) = 0;

 protected:
  ~IMapDocument() = default;
};
OLE_DECLARE_IID(IMapDocument, "{F543891F-8C43-487D-839E-83D1CD4AF33C}");

namespace servimo {
inline constexpr CLSID CLSID_MapDocument = OLE_GUID("{CBE900D4-AF66-4E4E-A957-AC839B1770CD}");
}  // namespace servimo

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
