// The font manager: keeps the fonts a process has installed for drawing, one registration
// per font file, with the families its faces give.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IKRGFontManager : IUnknown {
  // Registrations held now.
  virtual HRESULT get_FontCount(long* count) = 0;
  // Distinct families of the registered fonts, in registration order.
  virtual HRESULT get_FamilyCount(long* count) = 0;
  virtual HRESULT get_Family(long index, BSTR* family) = 0;
  // VARIANT_TRUE when a registered font gives the family (any case).
  virtual HRESULT HasFamily(BSTR family, VARIANT_BOOL* has) = 0;
  // Registers the font file read from a font item's stream (its byte count and data
  // pointer); the two flags must be 0. E_INVALIDARG when the bytes hold no font face.
  // The registration is the key for UnregisterFont; faceCount may be null.
  virtual HRESULT RegisterFont(IUnknown* stream, long flags, long reserved, IUnknown** registration,
                               long* faceCount) = 0;
  // S_FALSE for a registration this manager does not hold.
  virtual HRESULT UnregisterFont(IUnknown* registration) = 0;
  // Drops every registration; S_FALSE when there was none.
  virtual HRESULT UnregisterAllFonts() = 0;

 protected:
  ~IKRGFontManager() = default;
};
OLE_DECLARE_IID(IKRGFontManager, "{B0FDFEB3-E998-4384-881C-7DF9B8AC67D8}");

namespace KRG {
inline constexpr CLSID CLSID_KRGFontManager = OLE_GUID("{3FB7EB93-4BD9-45AE-84F8-4F67EE47B1E1}");
}  // namespace KRG

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
