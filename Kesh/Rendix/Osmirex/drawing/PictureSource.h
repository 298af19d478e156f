// Loads the picture a picture fill's source text names into a classic picture fill
// symbol, through a temporary picture file that is removed within the call.
#pragma once

#include <memory>

#include <Carto/ClassicSymbols.h>
#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGImage.h>
#include <Qzbase/String.h>

namespace ovra {

// The image of `source` goes to `image` (also when loading fails). A source holding
// "x-ovra-krgf" after its first character is drawn into an EMF (picture type 0), any
// other is written as a BMP (type 1), in a uniquely named "MSLD" file of the temporary
// folder; the symbol loads it, else the picture loader does. E_FAIL (with error info)
// when the source gives no image; the loading's result otherwise. No file outlives the call.
HRESULT LoadPictureFromURL(const String& source, IPictureFillSymbol* symbol, IKRGImage** image);

// Draws `image` at its pixel size (rounded, halves to even) and horizontal resolution
// into an EMF file; the first failure of opening, drawing or encoding.
HRESULT RenderImageToFile(IKRGImage* image, const String& file);

// A canvas of `settings`' format on the file (created or truncated), and the file's
// stream that the canvas is encoded into; the failure of opening the file or of making
// the canvas.
HRESULT CreateFileImageCanvas(int32_t width, int32_t height, double dpi, const String& file,
                              const KRG::ExportSettings& settings, std::unique_ptr<KRG::Canvas>* canvas,
                              ComPtr<IStream>* stream);

}  // namespace ovra
