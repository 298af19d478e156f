/*
 * Fetches the image that a source text names and gets it into a classic picture fill symbol by way
 * of a temporary file. The caller receives the image first, then the image is written as EMF or
 * BMP and loaded back by the symbol, with a general picture loader as second try. The EMF branch
 * draws the image on a canvas and encodes that canvas into the file's stream.
 */
#include "drawing/PictureSource.h"

#include <cmath>
#include <memory>

#include <Carto/PictureLoader.h>
#include <Krgapi/KRGStreams.h>
#include <Mervel/KeshURLResourceConverter.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <ole/errorinfo.h>

#include "drawing/SwatchFiles.h"

namespace ovra {

// The file is opened before the canvas is made, so a failing canvas leaves an empty file behind;
// removing it is up to the caller.
HRESULT CreateFileImageCanvas(int32_t width, int32_t height, double dpi, const String& file,
                              const KRG::ExportSettings& settings, std::unique_ptr<KRG::Canvas>* canvas,
                              ComPtr<IStream>* stream) {
  if (!canvas || !stream) return E_POINTER;
  HRESULT hr = KRG::CreateStreamOnFILE(file.c_str(), L"wb", stream->GetAddressOf());
  if (FAILED(hr)) return hr;
  return KRG::Canvas::Create(width, height, dpi, settings, canvas);
}

HRESULT RenderImageToFile(IKRGImage* image, const String& file) {
  if (!image) return E_POINTER;
  double w = 0, h = 0, x = 0, y = 0;
  HRESULT hr;
  if (FAILED(hr = image->get_Size(&w, &h)) || FAILED(hr = image->get_Resolution(&x, &y))) return hr;
  // Tested before the casts to int32_t below, as a NaN or a huge side has no valid whole value.
  if (!std::isfinite(w) || !std::isfinite(h) || w > KRG::Image::kLargestSide || h > KRG::Image::kLargestSide) {
    return ole::PostErrorInfo(IID_IKRGImage, L"RenderImageToFile", L"The picture's size cannot be drawn.", E_INVALIDARG);
  }
  KRG::ExportSettings settings;
  settings.format = KRG::ImageFormat::EMF;  // an EMF file is what the symbol loads as picture type 0
  std::unique_ptr<KRG::Canvas> canvas;
  ComPtr<IStream> stream;
  // std::addressof passes the ComPtr itself; its own & operator yields the inner interface
  // pointer's address, as the other calls here use it.
  hr = CreateFileImageCanvas(static_cast<int32_t>(std::nearbyint(w)), static_cast<int32_t>(std::nearbyint(h)), x, file,
                             settings, &canvas, std::addressof(stream));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = image->DrawOn(canvas.get()))) return hr;
  // Nothing of the drawing is in the file until this call, so a failed DrawOn leaves it without a
  // picture.
  return canvas->Encode(stream);
}

HRESULT LoadPictureFromURL(const String& source, IPictureFillSymbol* symbol, IKRGImage** image) {
  if (!symbol || !image) return E_POINTER;
  ComPtr<IKRGImage> got;
  if (FAILED(Kesh::KeshURLResourceConverter::GetKRGImageFromURL(source.c_str(), &got)) || !got) {
    return ole::PostErrorInfo(IID_IPictureFillSymbol, L"LoadPictureFromURL", L"The picture's source gives no image.", E_FAIL);
  }
  // `*image` must be null or an owned reference on entry, because an old one is released here. The
  // new image is handed out before any file work, so the caller has it even when loading fails.
  if (*image) (*image)->Release();
  got.CopyTo(image);

  // A source that begins with the text has position 0 and is treated as a plain image, written as
  // BMP.
  const size_t marker = source.str().find(L"x-ovra-krgf");
  const bool emf = marker != std::wstring::npos && marker > 0;
  String file = TemporaryPictureName(L"MSLD", emf ? L"emf" : L"bmp");
  if (file.str().empty()) {
    return ole::PostErrorInfo(IID_IPictureFillSymbol, L"LoadPictureFromURL", L"No temporary file name for the picture.", E_FAIL);
  }
  // Declared before the file is written, so every later return removes it.
  FileRemover remover(file.str());
  if (emf) RenderImageToFile(got, file);  // a failed write shows in the load below
  else got->WriteToFile(BString(file));

  auto loader = ComPtr<IPictureFillSymbol>(symbol).As<IPictureFromFile>();
  HRESULT hr = loader ? loader->LoadPictureFromFile(emf ? cartoPictureEMF : cartoPictureBMP, BString(file)) : E_NOINTERFACE;
  if (FAILED(hr)) {
    // The second try replaces `hr` only if the loader can be created; otherwise the first failure
    // is returned. A picture that does not load is still set as null, which clears the symbol's
    // picture.
    ComPtr<IPictureLoader> general;
    if (SUCCEEDED(QzCreateInstance(carto::CLSID_PictureLoader, nullptr, CLSCTX_ALL, IID_IPictureLoader, general.OutVoid())) &&
        general) {
      ComPtr<IPicture> picture;
      hr = general->LoadPicture(BString(file), &picture);
      symbol->put_Picture(picture ? picture.As<IPictureDisp>().As<IUnknown>() : nullptr);
    }
  }
  return hr;
}

}  // namespace ovra
