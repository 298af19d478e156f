/*
 * Reads a BMP or EMF file into a picture object that keeps the file's bytes unchanged along with
 * its type and pixel size. LoadPicture chains two steps that other code can also call singly:
 * ReadPictureFile fetches the bytes and MakePicture recognises them. Only the headers are
 * examined; the image data is not decoded. Failures to open, read or recognise a file post an
 * error text naming it.
 */
#include "Carto/PictureLoader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include <ole/errorinfo.h>
#include <ole/oleauto.h>

#include "CartoRegistration.h"

namespace {

// The message in MakePicture spells this limit out as text, so the two must change together.
constexpr LONG kLargestSide = 32767;

// Copies the bytes because the offset may not be aligned for a 32-bit read. It does no bounds
// check: the caller must know that four bytes exist at that offset.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;  // little-endian hosts only, as the platform's files are
}
int32_t I32(const std::string& b, size_t at) { return static_cast<int32_t>(U32(b, at)); }

// Width and height of a BMP (BITMAPFILEHEADER then an info header of 40 bytes or more).
bool BitmapSize(const std::string& b, LONG* w, LONG* h) {
  // The length test must come first: 26 bytes cover the last field read, the height at offsets 22
  // to 25. An info header under 40 bytes, such as the old 12-byte one, is refused.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M' || U32(b, 14) < 40 || b.size() < 14 + U32(b, 14)) return false;
  int64_t width = I32(b, 18), height = I32(b, 22);
  // A negative height marks rows stored top-down, so -480 counts as 480. The 64-bit type lets even
  // the lowest 32-bit value be negated.
  if (height < 0) height = -height;
  if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide) return false;
  *w = static_cast<LONG>(width);
  *h = static_cast<LONG>(height);
  return true;
}

// Width and height of an EMF from its header record's device bounds (inclusive).
bool MetafileSize(const std::string& b, LONG* w, LONG* h) {
  // The size test guards the fixed offsets read after it. The header record may not claim to be
  // longer than the data.
  if (b.size() < 88 || U32(b, 0) != 1 || U32(b, 40) != 0x464D4520 || U32(b, 4) > b.size()) return false;
  // The bounds include both edges, hence the + 1: left 0 and right 99 make a width of 100.
  // Widening to 64 bits first keeps extreme bounds from overflowing.
  int64_t width = int64_t{I32(b, 16)} - I32(b, 8) + 1, height = int64_t{I32(b, 20)} - I32(b, 12) + 1;
  if (width < 1 || width > kLargestSide || height < 1 || height > kLargestSide) return false;
  *w = static_cast<LONG>(width);
  *h = static_cast<LONG>(height);
  return true;
}

class Picture : public QzObject<IPicture, IPictureDisp> {
 public:
  // Fills a new picture; MakePicture calls it before handing the object out, and no interface
  // method changes the values later.
  void Set(std::string bytes, SHORT type, LONG w, LONG h) {
    bytes_ = std::move(bytes);
    type_ = type;
    width_ = w;
    height_ = h;
  }
  HRESULT get_Type(SHORT* type) override { return type ? (*type = type_, S_OK) : E_POINTER; }
  HRESULT get_Width(LONG* w) override { return w ? (*w = width_, S_OK) : E_POINTER; }
  HRESULT get_Height(LONG* h) override { return h ? (*h = height_, S_OK) : E_POINTER; }
  HRESULT SaveToVariant(VARIANT* out) override {
    if (!out) return E_POINTER;
    // Earlier contents are overwritten, not released, so the caller should pass an empty variant.
    // It stays empty if the array can't be allocated.
    VariantInit(out);
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes_.size()));
    if (!array) return E_OUTOFMEMORY;
    if (!bytes_.empty()) std::memcpy(array->pvData, bytes_.data(), bytes_.size());
    // The variant now owns the array, and the caller frees it with VariantClear.
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
  }

 private:
  std::string bytes_;
  SHORT type_ = PICTYPE_NONE;
  LONG width_ = 0, height_ = 0;
};

class PictureLoader : public QzObject<IPictureLoader> {
 public:
  HRESULT LoadPicture(BSTR file, IPicture** picture) override {
    if (!picture) return E_POINTER;
    *picture = nullptr;
    std::string bytes;
    HRESULT hr = carto::ReadPictureFile(file, &bytes);
    if (FAILED(hr)) return hr;
    // PICTYPE_NONE means either format will do; the file name serves only the error text.
    return carto::MakePicture(bytes, PICTYPE_NONE, file, picture);
  }
};

}  // namespace

namespace carto {

HRESULT ReadPictureFile(const wchar_t* file, std::string* bytes) {
  std::wstring name = file ? file : L"";
  std::ifstream in(ole::ToUtf8(name), std::ios::binary);
  // An empty or null name is reported in the same way as a file that can't be opened.
  if (name.empty() || !in) {
    return ole::PostErrorInfo(IID_IPictureLoader, L"PictureLoader", (L"Cannot open the picture file '" + name + L"'.").c_str(),
                              E_FAIL);
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return ole::PostErrorInfo(IID_IPictureLoader, L"PictureLoader", (L"Cannot read the picture file '" + name + L"'.").c_str(),
                              E_FAIL);
  }
  return S_OK;
}

HRESULT MakePicture(const std::string& bytes, SHORT type, const wchar_t* file, IPicture** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  LONG w = 0, h = 0;
  SHORT found = PICTYPE_NONE;
  // The content decides the type, not the file extension. A caller that names a type gets that
  // type or an error: EMF bytes asked for as PICTYPE_BITMAP are refused.
  if ((type == PICTYPE_NONE || type == PICTYPE_BITMAP) && BitmapSize(bytes, &w, &h)) found = PICTYPE_BITMAP;
  else if ((type == PICTYPE_NONE || type == PICTYPE_ENHMETAFILE) && MetafileSize(bytes, &w, &h)) found = PICTYPE_ENHMETAFILE;
  if (found == PICTYPE_NONE) {
    std::wstring what = type == PICTYPE_BITMAP ? L"a BMP" : type == PICTYPE_ENHMETAFILE ? L"an EMF" : L"a BMP or EMF";
    return ole::PostErrorInfo(IID_IPictureLoader, L"PictureLoader",
                              (L"'" + std::wstring(file ? file : L"") + L"' is not " + what +
                               L" picture of 1 to 32767 pixels a side.")
                                  .c_str(),
                              E_FAIL);
  }
  ComPtr<IPicture> made = QzMakeObject<Picture, IPicture>();
  if (!made) return E_OUTOFMEMORY;
  // The cast holds because the object was created as a Picture just above.
  static_cast<Picture*>(made.get())->Set(bytes, found, w, h);
  *picture = made.Detach();
  return S_OK;
}

}  // namespace carto

CARTO_REGISTER(PictureLoader);
