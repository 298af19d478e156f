// The drawing canvas of volumetric symbol previews, one per thread: made on first use and kept
// for the thread's next previews, until the thread frees it.
#pragma once

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGExport.h>

namespace KRG3D {

// The calling thread's canvas of this size, resolution and settings; made again when one of
// them differs from the kept canvas's. The canvas stays the thread's: callers do not free it.
HRESULT CachedCanvas(int width, int height, double dpi, const KRG::ExportSettings& settings, KRG::Canvas** canvas);
// Frees the calling thread's canvas; nothing happens when it has none.
void CachedCanvasOnThreadExit();
bool HasCachedCanvas();

}  // namespace KRG3D
