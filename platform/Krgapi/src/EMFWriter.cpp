/*
 * Turns drawing on a Cairo context into EMF records gathered in one byte string. Attach hangs a
 * writer on a surface and writes the opening records; Of finds it again from a context. Fill,
 * Stroke, Paint and ShowLayout read path, source and pen settings from the context, bring the
 * file's clip up to date through UpdateClip and append their records, while sources that EMF
 * brushes and pens do not take here go through Rasterize to Picture as bitmaps. dc_ mirrors the
 * device context state the records have set, and failed_ stays set from the first error until
 * Finish, which patches the header, reports it.
 */
#include "EMFWriter.h"

#include <pango/pangocairo.h>
#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace KRG {

// Owns the table that hands out EMF object indexes. The table stays null until Attach creates it,
// so the destructor checks before freeing.
struct EMFWriter::Handles {
  EMFHANDLES* table = nullptr;
  ~Handles() {
    if (table) emf_htable_free(&table);
  }
};

// A path in device pixels, as Cairo's path elements.
struct EMFWriter::DevicePath {
  // A move or line uses entry 0 of x and y, a curve uses the three entries (two control points,
  // then the end), and a close uses none.
  struct Element {
    cairo_path_data_type_t type;
    double x[3], y[3];
  };
  std::vector<Element> elements;
  bool evenOdd = false;
  bool drawable = false;  // has a line or curve
  // Starts inside out so that the first point sets both edges. A path without points stays that
  // way, and DeviceBounds turns it into an empty rectangle.
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
};

// The clip paths set through Clip that hold at one save level, outermost first.
struct EMFWriter::ClipChain {
  // Kept in device pixels, so they can be written later whatever transform is current by then.
  std::vector<DevicePath> paths;
};

namespace {

// Cairo tells user data keys apart by their address, not by their content, so each key must remain
// an object of its own.
const cairo_user_data_key_t kWriterKey{};
// Cairo saves and restores the font face together with the clip, so a face made for
// each clip carries the clip paths that hold wherever that face is current.
const cairo_user_data_key_t kClipKey{};

using ClipHolder = std::shared_ptr<const EMFWriter::ClipChain>;

// Far beyond any canvas, well inside EMF's 32-bit logical coordinates.
constexpr double kMaxDevice = 1 << 22;

// Converts device pixels to the logical units set up by Attach's window and viewport extents,
// kUnitsPerPixel to a pixel. Clamping comes before rounding so that a huge coordinate cannot
// overflow the integer.
int32_t Logical(double device) {
  double v = std::clamp(device, -kMaxDevice, kMaxDevice);
  return int32_t(std::lround(v * EMFWriter::kUnitsPerPixel));
}

U_POINTL Point(double x, double y) { return point32_set(Logical(x), Logical(y)); }

// Bounds in device pixels (EMF writes them inclusive).
U_RECTL DeviceBounds(double x0, double y0, double x1, double y1) {
  // Written as negated comparisons so that NaN edges, too, end in the empty rectangle, whose right
  // and bottom lie before its left and top.
  if (!(x0 <= x1) || !(y0 <= y1)) return U_RECTL{0, 0, -1, -1};
  auto clamp = [](double v) { return int32_t(std::clamp(v, -kMaxDevice, kMaxDevice)); };
  // Rounds outwards so the box never cuts into the drawing: 10.2 to 20.7 becomes 10 to 21.
  return U_RECTL{clamp(std::floor(x0)), clamp(std::floor(y0)), clamp(std::ceil(x1)), clamp(std::ceil(y1))};
}

// Record bounds are in device pixels while the points are logical, hence the division back before
// DeviceBounds.
U_RECTL BoundsOfLogical(const std::vector<U_POINTL>& points) {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (const U_POINTL& p : points) {
    x0 = std::min(x0, double(p.x)), x1 = std::max(x1, double(p.x));
    y0 = std::min(y0, double(p.y)), y1 = std::max(y1, double(p.y));
  }
  const double k = EMFWriter::kUnitsPerPixel;
  return DeviceBounds(x0 / k, y0 / k, x1 / k, y1 / k);
}

// Maps 0..1 to 0..255, rounding to the nearest: 0.5 gives 127.5 and so 128. Values out of range
// are clamped first.
uint8_t Channel(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The plain colour of `cr`'s source, false for a pattern.
bool SolidSource(cairo_t* cr, U_COLORREF* color, double* alpha) {
  double r, g, b, a;
  if (cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) return false;
  *color = colorref3_set(Channel(r), Channel(g), Channel(b));
  *alpha = a;
  return true;
}

// Length of a user-space unit in device pixels (the mean of the two axes).
double DeviceScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The square root of the determinant is the geometric mean of the axes: scales of 2 and 8 give
  // 4. A pen has a single width, so an uneven scale has to be reduced to one number.
  return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

// The device-space box of the user-space box (x0, y0)-(x1, y1).
void ToDevice(cairo_t* cr, double* x0, double* y0, double* x1, double* y1) {
  // Takes all four corners because under rotation any of them can be the outermost: the unit
  // square turned by 45 degrees spans -0.707 to 0.707 across and 0 to 1.414 down. They are copied
  // first since the arguments are also the result.
  double xs[4] = {*x0, *x1, *x0, *x1}, ys[4] = {*y0, *y0, *y1, *y1};
  *x0 = *y0 = HUGE_VAL, *x1 = *y1 = -HUGE_VAL;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    *x0 = std::min(*x0, xs[i]), *x1 = std::max(*x1, xs[i]);
    *y0 = std::min(*y0, ys[i]), *y1 = std::max(*y1, ys[i]);
  }
}

// Reads the current path without clearing it, so callers keep it. Bounds take in curve control
// points and can therefore be larger than the curve itself.
EMFWriter::DevicePath Capture(cairo_t* cr) {
  EMFWriter::DevicePath out;
  out.evenOdd = cairo_get_fill_rule(cr) == CAIRO_FILL_RULE_EVEN_ODD;
  cairo_path_t* path = cairo_copy_path(cr);
  if (path->status == CAIRO_STATUS_SUCCESS) {
    // header.length counts the header and its points, so this steps over one whole element.
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
      const cairo_path_data_t* data = &path->data[i];
      EMFWriter::DevicePath::Element e{data->header.type, {}, {}};
      int points = e.type == CAIRO_PATH_CURVE_TO ? 3 : e.type == CAIRO_PATH_CLOSE_PATH ? 0 : 1;
      bool finite = true;
      for (int k = 0; k < points; ++k) {
        double x = data[k + 1].point.x, y = data[k + 1].point.y;
        cairo_user_to_device(cr, &x, &y);
        finite = finite && std::isfinite(x) && std::isfinite(y);
        e.x[k] = x, e.y[k] = y;
        out.x0 = std::min(out.x0, x), out.x1 = std::max(out.x1, x);
        out.y0 = std::min(out.y0, y), out.y1 = std::max(out.y1, y);
      }
      // An element with an infinite or NaN coordinate is dropped whole, since it could not be
      // turned into logical units.
      if (!finite) continue;
      if (e.type == CAIRO_PATH_LINE_TO || e.type == CAIRO_PATH_CURVE_TO) out.drawable = true;
      out.elements.push_back(e);
    }
  }
  cairo_path_destroy(path);
  return out;
}

