// OLE Automation fonts and pictures: a font made from a font description (IFont, also
// answering IFontDisp) and the picture interfaces that classic symbols hold.
#pragma once

#include "ole/oleauto.h"
#include "ole/unknown.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The description a font is created from; cySize in points (CY: 10000 per point).
struct FONTDESC {
  UINT cbSizeofstruct;
  LPOLESTR lpstrName;
  CY cySize;
  SHORT sWeight;
  SHORT sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};

struct IFont : IUnknown {
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_Name(BSTR name) = 0;
  virtual HRESULT get_Size(CY* size) = 0;
  virtual HRESULT put_Size(CY size) = 0;
  virtual HRESULT get_Bold(BOOL* bold) = 0;
  virtual HRESULT put_Bold(BOOL bold) = 0;
  virtual HRESULT get_Italic(BOOL* italic) = 0;
  virtual HRESULT put_Italic(BOOL italic) = 0;
  virtual HRESULT get_Underline(BOOL* underline) = 0;
  virtual HRESULT put_Underline(BOOL underline) = 0;
  virtual HRESULT get_Strikethrough(BOOL* strikethrough) = 0;
  virtual HRESULT put_Strikethrough(BOOL strikethrough) = 0;
  virtual HRESULT get_Weight(SHORT* weight) = 0;
  virtual HRESULT put_Weight(SHORT weight) = 0;
  virtual HRESULT get_Charset(SHORT* charset) = 0;
  virtual HRESULT put_Charset(SHORT charset) = 0;
  virtual HRESULT Clone(IFont** copy) = 0;

 protected:
  ~IFont() = default;
};
OLE_DECLARE_IID(IFont, "{BEF6E002-A874-101A-8BBA-00AA00300CAB}");

// The automation face of a font (the same object; no IDispatch here).
struct IFontDisp : IUnknown {
 protected:
  ~IFontDisp() = default;
};
OLE_DECLARE_IID(IFontDisp, "{BEF6E003-A874-101A-8BBA-00AA00300CAB}");

// Picture kinds of IPicture::get_Type.
enum : SHORT { PICTYPE_NONE = 0, PICTYPE_BITMAP = 1, PICTYPE_METAFILE = 2, PICTYPE_ENHMETAFILE = 4 };

// A loaded picture: its kind, its size in pixels and the bytes it was loaded from.
struct IPicture : IUnknown {
  virtual HRESULT get_Type(SHORT* type) = 0;
  virtual HRESULT get_Width(LONG* pixels) = 0;
  virtual HRESULT get_Height(LONG* pixels) = 0;
  // The picture's file bytes as VT_ARRAY | VT_UI1.
  virtual HRESULT SaveToVariant(VARIANT* bytes) = 0;

 protected:
  ~IPicture() = default;
};
OLE_DECLARE_IID(IPicture, "{7BF80980-BF32-101A-8BBB-00AA00300CAB}");

struct IPictureDisp : IUnknown {
 protected:
  ~IPictureDisp() = default;
};
OLE_DECLARE_IID(IPictureDisp, "{7BF80981-BF32-101A-8BBB-00AA00300CAB}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ole {
// A new font from `desc` (name, size, weight (700 and above is bold), charset, italic,
// underline, strikethrough) answering `iid` (IFont, IFontDisp or IUnknown). E_POINTER
// without `desc` or `out`, E_INVALIDARG for a size of the description not its own or a
// negative font size, E_NOINTERFACE for other interfaces.
HRESULT OleCreateFontIndirect(const FONTDESC* desc, REFIID iid, void** out);
}  // namespace ole
using ole::OleCreateFontIndirect;
