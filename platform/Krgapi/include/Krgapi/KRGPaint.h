// Painting on a canvas's context. Paths, transforms and clips are built with Cairo as
// usual; the painting goes through these, which paint with Cairo on Cairo targets and
// write EMF records on an EMF canvas (what Cairo paints directly there is not written).
#pragma once

#include <cairo.h>

typedef struct _PangoLayout PangoLayout;

namespace KRG {

void Fill(cairo_t* cr);
void FillPreserve(cairo_t* cr);
void Stroke(cairo_t* cr);
void StrokePreserve(cairo_t* cr);
// Paints the source (a colour, a picture, a popped group) within the clip.
void Paint(cairo_t* cr);
void PaintWithAlpha(cairo_t* cr, double alpha);
// Clips to the current path (and clears it, as cairo_clip does).
void Clip(cairo_t* cr);
// Draws the layout with its top left at the current point in the source colour.
void ShowLayout(cairo_t* cr, PangoLayout* layout);

}  // namespace KRG