// Drops only this face's share of the chain; the chain lives on while clip_ or another holder
// still refers to it.
void FreeClip(void* data) { delete static_cast<ClipHolder*>(data); }

// Null means that no clip set through Clip holds. The clip is found only while its face is the
// context's current one, so setting another font face on the context hides it until a
// cairo_restore brings the face back.
ClipHolder CurrentClip(cairo_t* cr) {
  auto* holder = static_cast<ClipHolder*>(cairo_font_face_get_user_data(cairo_get_font_face(cr), &kClipKey));
  return holder ? *holder : nullptr;
}

}  // namespace

EMFWriter::EMFWriter(int width, int height, double dpi) : width_(width), height_(height), dpi_(dpi) {}

EMFWriter::~EMFWriter() = default;

// Returns a borrowed pointer: the surface owns the writer and deletes it when the surface goes or
// when another writer is attached to it. Null on failure. dpi divides below and must be above 0.
EMFWriter* EMFWriter::Attach(cairo_surface_t* surface, int width, int height, double dpi) {
  std::unique_ptr<EMFWriter> writer(new EMFWriter(width, height, dpi));
  writer->handles_ = std::make_unique<Handles>();
  if (emf_htable_create(128, 128, &writer->handles_->table) != 0) return nullptr;
  // The frame is the image in 0.01 mm; the reference device, 254 mm (10 inches) wide and
  // high, has the image's resolution.
  const U_RECTL bounds{0, 0, width - 1, height - 1};
  // For example, 960 pixels at 96 dpi give a frame of 25400, which is 254 mm. The reference device
  // is then 960 pixels over 254 mm, again 96 dpi.
  const U_RECTL frame{0, 0, int32_t(std::lround(width * 2540.0 / dpi)), int32_t(std::lround(height * 2540.0 / dpi))};
  const int32_t reference = int32_t(std::max(1L, std::lround(dpi * 10.0)));
  // The header has to be the first record. Its totals are not known yet; Finish fills them in.
  writer->Append(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, sizel_set(reference, reference), sizel_set(254, 254), 0));
  // The mapping mode comes before the extents because only a scalable mode makes them count.
  // Together they make one pixel kUnitsPerPixel logical units, which gives coordinates a finer
  // step than whole pixels.
  writer->Append(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  writer->Append(U_EMRSETWINDOWEXTEX_set(sizel_set(width * kUnitsPerPixel, height * kUnitsPerPixel)));
  writer->Append(U_EMRSETVIEWPORTEXTEX_set(sizel_set(width, height)));
  writer->Append(U_EMRSETBKMODE_set(U_TRANSPARENT));
  // ShowLayout passes the left end of the baseline as the text position and relies on this
  // alignment.
  writer->Append(U_EMRSETTEXTALIGN_set(U_TA_BASELINE | U_TA_LEFT));
  writer->Append(U_EMRSETSTRETCHBLTMODE_set(U_COLORONCOLOR));
  if (writer->failed_) return nullptr;
  EMFWriter* raw = writer.get();
  if (cairo_surface_set_user_data(surface, &kWriterKey, raw, [](void* w) { delete static_cast<EMFWriter*>(w); }) !=
      CAIRO_STATUS_SUCCESS)
    return nullptr;
  // Only now does the surface own the writer. On the failed returns above, the unique_ptr still
  // deletes it.
  writer.release();
  return raw;
}

