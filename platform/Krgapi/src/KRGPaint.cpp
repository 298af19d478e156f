/*
 * Sends each drawing step to the EMFWriter found for the cairo context, or to cairo itself when
 * there is none. Either way the path ends as cairo would leave it: kept by the Preserve forms,
 * cleared by plain Fill and Stroke. Text that the writer does not take as a layout is filled as
 * outlines.
 */
#include "Krgapi/KRGPaint.h"

#include <pango/pangocairo.h>

#include "EMFWriter.h"

namespace KRG {

void FillPreserve(cairo_t* cr) {
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Fill(cr);
  else cairo_fill_preserve(cr);
}

void Fill(cairo_t* cr) {
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Fill(cr), cairo_new_path(cr);
  else cairo_fill(cr);
}

void StrokePreserve(cairo_t* cr) {
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Stroke(cr);
  else cairo_stroke_preserve(cr);
}

void Stroke(cairo_t* cr) {
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Stroke(cr), cairo_new_path(cr);
  else cairo_stroke(cr);
}

void Paint(cairo_t* cr) { PaintWithAlpha(cr, 1.0); }

void PaintWithAlpha(cairo_t* cr, double alpha) {
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Paint(cr, alpha);
  else if (alpha >= 1.0) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, alpha);
}

void Clip(cairo_t* cr) {
  // The writer goes first because cairo_clip clears the current path.
  if (EMFWriter* emf = EMFWriter::Of(cr)) emf->Clip(cr);
  cairo_clip(cr);
}

void ShowLayout(cairo_t* cr, PangoLayout* layout) {
  EMFWriter* emf = EMFWriter::Of(cr);
  if (!emf) return pango_cairo_show_layout(cr, layout);
  if (emf->ShowLayout(cr, layout)) return;
  // A pattern source: the text's outlines filled with it.
  double x = 0, y = 0;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &x, &y);
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  pango_cairo_layout_path(cr, layout);
  emf->Fill(cr);
  cairo_new_path(cr);
  // Puts the current point back at the text's origin, since adding the outlines moved it.
  cairo_move_to(cr, x, y);
}

}  // namespace KRG
