/*
 * Picks the background of a view's drawing and runs the drawing itself: create the canvas, set its
 * antialiasing, clear it, then draw the layers. The clear has to come before the layers, because
 * it would otherwise paint over them.
 */
#include "ViewCanvas.h"

#include <Mervel/CIMValues.h>

namespace servimo {

KRG::RGBA ViewBackground(const CXMapView& view, const _ImageDescriptionDef& image, const KRG::ExportSettings& settings,
                         const KRG::ImageFormatInfo& format) {
  KRG::RGBA background{255, 255, 255, 255};
  if (!KRG::ToRGBA(view.BackgroundColor(), &background)) {
    ComPtr<ICIMColor> color = ComPtr<IUnknown>(view.Description().backgroundColor).As<ICIMColor>();
    if (!color && view.Map()) {
      ComPtr<ICIMMapDefinition> definition;
      view.Map()->get_MapDefinition(&definition);
      if (definition) definition->get_BackgroundColor(&color);
    }
    Kesh::ColorOf(color, &background);
  }
  // Zeroing alpha keeps the colour channels found above. For other raster formats the request for
  // transparency is ignored and the background keeps its own alpha.
  if (image.transparentBackground && (KRG::KeepsAlpha(settings) || format.vector))
    background.a = 0;
  return background;
}

HRESULT DrawViewCanvas(const CXMapView& view, const DrawFrame& frame, const _ImageDescriptionDef& image,
                       const KRG::ExportSettings& settings, const KRG::ImageFormatInfo& format, LabelResults* labels,
                       std::vector<std::wstring>* failures, std::unique_ptr<KRG::Canvas>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = KRG::Canvas::Create(image.width, image.height, image.dpi, settings, out);
  // Nothing is drawn or added to `failures` when the canvas cannot be made.
  if (FAILED(hr)) return hr;
  KRG::Canvas& canvas = **out;
  canvas.SetAntialiasing(ovraKRGAntialiasingMode(image.antialiasingMode), image.textAntialiasingMode != 0);
  canvas.Clear(ViewBackground(view, image, settings, format));
  return DrawLayers(view, frame, canvas, labels, failures);
}

}  // namespace servimo