// cairo_get_target gives the surface the context was created for even inside a pushed group, so
// drawing within a group also finds the writer and is written at once.
EMFWriter* EMFWriter::Of(cairo_t* cr) {
  return cr ? static_cast<EMFWriter*>(cairo_surface_get_user_data(cairo_get_target(cr), &kWriterKey)) : nullptr;
}

// Takes ownership of a malloc'ed record and frees it once copied. A null record only sets failed_,
// so callers can chain records without checking each one, and Finish reports the failure.
void EMFWriter::Append(char* record) {
  if (!record) {
    failed_ = true;
    return;
  }
  const U_EMR* emr = reinterpret_cast<const U_EMR*>(record);
  bytes_.append(record, emr->nSize);
  ++records_;
  free(record);
}

// Ends the file, so it is meant to be called once, after the last drawing: a further call would
// append another end record. On false, *bytes is left untouched.
bool EMFWriter::Finish(std::string* bytes) {
  // Balances the SAVEDC that UpdateClip wrote for the clip still in force.
  if (clip_) Append(U_EMRRESTOREDC_set(-1)), clip_ = nullptr;
  EMFTRACK track{};
  Append(U_EMREOF_set(0, nullptr, &track));
  // The header's size field has 32 bits, so a longer file cannot be described.
  if (failed_ || bytes_.size() < sizeof(U_EMRHEADER) || bytes_.size() > UINT32_MAX) return false;
  U_EMRHEADER header;
  memcpy(&header, bytes_.data(), sizeof header);
  header.nBytes = uint32_t(bytes_.size());
  header.nRecords = records_;
  // Handle 0 is reserved for the file itself and counts too, hence the + 1. The field has 16 bits,
  // so the count is capped.
  header.nHandles = uint16_t(std::min<uint32_t>(handles_->table->peak + 1, UINT16_MAX));
  header.nPalEntries = 0;
  memcpy(bytes_.data(), &header, sizeof header);
  *bytes = bytes_;
  return true;
}

// Makes the file's clip match the context's. Returns false when the clip leaves nothing visible,
// and the caller then writes nothing. Call it before selecting a pen, brush or font, because the
// RESTOREDC written here would undo the selection.
bool EMFWriter::UpdateClip(cairo_t* cr) {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  if (!(x0 < x1) || !(y0 < y1)) return false;
  ClipHolder wanted = CurrentClip(cr);
  // Chains are not changed once they are attached to a face, so the same pointer means the same
  // clip. Equal paths in another chain are simply written again.
  if (wanted == clip_) return true;
  if (clip_) {
    Append(U_EMRRESTOREDC_set(-1));
    // RESTOREDC also takes back the fill mode, miter limit and text colour set since the save.
    // Without this, dc_ would claim settings the file no longer has, and needed records would be
    // skipped.
    dc_ = savedDc_;
  }
  clip_ = wanted;
  if (!wanted) return true;
  // There is at most one saved level at a time: a new clip first restores the unclipped state and
  // then writes its whole chain.
  Append(U_EMRSAVEDC_set());
  savedDc_ = dc_;
  bool first = true;
  for (const DevicePath& path : wanted->paths) {
    SetFillMode(path.evenOdd);
    WritePath(path);
    // The first path replaces the clip and the others intersect with it: a chain of A and B leaves
    // the area common to both.
    Append(U_EMRSELECTCLIPPATH_set(first ? U_RGN_COPY : U_RGN_AND));
    first = false;
  }
  return true;
}

void EMFWriter::SetFillMode(bool evenOdd) {
  long mode = evenOdd ? U_ALTERNATE : U_WINDING;
  if (dc_.fillMode == mode) return;
  Append(U_EMRSETPOLYFILLMODE_set(uint32_t(mode)));
  dc_.fillMode = mode;
}

// Joins consecutive lines, or consecutive curves, into one record. Move a, line b, line c, a curve
// and a close become MOVETOEX a, POLYLINETO {b, c}, POLYBEZIERTO with three points, and
// CLOSEFIGURE.
void EMFWriter::WritePath(const DevicePath& path) {
  Append(U_EMRBEGINPATH_set());
  std::vector<U_POINTL> run;
  cairo_path_data_type_t runType = CAIRO_PATH_MOVE_TO;
  U_POINTL last{INT32_MIN, INT32_MIN};
  bool moved = false;
  auto flush = [&] {
    if (run.empty()) return;
    U_RECTL bounds = BoundsOfLogical(run);
    Append(runType == CAIRO_PATH_CURVE_TO ? U_EMRPOLYBEZIERTO_set(bounds, uint32_t(run.size()), run.data())
                                          : U_EMRPOLYLINETO_set(bounds, uint32_t(run.size()), run.data()));
    run.clear();
  };
  for (const DevicePath::Element& e : path.elements) {
    switch (e.type) {
      case CAIRO_PATH_MOVE_TO:  // written with the first line or curve from it
        // Cairo puts a move after each close in a copied path; holding moves back keeps a trailing
        // one out of the file.
        flush();
        last = Point(e.x[0], e.y[0]);
        moved = true;
        break;
      case CAIRO_PATH_LINE_TO: {
        // The move case has already flushed the run, so this record cannot overtake points that
        // are still waiting.
        if (moved) Append(U_EMRMOVETOEX_set(last)), moved = false;
        if (runType != CAIRO_PATH_LINE_TO) flush();
        runType = CAIRO_PATH_LINE_TO;
        U_POINTL p = Point(e.x[0], e.y[0]);
        if (p.x == last.x && p.y == last.y) break;  // the same logical point
        run.push_back(p);
        last = p;
        break;
      }
      case CAIRO_PATH_CURVE_TO:
        if (moved) Append(U_EMRMOVETOEX_set(last)), moved = false;
        if (runType != CAIRO_PATH_CURVE_TO) flush();
        runType = CAIRO_PATH_CURVE_TO;
        for (int k = 0; k < 3; ++k) run.push_back(Point(e.x[k], e.y[k]));
        last = run.back();
        break;
      case CAIRO_PATH_CLOSE_PATH:
        if (moved) break;  // nothing drawn since the move
        flush();
        Append(U_EMRCLOSEFIGURE_set());
        break;
    }
  }
  flush();
  Append(U_EMRENDPATH_set());
}

