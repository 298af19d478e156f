#include "Carto/ClassicSymbols.h"

#include <cmath>

#include <ole/errorinfo.h>

#include "Carto/PictureLoader.h"
#include "CartoRegistration.h"

namespace {

// A holder that also answers the interface its own one derives from.
template <class I, class Base>
class DerivedHolder : public QzObject<I> {
 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<Base>()) return QzObject<I>::QueryOther(iid, out);
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }
};

// The source text, source size and picture bytes of a picture symbol, and its picture
// loaded from a file; `Picture_` is the holder's picture slot.
template <class I, class Base>
class PictureHolder : public QzObject<I, IPictureSourceText, IPictureFromFile> {
 public:
  HRESULT put_SourceText(BSTR text) override { return source_.Put(text); }
  HRESULT get_SourceText(BSTR* text) override { return source_.Get(text); }
  HRESULT put_SourceSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    if (!std::isfinite(*width) || !std::isfinite(*height)) return E_INVALIDARG;
    width_ = *width;
    height_ = *height;
    return S_OK;
  }
  HRESULT get_SourceSize(double* width, double* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT put_PictureBytes(SAFEARRAY* bytes) override {
    if (bytes) {
      VARTYPE type = VT_EMPTY;
      if (FAILED(SafeArrayGetVartype(bytes, &type)) || type != VT_UI1 || SafeArrayGetDim(bytes) != 1) return E_INVALIDARG;
    }
    if (bytes_) SafeArrayDestroy(bytes_);
    bytes_ = bytes;
    return S_OK;
  }
  HRESULT get_PictureBytes(SAFEARRAY** bytes) override {
    if (!bytes) return E_POINTER;
    *bytes = nullptr;
    return bytes_ ? SafeArrayCopy(bytes_, bytes) : S_OK;
  }
  HRESULT LoadPictureFromFile(LONG type, BSTR file) override {
    if (type != cartoPictureEMF && type != cartoPictureBMP) {
      return ole::PostErrorInfo(ole::iid_of<IPictureFromFile>(), L"LoadPictureFromFile", L"Unknown picture type.", E_INVALIDARG);
    }
    std::string content;
    HRESULT hr = carto::ReadPictureFile(file, &content);
    if (FAILED(hr)) return hr;
    ComPtr<IPicture> picture;
    hr = carto::MakePicture(content, type == cartoPictureBMP ? PICTYPE_BITMAP : PICTYPE_ENHMETAFILE, file, picture.GetAddressOf());
    if (FAILED(hr)) return hr;
    ComPtr<IUnknown> disp;
    hr = picture->QueryInterface(ole::iid_of<IPictureDisp>(), disp.OutVoid());
    if (FAILED(hr)) return hr;
    return SetPicture(disp.get());
  }

 protected:
  ~PictureHolder() override {
    if (bytes_) SafeArrayDestroy(bytes_);
  }
  virtual HRESULT SetPicture(IUnknown* picture) = 0;
  HRESULT QueryOther(REFIID iid, void** out) override {
    if (iid != ole::iid_of<Base>()) return QzObject<I, IPictureSourceText, IPictureFromFile>::QueryOther(iid, out);
    *out = static_cast<Base*>(this);
    this->AddRef();
    return S_OK;
  }

 private:
  carto::BstrSlot source_;
  double width_ = 0.0, height_ = 0.0;
  SAFEARRAY* bytes_ = nullptr;
};

class SimpleMarkerSymbol : public DerivedHolder<ISimpleMarkerSymbol, IMarkerSymbol> {
 public:
  SimpleMarkerSymbol() {
    Size_.v = 8.0;
    OutlineSize_.v = 1.0;
  }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_SIMPLE_MARKER_PROPERTIES(CARTO_IMPLEMENT)
};

class PictureMarkerSymbol : public PictureHolder<IPictureMarkerSymbol, IMarkerSymbol> {
 public:
  PictureMarkerSymbol() { Size_.v = 8.0; }
  CARTO_MARKER_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)

 protected:
  HRESULT SetPicture(IUnknown* picture) override { return put_Picture(picture); }
};

class SimpleLineSymbol : public DerivedHolder<ISimpleLineSymbol, ILineSymbol> {
 public:
  SimpleLineSymbol() { Width_.v = 1.0; }
  CARTO_LINE_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT(LONG, Style, LONG)
};

class PictureFillSymbol : public PictureHolder<IPictureFillSymbol, IFillSymbol> {
 public:
  PictureFillSymbol() {
    XScale_.v = 1.0;
    YScale_.v = 1.0;
  }
  CARTO_FILL_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_PICTURE_FILL_PROPERTIES(CARTO_IMPLEMENT)

 protected:
  HRESULT SetPicture(IUnknown* picture) override { return put_Picture(picture); }
};

class TextSymbol : public QzObject<ITextSymbol, ITextSymbolOffsets, IFormattedTextSymbol, IMask> {
 public:
  TextSymbol() { Size_.v = 8.0; }
  CARTO_TEXT_SYMBOL_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_TEXT_OFFSETS_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_FORMATTED_TEXT_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_MASK_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(SimpleMarkerSymbol);
CARTO_REGISTER(PictureMarkerSymbol);
CARTO_REGISTER(SimpleLineSymbol);
CARTO_REGISTER(PictureFillSymbol);
CARTO_REGISTER(TextSymbol);
