/*
 * Keeps at most one canvas per thread and hands it out again while size, resolution and settings
 * stay the same. The cache owns the canvas: the returned pointer is borrowed and ends when the
 * same thread asks for a different canvas or calls CachedCanvasOnThreadExit.
 */
#include "Krgapi/KRG3D.h"

#include <memory>

namespace KRG3D {
namespace {

struct Cached {
  std::unique_ptr<KRG::Canvas> canvas;
  double dpi = 0;
  KRG::ExportSettings settings;
};

Cached& ThreadCanvas() {
  thread_local Cached cached;
  return cached;
}

// Compares field by field; a field added to ExportSettings must be added here too, or a canvas
// made with its old value would be reused.
bool SameSettings(const KRG::ExportSettings& a, const KRG::ExportSettings& b) {
  return a.format == b.format && a.colorDepth == b.colorDepth && a.transparency == b.transparency &&
         a.hasTransparentColor == b.hasTransparentColor && a.transparentColor.r == b.transparentColor.r &&
         a.transparentColor.g == b.transparentColor.g && a.transparentColor.b == b.transparentColor.b &&
         a.transparentColor.a == b.transparentColor.a && a.quality == b.quality && a.compressed == b.compressed &&
         a.deflateLevel == b.deflateLevel && a.adaptiveFilters == b.adaptiveFilters && a.mixedMode == b.mixedMode;
}

}  // namespace

HRESULT CachedCanvas(int width, int height, double dpi, const KRG::ExportSettings& settings, KRG::Canvas** canvas) {
  if (!canvas) return E_POINTER;
  *canvas = nullptr;
  Cached& cached = ThreadCanvas();
  if (!cached.canvas || cached.canvas->Width() != width || cached.canvas->Height() != height || cached.dpi != dpi ||
      !SameSettings(cached.settings, settings)) {
    // The old canvas is freed before the new one is made, so two never exist at once. If creation
    // then fails, the cache stays empty and the caller's pointer stays null.
    cached.canvas.reset();
    std::unique_ptr<KRG::Canvas> made;
    const HRESULT hr = KRG::Canvas::Create(width, height, dpi, settings, &made);
    if (FAILED(hr)) return hr;
    cached.canvas = std::move(made);
    cached.dpi = dpi;
    cached.settings = settings;
  }
  *canvas = cached.canvas.get();
  return S_OK;
}

// Clearing the canvas alone is enough: a null canvas forces a rebuild whatever dpi and settings
// still hold.
void CachedCanvasOnThreadExit() { ThreadCanvas().canvas.reset(); }

bool HasCachedCanvas() { return static_cast<bool>(ThreadCanvas().canvas); }

}  // namespace KRG3D