// Leaves the context's path in place. Gradients and pictures as sources go to Rasterize.
void EMFWriter::Fill(cairo_t* cr) {
  U_COLORREF color;
  double alpha;
  if (!SolidSource(cr, &color, &alpha)) return Rasterize(cr, Kind::Fill, 1.0);
  if (!(alpha > 0.0)) return;  // EMF has no alpha: translucent colours are written opaque
  DevicePath path = Capture(cr);
  if (!path.drawable || !UpdateClip(cr)) return;
  uint32_t brush = 0;
  Append(createbrushindirect_set(&brush, handles_->table, logbrush_set(U_BS_SOLID, color, 0)));
  Append(selectobject_set(brush, handles_->table));
  // Comes after UpdateClip, which may have set another fill mode for the clip's own paths.
  SetFillMode(path.evenOdd);
  WritePath(path);
  Append(U_EMRFILLPATH_set(DeviceBounds(path.x0, path.y0, path.x1, path.y1)));
  // An object must not be deleted while it is selected, so a stock brush takes its place first.
  Append(selectobject_set(U_NULL_BRUSH, handles_->table));
  Append(deleteobject_set(&brush, handles_->table));
}

void EMFWriter::Stroke(cairo_t* cr) {
  U_COLORREF color;
  double alpha;
  if (!SolidSource(cr, &color, &alpha)) return Rasterize(cr, Kind::Stroke, 1.0);
  if (!(alpha > 0.0)) return;
  DevicePath path = Capture(cr);
  if (!path.drawable || !UpdateClip(cr)) return;
  // Line width and dashes are in user units; this takes them to logical units. A width of 1.5
  // under a scale of 2 is 3 pixels, or 3 * kUnitsPerPixel.
  const double scale = DeviceScale(cr) * kUnitsPerPixel;
  const double width = cairo_get_line_width(cr) * scale;
  // Only a geometric pen has a width in logical units together with the cap and join styles added
  // below.
  uint32_t style = U_PS_GEOMETRIC;
  switch (cairo_get_line_cap(cr)) {
    case CAIRO_LINE_CAP_BUTT: style |= U_PS_ENDCAP_FLAT; break;
    case CAIRO_LINE_CAP_SQUARE: style |= U_PS_ENDCAP_SQUARE; break;
    case CAIRO_LINE_CAP_ROUND: style |= U_PS_ENDCAP_ROUND; break;
  }
  const cairo_line_join_t join = cairo_get_line_join(cr);
  style |= join == CAIRO_LINE_JOIN_MITER ? U_PS_JOIN_MITER : join == CAIRO_LINE_JOIN_BEVEL ? U_PS_JOIN_BEVEL : U_PS_JOIN_ROUND;
  // Dashes in logical units. EMF patterns start with a dash, so an offset turns the
  // pattern: the rest of the element it falls in comes first and the part before it last
  // (with a dash of no length in front when it falls in a gap).
  std::vector<U_STYLEENTRY> entries;
  const int count = cairo_get_dash_count(cr);
  if (count > 0) {
    // An odd list gets room for two rounds so that dashes and gaps alternate properly: {1, 2, 3}
    // becomes {1, 2, 3, 1, 2, 3}.
    std::vector<double> dashes(size_t(count) * (count % 2 ? 2 : 1));
    double offset = 0, period = 0;
    cairo_get_dash(cr, dashes.data(), &offset);
    if (count % 2) std::copy_n(dashes.begin(), count, dashes.begin() + count);  // Cairo repeats odd lists
    for (double d : dashes) period += d;
    // With a period of 0 the user style is not set and the line is written solid.
    if (period > 0) {
      // fmod keeps the sign, so a negative offset is moved up into the period.
      offset = std::fmod(offset, period);
      if (offset < 0) offset += period;
      size_t at = 0;
      while (offset >= dashes[at] && at + 1 < dashes.size()) offset -= dashes[at++];
      std::vector<double> turned;
      if (at == 0 && offset == 0) {
        turned = dashes;
      } else {
        // With dashes {4, 2} and offset 5, the offset falls 1 into the gap and gives {0, 1, 4, 1}.
        // With offset 1 it falls in the dash and gives {3, 2, 1, 0}, the last 0 keeping the count
        // even. Both still add up to 6.
        if (at % 2) turned.push_back(0.0);
        turned.push_back(dashes[at] - offset);
        for (size_t k = 1; k < dashes.size(); ++k) turned.push_back(dashes[(at + k) % dashes.size()]);
        turned.push_back(offset);
        if (turned.size() % 2) turned.push_back(0.0);
      }
      for (double d : turned) entries.push_back(U_STYLEENTRY(std::lround(std::max(d, 0.0) * scale)));
      style |= U_PS_USERSTYLE;
    }
  }
  if (join == CAIRO_LINE_JOIN_MITER) {
    long miter = std::max(1L, std::lround(cairo_get_miter_limit(cr)));
    if (dc_.miter != miter) Append(U_EMRSETMITERLIMIT_set(uint32_t(miter))), dc_.miter = miter;
  }
  // The pen is at least one logical unit wide, so thin lines do not vanish in rounding.
  PU_EXTLOGPEN pen = extlogpen_set(style, uint32_t(std::max(1L, std::lround(width))), U_BS_SOLID, color, 0,
                                   uint32_t(entries.size()), entries.empty() ? nullptr : entries.data());
  if (!pen) return void(failed_ = true);
  uint32_t handle = 0;
  Append(extcreatepen_set(&handle, handles_->table, nullptr, 0, nullptr, pen));
  free(pen);
  Append(selectobject_set(handle, handles_->table));
  WritePath(path);
  // Back in pixels, because the stroke reaches half its width beyond the path: a 4 pixel line
  // along 10 to 20 is bounded by 8 to 22.
  const double half = width / kUnitsPerPixel / 2;
  Append(U_EMRSTROKEPATH_set(DeviceBounds(path.x0 - half, path.y0 - half, path.x1 + half, path.y1 + half)));
  Append(selectobject_set(U_NULL_PEN, handles_->table));
  Append(deleteobject_set(&handle, handles_->table));
}

void EMFWriter::Paint(cairo_t* cr, double alpha) {
  cairo_pattern_t* source = cairo_get_source(cr);
  U_COLORREF color;
  double a;
  if (SolidSource(cr, &color, &a)) {
    if (!(a * alpha > 0.0)) return;
    // The clip's box filled; the clip written with it bounds the fill.
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    ToDevice(cr, &x0, &y0, &x1, &y1);
    x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0), x1 = std::min(x1, double(width_)), y1 = std::min(y1, double(height_));
    if (!(x0 < x1) || !(y0 < y1)) return;
    // cairo_save does not cover the path, so it is copied here and put back after cairo_restore,
    // when the matrix it was read under is current again.
    cairo_path_t* path = cairo_copy_path(cr);  // painting leaves the caller's path alone
    cairo_save(cr);
    // The box is already in device pixels, so it must not be transformed a second time.
    cairo_identity_matrix(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    Fill(cr);
    cairo_restore(cr);
    cairo_new_path(cr);
    if (path->status == CAIRO_STATUS_SUCCESS) cairo_append_path(cr, path);
    cairo_path_destroy(path);
    return;
  }
  cairo_surface_t* surface = nullptr;
  if (cairo_pattern_get_surface(source, &surface) == CAIRO_STATUS_SUCCESS) {
    // A popped group: what was drawn in it is written already (its alpha is dropped).
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_RECORDING) return;
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) return SurfacePicture(cr, source, alpha);
  }
  Rasterize(cr, Kind::Paint, alpha);
}

// Writes an image source as one stretched bitmap at its own resolution. This works only for moves
// and positive scales, as the record takes a plain rectangle; rotated, mirrored or repeated
// pictures and other pixel formats go to Rasterize.
void EMFWriter::SurfacePicture(cairo_t* cr, cairo_pattern_t* source, double alpha) {
  cairo_surface_t* surface = nullptr;
  cairo_pattern_get_surface(source, &surface);
  cairo_matrix_t toUser, ctm, toDevice;
  cairo_pattern_get_matrix(source, &toUser);
  cairo_get_matrix(cr, &ctm);
  // A pattern's matrix leads from user space to the picture, so its inverse places the picture in
  // user space, and the current matrix then takes it to the device.
  if (cairo_matrix_invert(&toUser) != CAIRO_STATUS_SUCCESS) return;
  cairo_matrix_multiply(&toDevice, &toUser, &ctm);
  const bool upright = std::fabs(toDevice.xy) < 1e-9 && std::fabs(toDevice.yx) < 1e-9 && toDevice.xx > 0 && toDevice.yy > 0;
  if (!upright || cairo_pattern_get_extend(source) != CAIRO_EXTEND_NONE || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return Rasterize(cr, Kind::Paint, alpha);
  if (!UpdateClip(cr)) return;
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  // A 100 x 50 picture scaled by 0.5 at (10, 20) covers 50 x 25 pixels from there.
  Picture(surface, toDevice.x0, toDevice.y0, toDevice.xx * w, toDevice.yy * h, alpha);
}

// Lets Cairo draw the operation into an image just large enough for its visible part and writes
// that image with Picture. Paint would otherwise cover the whole clip, so a picture that does not
// repeat narrows the box to its own corners.
void EMFWriter::Rasterize(cairo_t* cr, Kind kind, double alpha) {
  double x0, y0, x1, y1, c0, d0, c1, d1;
  cairo_surface_t* picture = nullptr;
  cairo_pattern_t* source = cairo_get_source(cr);
  if (kind == Kind::Fill) cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  else if (kind == Kind::Stroke) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  else cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  ToDevice(cr, &x0, &y0, &x1, &y1);
  cairo_matrix_t toUser;
  cairo_pattern_get_matrix(source, &toUser);
  if (kind == Kind::Paint && cairo_pattern_get_surface(source, &picture) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_get_type(picture) == CAIRO_SURFACE_TYPE_IMAGE && cairo_pattern_get_extend(source) == CAIRO_EXTEND_NONE &&
      cairo_matrix_invert(&toUser) == CAIRO_STATUS_SUCCESS) {
    // A picture painted once covers only its own corners' box.
    const double w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    x0 = y0 = HUGE_VAL, x1 = y1 = -HUGE_VAL;
    for (double px : {0.0, w})
      for (double py : {0.0, h}) {
        double ux = px, uy = py;
        cairo_matrix_transform_point(&toUser, &ux, &uy);
        cairo_user_to_device(cr, &ux, &uy);
        x0 = std::min(x0, ux), x1 = std::max(x1, ux), y0 = std::min(y0, uy), y1 = std::max(y1, uy);
      }
  }
  cairo_clip_extents(cr, &c0, &d0, &c1, &d1);
  ToDevice(cr, &c0, &d0, &c1, &d1);
  // Cuts the box to the clip and the canvas and widens it to whole pixels: 10.3 to 20.2 becomes an
  // image 11 pixels wide, starting at 10.
  const int px0 = int(std::floor(std::max({x0, c0, 0.0}))), py0 = int(std::floor(std::max({y0, d0, 0.0})));
  const int px1 = int(std::ceil(std::min({x1, c1, double(width_)}))), py1 = int(std::ceil(std::min({y1, d1, double(height_)})));
  // The clip is not applied to the image; the clip records written here cut it in the file.
  if (px1 <= px0 || py1 <= py0 || !UpdateClip(cr)) return;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px1 - px0, py1 - py0);
  cairo_t* rc = cairo_create(image);
  cairo_matrix_t ctm;
  cairo_get_matrix(cr, &ctm);
  // Shifts the device origin so that pixel (px0, py0) lands on the image's (0, 0). The matrix has
  // to be set before the path and source are handed over, since both are given in user space.
  ctm.x0 -= px0, ctm.y0 -= py0;
  cairo_set_matrix(rc, &ctm);
  if (kind != Kind::Paint) {
    cairo_path_t* path = cairo_copy_path(cr);
    cairo_append_path(rc, path);
    cairo_path_destroy(path);
  }
  // A new context starts with Cairo's defaults, so the drawing settings are carried over one by
  // one.
  cairo_set_fill_rule(rc, cairo_get_fill_rule(cr));
  cairo_set_line_width(rc, cairo_get_line_width(cr));
  cairo_set_line_cap(rc, cairo_get_line_cap(cr));
  cairo_set_line_join(rc, cairo_get_line_join(cr));
  cairo_set_miter_limit(rc, cairo_get_miter_limit(cr));
  cairo_set_antialias(rc, cairo_get_antialias(cr));
  cairo_set_tolerance(rc, cairo_get_tolerance(cr));
  if (int count = cairo_get_dash_count(cr); count > 0) {
    std::vector<double> dashes(count);
    double offset = 0;
    cairo_get_dash(cr, dashes.data(), &offset);
    cairo_set_dash(rc, dashes.data(), count, offset);
  }
  cairo_set_source(rc, source);
  if (kind == Kind::Fill) cairo_fill(rc);
  else if (kind == Kind::Stroke) cairo_stroke(rc);
  else cairo_paint_with_alpha(rc, alpha);
  if (cairo_status(rc) != CAIRO_STATUS_SUCCESS) failed_ = true;
  cairo_destroy(rc);
  // The alpha is already in the pixels, so the picture is written with 1.0.
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) Picture(image, px0, py0, px1 - px0, py1 - py0, 1.0);
  else failed_ = true;
  cairo_surface_destroy(image);
}

// Writes an ARGB32 image stretched to w x h device pixels. An empty image or target and an alpha
// that rounds to 0 write nothing.
void EMFWriter::Picture(cairo_surface_t* image, double x, double y, double w, double h, double alpha) {
  // Pending drawing must reach the pixels before they are read directly.
  cairo_surface_flush(image);
  const int iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  if (!data || iw < 1 || ih < 1 || !(w > 0) || !(h > 0)) return;
  const uint8_t global = Channel(alpha);
  if (global == 0) return;
  // One translucent pixel, or an overall alpha below 255, is enough to need the blended form; the
  // scan stops at the first such pixel.
  bool opaque = global == 255;
  for (int r = 0; r < ih && opaque; ++r) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(r) * stride);
    for (int c = 0; c < iw && opaque; ++c) opaque = (row[c] >> 24) == 0xFF;
  }
  // Opaque pictures as 24-bit rows, the others as premultiplied 32-bit rows blended by
  // their alpha; DIB rows run bottom up.
  const int bits = opaque ? 24 : 32;
  // DIB rows are padded to multiples of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored
  // in 16. The padding keeps the zeros from the string's construction.
  const size_t rowBytes = (size_t(iw) * (bits / 8) + 3) & ~size_t(3);
  std::string pixels(rowBytes * ih, '\0');
  for (int r = 0; r < ih; ++r) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(r) * stride);
    unsigned char* out = reinterpret_cast<unsigned char*>(pixels.data()) + rowBytes * (ih - 1 - r);
    for (int c = 0; c < iw; ++c) {
      // The pixel is a native 32-bit word with alpha on top, so the shifts yield blue, green, red
      // and alpha, the order of a DIB, on any byte order.
      const uint32_t p = row[c];
      *out++ = uint8_t(p), *out++ = uint8_t(p >> 8), *out++ = uint8_t(p >> 16);
      if (bits == 32) *out++ = uint8_t(p >> 24);
    }
  }
  // 96 dpi gives 3780 pixels per metre.
  const int32_t perMeter = int32_t(std::lround(dpi_ / 0.0254));
  PU_BITMAPINFO info =
      bitmapinfo_set(bitmapinfoheader_set(iw, ih, 1, uint16_t(bits), U_BI_RGB, uint32_t(pixels.size()), perMeter, perMeter, 0, 0), nullptr);
  if (!info) return void(failed_ = true);
  const U_RECTL bounds = DeviceBounds(x, y, x + w, y + h);
  // The size is the difference of the rounded corners rather than a rounded width, so pictures
  // that share an edge meet without a gap or overlap.
  const U_POINTL dest = Point(x, y), size = point32_set(Logical(x + w) - dest.x, Logical(y + h) - dest.y);
  const U_POINTL source = point32_set(0, 0), sourceSize = point32_set(iw, ih);
  if (opaque)
    Append(U_EMRSTRETCHDIBITS_set(bounds, dest, size, source, sourceSize, U_DIB_RGB_COLORS, U_SRCCOPY, info,
                                  uint32_t(pixels.size()), pixels.data()));
  else
    Append(U_EMRALPHABLEND_set(bounds, dest, size, source, sourceSize, xform_set(1, 0, 0, 1, 0, 0), colorref3_set(0, 0, 0),
                               U_DIB_RGB_COLORS, U_BLEND{0, 0, global, U_AC_SRC_ALPHA}, info, uint32_t(pixels.size()),
                               pixels.data()));
  free(info);
}

// Records the clip without writing anything; UpdateClip writes it with the next drawing. It must
// run while the path is still current, before cairo_clip clears it. The outer chain is copied, not
// extended: after A, clipping to B gives {A, B}, and cairo_restore brings back the face that
// carries {A}.
void EMFWriter::Clip(cairo_t* cr) {
  auto chain = std::make_shared<ClipChain>();
  if (ClipHolder outer = CurrentClip(cr)) chain->paths = outer->paths;
  chain->paths.push_back(Capture(cr));
  // A user font face is never shared, so its user data is this clip's alone.
  cairo_font_face_t* face = cairo_user_font_face_create();
  auto* holder = new ClipHolder(std::move(chain));
  // On success the face owns the holder and frees it through FreeClip; on failure it is still ours
  // to delete.
  if (cairo_font_face_set_user_data(face, &kClipKey, holder, &FreeClip) != CAIRO_STATUS_SUCCESS) {
    delete holder;
    failed_ = true;
  }
  cairo_set_font_face(cr, face);
  // The context keeps its own reference, so the face and its chain last as long as a saved or
  // current state uses them.
  cairo_font_face_destroy(face);
}

// Writes the layout as text records, one per line that is not empty. Returns false, with nothing
// written, when the source is not a plain colour; true also covers text that is transparent or
// clipped away.
bool EMFWriter::ShowLayout(cairo_t* cr, PangoLayout* layout) {
  U_COLORREF color;
  double alpha;
  if (!SolidSource(cr, &color, &alpha)) return false;
  if (!(alpha > 0.0) || !UpdateClip(cr)) return true;
  double cx = 0, cy = 0;
  if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &cx, &cy);
  const PangoFontDescription* desc = pango_layout_get_font_description(layout);
  if (!desc) desc = pango_context_get_font_description(pango_layout_get_context(layout));
  // The first family of the list names the font.
  std::string family = pango_font_description_get_family(desc) ? pango_font_description_get_family(desc) : "";
  family = family.substr(0, family.find(','));
  while (!family.empty() && family.back() == ' ') family.pop_back();
  while (!family.empty() && family.front() == ' ') family.erase(0, 1);
  // Sizes are in points unless marked absolute: 12 points at a resolution of 96 are 16 units.
  double size = double(pango_font_description_get_size(desc)) / PANGO_SCALE;
  if (!pango_font_description_get_size_is_absolute(desc))
    size *= pango_cairo_context_get_resolution(pango_layout_get_context(layout)) / 72.0;
  const int weight = std::clamp(int(pango_font_description_get_weight(desc)), 0, 1000);
  const bool italic = pango_font_description_get_style(desc) != PANGO_STYLE_NORMAL;
  // The baseline's direction and the unit lengths along and across it on the device.
  double ax = 1, ay = 0, bx = 0, by = 1;
  cairo_user_to_device_distance(cr, &ax, &ay);
  cairo_user_to_device_distance(cr, &bx, &by);
  const double along = std::hypot(ax, ay), across = std::hypot(bx, by);
  // EMF counts tenths of a degree counterclockwise, while device y runs downwards, hence -ay. A
  // baseline pointing straight down gives -900 and so 2700.
  long escapement = std::lround(std::atan2(-ay, ax) * 1800.0 / M_PI) % 3600;
  if (escapement < 0) escapement += 3600;
  glong faceLength = 0;
  gunichar2* face = g_utf8_to_utf16(family.c_str(), -1, nullptr, &faceLength, nullptr);
  // The zeroed array keeps its last unit free, so a name that is too long is cut and still ends in
  // 0.
  uint16_t faceName[U_LF_FACESIZE] = {};
  for (glong i = 0; face && i < std::min<glong>(faceLength, U_LF_FACESIZE - 1); ++i) faceName[i] = face[i];
  g_free(face);
  // A negative height asks for the character height, without the internal leading, which is what
  // the font size means.
  U_LOGFONT font = logfont_set(-int32_t(std::lround(size * across * kUnitsPerPixel)), 0, int32_t(escapement), int32_t(escapement),
                               weight, italic ? 1 : 0, 0, 0, U_DEFAULT_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS,
                               U_DEFAULT_QUALITY, U_DEFAULT_PITCH | U_FF_DONTCARE, faceName);
  uint32_t handle = 0;
  Append(extcreatefontindirectw_set(&handle, handles_->table, reinterpret_cast<const char*>(&font), nullptr));
  Append(selectobject_set(handle, handles_->table));
  const long packed = long(color.Red) | long(color.Green) << 8 | long(color.Blue) << 16;
  if (dc_.textColor != packed) Append(U_EMRSETTEXTCOLOR_set(color)), dc_.textColor = packed;
  const char* text = pango_layout_get_text(layout);
  PangoLayoutIter* lines = pango_layout_get_iter(layout);
  do {
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
    // In a do-while loop, continue still evaluates the condition, so an empty line moves on to the
    // next one.
    if (!line || line->length <= 0) continue;
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(lines, nullptr, &logical);
    const double baseline = double(pango_layout_iter_get_baseline(lines)) / PANGO_SCALE;
    // UTF-16 units with their advances from Pango's layout, rounded so that they add up.
    std::vector<uint16_t> units;
    std::vector<uint32_t> dx;
    double advanced = 0;
    for (const char* p = text + line->start_index; p < text + line->start_index + line->length; p = g_utf8_next_char(p)) {
      PangoRectangle pos;
      // The width is negative for right-to-left text, so its absolute value is added up.
      pango_layout_index_to_pos(layout, int(p - text), &pos);
      const double next = advanced + std::fabs(double(pos.width)) / PANGO_SCALE;
      // Each advance is the difference of two rounded totals, so errors do not build up: three
      // widths of 1.4 logical units give 1, 2 and 1, a sum of 4, where rounding each alone would
      // give 3.
      const uint32_t advance =
          uint32_t(std::max(0L, std::lround(next * along * kUnitsPerPixel) - std::lround(advanced * along * kUnitsPerPixel)));
      advanced = next;
      const gunichar c = g_utf8_get_char(p);
      if (c < 0x10000) {
        units.push_back(uint16_t(c)), dx.push_back(advance);
      } else {
        // Characters above U+FFFF take two units: U+1F600 becomes D83D DE00. dx needs an entry for
        // each unit, so the first carries the whole advance and the second 0.
        units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10))), dx.push_back(advance);
        units.push_back(uint16_t(0xDC00 + ((c - 0x10000) & 0x3FF))), dx.push_back(0);
      }
    }
    // The layout's offsets are added in user space and mapped afterwards, so the lines follow the
    // context's rotation and scale.
    double rx = cx + double(logical.x) / PANGO_SCALE, ry = cy + baseline;
    double bx0 = rx, by0 = cy + double(logical.y) / PANGO_SCALE, bx1 = rx + double(logical.width) / PANGO_SCALE,
           by1 = by0 + double(logical.height) / PANGO_SCALE;
    cairo_user_to_device(cr, &rx, &ry);
    ToDevice(cr, &bx0, &by0, &bx1, &by1);
    const uint32_t options = line->resolved_dir == PANGO_DIRECTION_RTL ? U_ETO_RTLREADING : U_ETO_NONE;
    char* record = emrtext_set(Point(rx, ry), uint32_t(units.size()), 2, units.data(), options, U_RECTL{0, 0, -1, -1}, dx.data());
    if (!record) {
      failed_ = true;
      continue;
    }
    Append(U_EMREXTTEXTOUTW_set(DeviceBounds(bx0, by0, bx1, by1), U_GM_COMPATIBLE, 1.0f, 1.0f, reinterpret_cast<PU_EMRTEXT>(record)));
    // This is the intermediate text block; Append has already freed the record built from it.
    free(record);
  } while (pango_layout_iter_next_line(lines));
  pango_layout_iter_free(lines);
  // A stock font replaces ours before it is deleted, as with the pen and brush.
  Append(selectobject_set(U_SYSTEM_FONT, handles_->table));
  Append(deleteobject_set(&handle, handles_->table));
  return true;
}

}  // namespace KRG
