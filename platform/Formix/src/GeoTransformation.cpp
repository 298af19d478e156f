// Geographic transformations from PROJ's database.
#include "Formix/GeoTransformation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <proj.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

#include "Formix/ClassIds.h"
#include "Formix/ErrorReport.h"
#include "Formix/OgrBridge.h"

namespace formix {
namespace {

// These deleters let unique_ptr release PROJ's C handles, so the early returns below need no
// cleanup of their own.
struct ContextDeleter {
  void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct PjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Pj = std::unique_ptr<PJ, PjDeleter>;

// One step as PROJ holds it: the operation's source (authority and code, or WKT) and its two geographic
// systems in the step's own forward direction.
struct Step {
  // Stays 0 for a step given by WKT.
  LONG code = 0;
  // Filled in by ReadStep with the authority that knows the code, so that OperationOf can open the
  // same operation again without a search.
  std::string authority;
  // When this is not empty it decides the operation, and code and authority are not consulted.
  std::string wkt;
  // False when the step runs against its definition. The systems below keep the defined order, so
  // readers have to swap them for a reversed step.
  bool forward = true;
  ComPtr<ISpatialReference> from, to;
};

// Holds a chain of steps that does not change after construction. The list must have at least one
// step, because the ends are taken from front and back; both creators below see to that.
class GeoTransformation final : public QzObject<IGeoTransformation, IGeoTransformationSteps> {
 public:
  GeoTransformation(LONG code, std::wstring name, std::vector<Step> steps)
      : code_(code), name_(std::move(name)), steps_(std::move(steps)) {}
  HRESULT get_FactoryCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(name_).Detach();
    return S_OK;
  }
  // From the first step's start to the last step's end, each in the direction it runs.
  HRESULT GetSpatialReferences(ISpatialReference** from, ISpatialReference** to) override {
    if (!from || !to) return E_POINTER;
    // A step defined from A to B but run backwards starts at B, so each end is picked by that
    // step's own flag. For A to B forward followed by C to B reversed, the result is A and C.
    const Step& first = steps_.front();
    const Step& last = steps_.back();
    (first.forward ? first.from : first.to).CopyTo(from);
    return (last.forward ? last.to : last.from).CopyTo(to);
  }
  HRESULT get_StepCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(steps_.size());
    return S_OK;
  }
  // Indexes are zero-based. The caller frees the returned string, which is empty for a step given
  // by code; a step given by WKT reports code 0.
  HRESULT GetStep(LONG index, LONG* code, BSTR* wkt, VARIANT_BOOL* forward) override {
    if (!code || !wkt || !forward) return E_POINTER;
    if (index < 0 || index >= static_cast<LONG>(steps_.size())) return E_INVALIDARG;
    const Step& step = steps_[static_cast<size_t>(index)];
    *code = step.code;
    *wkt = BString(ole::FromUtf8(step.wkt)).Detach();
    *forward = step.forward ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  const std::vector<Step>& Steps() const { return steps_; }

 private:
  // 0 unless the object stands for a single forward step by code.
  LONG code_;
  std::wstring name_;
  std::vector<Step> steps_;
};

// The geographic system of a CRS of the transformation: by its code, else (a custom transformation's own
// system) by its WKT.
HRESULT GeographicOf(PJ_CONTEXT* ctx, PJ* crs, ISpatialReferenceFactory2* factory, ISpatialReference** out) {
  // Takes over the handle that the caller got from PROJ, so it is released on the failure paths
  // too. A null handle gives E_FAIL.
  Pj owned(crs);
  // An operation between geocentric, projected or three-dimensional systems fails here, and
  // ReadStep then rejects it.
  if (!crs || proj_get_type(crs) != PJ_TYPE_GEOGRAPHIC_2D_CRS) return E_FAIL;
  if (const char* code = proj_get_id_code(crs, 0)) return factory->CreateSpatialReference(std::atoi(code), out);
  // The text belongs to the PROJ object, which `owned` keeps alive until OGR has read it.
  const char* wkt = proj_as_wkt(ctx, crs, PJ_WKT1_GDAL, nullptr);
  OGRSpatialReference sr;
  if (!wkt || sr.importFromWkt(wkt) != OGRERR_NONE || !sr.IsGeographic()) return E_FAIL;
  return CreateSpatialReference(&sr, out);
}

// A node of bracketed WKT: its keyword, its quoted or bare values and its child nodes, and where it
// stands in the text.
struct WktNode {
  std::string keyword;
  // Quoted and bare values share one list in reading order: PARAMETER["X_Axis_Translation",-87]
  // gives two, the name and the text -87.
  std::vector<std::string> values;
  std::vector<WktNode> children;
  // Half-open range from the keyword to just past the closing bracket, used to cut a GEOGCS out of
  // the text unchanged.
  size_t begin = 0, end = 0;
};

// Recursive descent over one node. The cursor `at` is shared by the whole recursion: on success it
// stands just past the closing bracket, where the parent goes on. After false the cursor and the
// node are left part way, so callers give up on the whole text.
bool ParseWkt(const std::string& text, size_t& at, WktNode& node, int depth) {
  auto skip = [&] {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  };
  // Bounds the recursion, and with it the stack, for deeply nested text. The root has depth 0, so
  // 33 levels are accepted.
  if (depth > 32) return false;
  skip();
  node.begin = at;
  while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '_')) ++at;
  node.keyword = text.substr(node.begin, at - node.begin);
  skip();
  if (node.keyword.empty() || at >= text.size() || (text[at] != '[' && text[at] != '(')) return false;
  // Square and round brackets are both read, but a node must close with the kind it opened with.
  const char close = text[at] == '[' ? ']' : ')';
  ++at;
  // Each round reads one item and then needs a comma, which leads to the next item, or the closing
  // bracket, which ends the node. Anything else fails the parse.
  for (;;) {
    skip();
    if (at >= text.size()) return false;
    if (text[at] == '"') {
      const size_t quote = text.find('"', at + 1);
      if (quote == std::string::npos) return false;
      node.values.push_back(text.substr(at + 1, quote - at - 1));
      at = quote + 1;
    } else if (std::isalpha(static_cast<unsigned char>(text[at]))) {
      WktNode child;
      if (!ParseWkt(text, at, child, depth + 1)) return false;
      node.children.push_back(std::move(child));
    } else {
      // A bare value, such as a number, runs to the next comma or closing bracket; blanks at its
      // end are dropped below.
      const size_t start = at;
      while (at < text.size() && text[at] != ',' && text[at] != close) ++at;
      std::string value = text.substr(start, at - start);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
      node.values.push_back(value);
    }
    skip();
    if (at < text.size() && text[at] == ',') {
      ++at;
      continue;
    }
    if (at < text.size() && text[at] == close) {
      node.end = ++at;
      return true;
    }
    return false;
  }
}

// Compares without regard to letter case. The length test comes first and keeps the loop inside
// both strings.
bool SameName(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The WKT2 of a geographic system PROJ reads from `wkt`; empty when it reads none.
std::string GeographicWkt2(PJ_CONTEXT* ctx, const std::string& wkt) {
  Pj crs(proj_create(ctx, wkt.c_str()));
  // Text that PROJ cannot parse gives a null object, and a system of another type is refused in
  // the same way.
  if (!crs || proj_get_type(crs.get()) != PJ_TYPE_GEOGRAPHIC_2D_CRS) return {};
  const char* options[] = {"MULTILINE=NO", nullptr};
  const char* text = proj_as_wkt(ctx, crs.get(), PJ_WKT2_2019, options);
  // The text is owned by crs and is copied into the returned string before crs is destroyed.
  return text ? text : "";
}

// A transformation in the older WKT of transformations (GEOGTRAN[name, GEOGCS source, GEOGCS target,
// METHOD, PARAMETER...]) as the WKT2 coordinate operation PROJ runs; empty for another text. The
// geocentric translation and the two seven-parameter methods (position vector, coordinate frame) are
// read; any other method, or a parameter of none of them, is refused (empty).
std::string GeogtranAsWkt2(PJ_CONTEXT* ctx, const std::string& wkt) {
  size_t at = 0;
  WktNode root;
  if (!ParseWkt(wkt, at, root, 0) || !SameName(root.keyword, "GEOGTRAN") || root.values.empty()) return {};
  while (at < wkt.size() && std::isspace(static_cast<unsigned char>(wkt[at]))) ++at;
  // ParseWkt stops after one node whatever follows it, so the rest is checked here: apart from
  // blanks, nothing may come after the root.
  if (at != wkt.size()) return {};
  std::vector<const WktNode*> systems, parameters;
  const WktNode* method = nullptr;
  // The reading is strict. An unknown child, a second METHOD or a PARAMETER without exactly a name
  // and a value refuses the whole text, since leaving a part out could change the computed shift.
  for (const WktNode& child : root.children) {
    // Order matters: the first GEOGCS is the source and the second the target. The pointers refer
    // into root, which outlives them.
    if (SameName(child.keyword, "GEOGCS")) systems.push_back(&child);
    else if (SameName(child.keyword, "METHOD") && !method && !child.values.empty()) method = &child;
    else if (SameName(child.keyword, "PARAMETER") && child.values.size() == 2) parameters.push_back(&child);
    else return {};
  }
  if (systems.size() != 2 || !method) return {};
  // Pairs the older method name with the name and EPSG code written into the WKT2. The flag tells
  // whether the method takes rotations and a scale besides the translations.
  struct Method {
    const char* name;
    const char* epsgName;
    int code;
    bool rotations;
  };
  static const Method methods[] = {
      {"Geocentric_Translation", "Geocentric translations (geog2D domain)", 9603, false},
      {"Position_Vector", "Position Vector transformation (geog2D domain)", 9606, true},
      {"Coordinate_Frame", "Coordinate Frame rotation (geog2D domain)", 9607, true},
  };
  const Method* chosen = nullptr;
  for (const Method& m : methods)
    if (SameName(method->values[0], m.name)) chosen = &m;
  if (!chosen) return {};
  // The older text carries no unit for a parameter, so the unit written to the WKT2 comes from
  // this table.
  struct Parameter {
    const char* name;
    const char* epsgName;
    int code;
    const char* unit;
    // Also set for the scale difference: it marks what belongs to the seven-parameter methods, not
    // angles alone.
    bool rotation;
  };
  static const Parameter known[] = {
      {"X_Axis_Translation", "X-axis translation", 8605, R"(LENGTHUNIT["metre",1])", false},
      {"Y_Axis_Translation", "Y-axis translation", 8606, R"(LENGTHUNIT["metre",1])", false},
      {"Z_Axis_Translation", "Z-axis translation", 8607, R"(LENGTHUNIT["metre",1])", false},
      {"X_Axis_Rotation", "X-axis rotation", 8608, R"(ANGLEUNIT["arc-second",4.84813681109536E-06])", true},
      {"Y_Axis_Rotation", "Y-axis rotation", 8609, R"(ANGLEUNIT["arc-second",4.84813681109536E-06])", true},
      {"Z_Axis_Rotation", "Z-axis rotation", 8610, R"(ANGLEUNIT["arc-second",4.84813681109536E-06])", true},
      {"Scale_Difference", "Scale difference", 8611, R"(SCALEUNIT["parts per million",1E-06])", true},
  };
  std::string written;
  std::vector<bool> given(std::size(known), false);
  for (const WktNode* parameter : parameters) {
    size_t index = std::size(known);
    for (size_t i = 0; i < std::size(known); ++i)
      if (SameName(parameter->values[0], known[i].name)) index = i;
    // Refuses an unknown name (index still at the table size), a parameter given twice, and a
    // rotation or scale for the plain translation.
    if (index == std::size(known) || given[index] || (known[index].rotation && !chosen->rotations)) return {};
    char* end = nullptr;
    const std::string& value = parameter->values[1];
    // The number is parsed as a check: 12.5abc is refused because `end` stops at the a. The
    // original text is what gets written, so its digits stay as given.
    const double number = std::strtod(value.c_str(), &end);
    if (value.empty() || !end || *end || !std::isfinite(number)) return {};
    given[index] = true;
    written += ",PARAMETER[\"" + std::string(known[index].epsgName) + "\"," + value + "," + known[index].unit +
               ",ID[\"EPSG\"," + std::to_string(known[index].code) + "]]";
  }
  // Every parameter of the method is needed.
  for (size_t i = 0; i < std::size(known); ++i)
    if (!given[i] && (!known[i].rotation || chosen->rotations)) return {};
  // The two systems are cut out by their positions and turned into WKT2, the form in which they
  // are nested in the result.
  const std::string source = GeographicWkt2(ctx, wkt.substr(systems[0]->begin, systems[0]->end - systems[0]->begin));
  const std::string target = GeographicWkt2(ctx, wkt.substr(systems[1]->begin, systems[1]->end - systems[1]->begin));
  if (source.empty() || target.empty()) return {};
  std::string name;
  // A quote mark inside the name would end the quoted string of the result early.
  for (char c : root.values[0])
    if (c != '"') name += c;
  return "COORDINATEOPERATION[\"" + name + "\",SOURCECRS[" + source + "],TARGETCRS[" + target + "],METHOD[\"" +
         chosen->epsgName + "\",ID[\"EPSG\"," + std::to_string(chosen->code) + "]]" + written + "]";
}

// The PROJ operation of a step.
Pj OperationOf(PJ_CONTEXT* ctx, const Step& step) {
  // An empty conversion means text of another form or a refused GEOGTRAN; PROJ is then given the
  // text as it stands.
  if (!step.wkt.empty()) {
    const std::string converted = GeogtranAsWkt2(ctx, step.wkt);
    if (!converted.empty()) return Pj(proj_create(ctx, converted.c_str()));
    return Pj(proj_create(ctx, step.wkt.c_str()));
  }
  // Relies on the authority that ReadStep stored.
  const std::string code = std::to_string(step.code);
  return Pj(proj_create_from_database(ctx, step.authority.c_str(), code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0,
                                      nullptr));
}

// A step of a geographic transformation: by code from the first authority of PROJ's database that has it,
// or from its WKT; its two geographic systems. E_INVALIDARG when it is none.
HRESULT ReadStep(PJ_CONTEXT* ctx, Step& step) {
  Pj op;
  if (!step.wkt.empty()) {
    op = OperationOf(ctx, step);
  } else {
    const std::string text = std::to_string(step.code);
    // The search stops at the first hit, so when two authorities have the code, the earlier one in
    // the list wins. Codes of 0 or below are not looked up.
    for (const std::string& a : DatabaseAuthorities()) {
      if (step.code <= 0 || op) break;
      op.reset(proj_create_from_database(ctx, a.c_str(), text.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
      if (op) step.authority = a;
    }
  }
  ComPtr<ISpatialReferenceFactory2> factory;
  QzCreateInstance(CLSID_SpatialReferenceEnvironment, nullptr, 23, IID_ISpatialReferenceFactory2, factory.OutVoid());
  // Both ends must be geographic systems. They are stored in the operation's own direction,
  // whatever step.forward says.
  if (!op || !factory || FAILED(GeographicOf(ctx, proj_get_source_crs(ctx, op.get()), factory, &step.from)) ||
      FAILED(GeographicOf(ctx, proj_get_target_crs(ctx, op.get()), factory, &step.to))) {
    // Drops error information that the calls above may have left on the thread; the callers report
    // their own message.
    SetErrorInfo(0, nullptr);
    return E_INVALIDARG;
  }
  return S_OK;
}

// Runs a PROJ operation on longitude/latitude degrees, forward or in reverse.
class OperationTransform final : public OGRCoordinateTransformation {
 public:
  // Takes over the context and the operation and keeps its own copies of the two systems, which
  // the destructor releases. The operation must already be normalized to longitude before
  // latitude.
  OperationTransform(Context ctx, Pj op, PJ_DIRECTION direction, const OGRSpatialReference* from,
                     const OGRSpatialReference* to)
      : ctx_(std::move(ctx)), op_(std::move(op)), direction_(direction), from_(from->Clone()), to_(to->Clone()) {}
  ~OperationTransform() override {
    from_->Release();
    to_->Release();
  }
  OGRSpatialReference* GetSourceCS() override { return from_; }
  OGRSpatialReference* GetTargetCS() override { return to_; }
  // Works in place. A point that fails keeps its input coordinates and does not stop the points
  // after it; the return value is true when none failed.
  int Transform(int count, double* x, double* y, double* z, double* t, int* success) override {
    bool all = true;
    for (int i = 0; i < count; ++i) {
      // A missing height counts as 0, and HUGE_VAL is PROJ's value for an unspecified time.
      PJ_COORD c = proj_coord(x[i], y[i], z ? z[i] : 0.0, t ? t[i] : HUGE_VAL);
      PJ_COORD r = proj_trans(op_.get(), direction_, c);
      const bool ok = r.xyzt.x != HUGE_VAL && std::isfinite(r.xyzt.x) && std::isfinite(r.xyzt.y);
      if (ok) {
        x[i] = r.xyzt.x;
        y[i] = r.xyzt.y;
        if (z) z[i] = r.xyzt.z;
      }
      if (success) success[i] = ok;
      all = all && ok;
    }
    return all;
  }
  int TransformWithErrorCodes(int count, double* x, double* y, double* z, double* t, int* errors) override {
    // Transform fills in success flags while this call reports error codes, so the meaning is
    // turned round below: success becomes 0 and failure 1.
    std::vector<int> success(static_cast<size_t>(count > 0 ? count : 0));
    int all = Transform(count, x, y, z, t, success.data());
    if (errors)
      for (int i = 0; i < count; ++i) errors[i] = success[size_t(i)] ? 0 : 1;
    return all;
  }
  OGRCoordinateTransformation* Clone() const override { return nullptr; }
  OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

 private:
  // Declared before op_: members are destroyed in reverse order, so the operation goes before the
  // context it works in.
  Context ctx_;
  Pj op_;
  PJ_DIRECTION direction_;
  OGRSpatialReference* from_;
  OGRSpatialReference* to_;
};

// Transforms `geometry` from `from` to `to` with OGR; nothing to do for the same system.
bool Reproject(OGRGeometry* geometry, const OGRSpatialReference* from, const OGRSpatialReference* to) {
  if (from == to || from->IsSame(to)) return true;
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
  if (!ct) return false;
  // Silences OGR's messages for the transform. Push and pop must stay paired, because the handlers
  // form a stack.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr err = geometry->transform(ct.get());
  CPLPopErrorHandler();
  return err == OGRERR_NONE;
}

// The box holding a projected rectangle's densified ring in a geographic system. Longitudes
// are followed along the ring, so that an edge carried past the antimeridian is not lost:
// a ring that then reaches beyond it spans every longitude. False for no polygon.
bool LongitudeHull(const OGRGeometry& geometry, OGREnvelope* out) {
  if (wkbFlatten(geometry.getGeometryType()) != wkbPolygon) return false;
  const OGRLinearRing* ring = static_cast<const OGRPolygon&>(geometry).getExteriorRing();
  if (!ring || ring->getNumPoints() == 0) return false;
  OGREnvelope e;
  double previous = ring->getX(0);
  for (int i = 0; i < ring->getNumPoints(); ++i) {
    // Shifts the longitude by whole turns until it is within 180 degrees of the point before. In
    // 170, 178, -178 the last becomes 182, so the ring runs on eastwards instead of jumping back
    // across the map.
    double x = ring->getX(i);
    while (x - previous > 180.0) x -= 360.0;
    while (x - previous < -180.0) x += 360.0;
    previous = x;
    e.Merge(x, ring->getY(i));
  }
  // A ring followed from 170 to 182 therefore gets the box -180 to 180.
  if (e.MinX < -180.0 || e.MaxX > 180.0) e.MinX = -180.0, e.MaxX = 180.0;
  *out = e;
  return true;
}

}  // namespace

// Works on a copy, so a failure in the steps leaves the caller's geometry as it was. The copy is
// brought to the start of each step, run through it, and at last brought to the target; then it
// replaces the content and the spatial reference together.
HRESULT ProjectWithTransformation(IGeometry* geometry, ISpatialReference* target, IGeoTransformation* transformation,
                                  int direction) {
  if (!geometry || !target) return E_POINTER;
  // Here the geometry's own projection decides, which may still pick a transformation from an open
  // scope.
  if (!transformation) return geometry->Project(target);
  auto* own = dynamic_cast<GeoTransformation*>(transformation);
  if (!own) return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"The transformation is not one of this library.");
  if (direction != kTransformForward && direction != kTransformReverse)
    return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"Unknown transformation direction.");
  ComPtr<ISpatialReference> source, first, second;
  geometry->get_SpatialReference(&source);
  own->GetSpatialReferences(&first, &second);
  if (direction == kTransformReverse) std::swap(first, second);
  const OGRSpatialReference* from = GetOgrSpatialReference(source);
  const OGRSpatialReference* to = GetOgrSpatialReference(target);
  const OGRSpatialReference* start = GetOgrSpatialReference(first);
  const OGRSpatialReference* end = GetOgrSpatialReference(second);
  if (!from || !to || !start || !end)
    return ReportError(E_FAIL, IID_IGeometry, L"Projection needs two known coordinate systems.");
  // The transformation joins the geographic systems of the two sides.
  std::unique_ptr<OGRSpatialReference> fromGeographic(from->CloneGeogCS()), toGeographic(to->CloneGeogCS());
  // The comparison uses the geographic base of each side, so a projected source or target is
  // accepted when its base matches that end.
  if (!fromGeographic || !toGeographic || !fromGeographic->IsSameGeogCS(start) || !toGeographic->IsSameGeogCS(end))
    return ReportError(E_INVALIDARG, IID_IGeoTransformation,
                       L"The transformation does not join the geographic systems of the two spatial references.");

  VARIANT_BOOL empty = VARIANT_TRUE;
  geometry->get_IsEmpty(&empty);
  std::unique_ptr<OGRGeometry> copy = CloneOgrGeometry(geometry);
  if (empty || !copy) {
    // CloneOgrGeometry gives null both for an empty geometry and for a foreign one, and
    // get_IsEmpty tells them apart. An empty one merely takes the new reference.
    if (!empty) return ReportError(E_INVALIDARG, IID_IGeometry, L"The geometry is not a geometry of this library.");
    return geometry->putref_SpatialReference(target);
  }
  LONG type = kGeometryNull;
  geometry->get_GeometryType(&type);
  if (type == kGeometryEnvelope) {
    // Straight sides can become curves under projection, so vertices are added first. A 64 by 10
    // rectangle gets them at most 2 units apart, which makes 32 pieces on its long side.
    OGREnvelope e;
    copy->getEnvelope(&e);
    copy->segmentize(std::max(e.MaxX - e.MinX, e.MaxY - e.MinY) / 32.0);
  }

  // The steps in the order they run: a reverse transformation runs its steps backwards, each turned round.
  std::vector<std::pair<const Step*, bool>> order;
  // The flag tells whether the step runs forward in this call. A to B forward, then C to B
  // reversed, gives (1, true), (2, false); in reverse this becomes (2, true), (1, false), which
  // leads from C over B to A.
  for (const Step& step : own->Steps()) order.emplace_back(&step, step.forward);
  if (direction == kTransformReverse) {
    std::reverse(order.begin(), order.end());
    for (auto& entry : order) entry.second = !entry.second;
  }
  CPLPushErrorHandler(CPLQuietErrorHandler);
  // Tracks the system that the copy's coordinates are in at the moment.
  const OGRSpatialReference* at = from;
  bool done = true;
  for (const auto& [step, forward] : order) {
    Context ctx(proj_context_create());
    if (!ctx) {
      done = false;
      break;
    }
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    Pj op = OperationOf(ctx.get(), *step);
    // Puts longitude before latitude on both ends, whatever axis order the systems define.
    Pj normalized(op ? proj_normalize_for_visualization(ctx.get(), op.get()) : nullptr);
    const OGRSpatialReference* stepStart = GetOgrSpatialReference(forward ? step->from : step->to);
    const OGRSpatialReference* stepEnd = GetOgrSpatialReference(forward ? step->to : step->from);
    if (!normalized || !stepStart || !stepEnd) {
      // This early return has to take the quiet handler off itself.
      CPLPopErrorHandler();
      return ReportError(E_FAIL, IID_IGeoTransformation,
                         L"The transformation " + std::to_wstring(step->code) + L" cannot be applied.");
    }
    OperationTransform datum(std::move(ctx), std::move(normalized), forward ? PJ_FWD : PJ_INV, stepStart, stepEnd);
    // Reproject brings the copy to the step's start, for example from projected metres to degrees
    // in the first round; it does nothing when the step before ended in the same system.
    done = Reproject(copy.get(), at, stepStart) && copy->transform(&datum) == OGRERR_NONE;
    if (!done) break;
    at = stepEnd;
  }
  done = done && Reproject(copy.get(), at, to);
  CPLPopErrorHandler();
  if (!done) return ReportError(E_FAIL, IID_IGeometry, L"The geometry cannot be projected into the target system.");
  if (type == kGeometryEnvelope) {
    ComPtr<IEnvelope> envelope;
    if (FAILED(envelope.QueryFrom(geometry))) return E_FAIL;
    OGREnvelope e;
    // An envelope stays an envelope and takes the box of the densified ring. A projected target,
    // or a copy that is no polygon, uses the plain extent.
    if (!to->IsGeographic() || !LongitudeHull(*copy, &e)) copy->getEnvelope(&e);
    HRESULT hr = envelope->PutCoords(e.MinX, e.MinY, e.MaxX, e.MaxY);
    return FAILED(hr) ? hr : geometry->putref_SpatialReference(target);
  }
  return ReplaceOgrGeometry(geometry, &copy, target)
             ? S_OK
             : ReportError(E_FAIL, IID_IGeometry, L"The projected geometry cannot be stored.");
}

HRESULT CreateGeoTransformation(LONG code, IGeoTransformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Context ctx(proj_context_create());
  if (!ctx) return E_OUTOFMEMORY;
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  Step step;
  step.code = code;
  if (FAILED(ReadStep(ctx.get(), step)))
    return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"There is no geographic transformation " + std::to_wstring(code) + L".");
  // ReadStep has checked the code; the operation is opened again for its name, and one without a
  // name gets an empty string.
  Pj op = OperationOf(ctx.get(), step);
  const char* name = op ? proj_get_name(op.get()) : nullptr;
  *out = QzMakeObject<GeoTransformation, IGeoTransformation>(code, ole::FromUtf8(name ? name : ""),
                                                             std::vector<Step>{step})
             .Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Reads the steps in running order and checks that they form a chain before the object is built.
// The name joins the names of the steps with a plus sign.
HRESULT CreateCompositeGeoTransformation(const std::vector<GeoTransformationStep>& given, IGeoTransformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (given.empty()) return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"A transformation needs a step.");
  Context ctx(proj_context_create());
  if (!ctx) return E_OUTOFMEMORY;
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  std::vector<Step> steps;
  std::wstring name;
  for (size_t i = 0; i < given.size(); ++i) {
    Step step;
    // WKT takes precedence: a code given along with it is dropped.
    step.code = given[i].wkt.empty() ? given[i].code : 0;
    step.wkt = ole::ToUtf8(given[i].wkt);
    step.forward = given[i].forward;
    const std::wstring which = L"Step " + std::to_wstring(i + 1) + L" of the transformation";
    if (FAILED(ReadStep(ctx.get(), step)))
      return ReportError(E_INVALIDARG, IID_IGeoTransformation, which + L" is no geographic transformation.");
    if (!steps.empty()) {
      // A reversed step ends at its defined source. After A to B forward, C to B reversed fits
      // because it starts at B, while C to B forward is refused.
      const Step& before = steps.back();
      const OGRSpatialReference* ends = GetOgrSpatialReference(before.forward ? before.to : before.from);
      const OGRSpatialReference* starts = GetOgrSpatialReference(step.forward ? step.from : step.to);
      if (!ends || !starts || !ends->IsSameGeogCS(starts))
        return ReportError(E_INVALIDARG, IID_IGeoTransformation, which + L" does not start where the one before ends.");
    }
    Pj op = OperationOf(ctx.get(), step);
    const char* stepName = op ? proj_get_name(op.get()) : nullptr;
    if (!name.empty()) name += L" + ";
    name += ole::FromUtf8(stepName ? stepName : "");
    steps.push_back(std::move(step));
  }
  // One forward step by code is the transformation of that code.
  const LONG code = steps.size() == 1 && steps[0].forward && steps[0].wkt.empty() ? steps[0].code : 0;
  *out = QzMakeObject<GeoTransformation, IGeoTransformation>(code, name, std::move(steps)).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The transformations in force on this thread, one list per open scope.
thread_local std::vector<std::vector<ComPtr<IGeoTransformation>>> installed;

}  // namespace

// Opens a scope on the current thread. Scopes must close on that thread and in the reverse order
// of opening, because the destructor drops whichever list is last.
GeoTransformationScope::GeoTransformationScope(std::vector<ComPtr<IGeoTransformation>> transformations) {
  installed.push_back(std::move(transformations));
}

GeoTransformationScope::~GeoTransformationScope() { installed.pop_back(); }

// True means that an installed transformation took the case, and *result holds its outcome, even a
// failure. False leaves *result untouched, and the caller projects in its own way.
bool ProjectWithInstalledTransformation(IGeometry* geometry, ISpatialReference* target, HRESULT* result) {
  if (installed.empty() || !geometry || !target) return false;
  ComPtr<ISpatialReference> source;
  geometry->get_SpatialReference(&source);
  const OGRSpatialReference* from = GetOgrSpatialReference(source);
  const OGRSpatialReference* to = GetOgrSpatialReference(target);
  if (!from || !to) return false;
  std::unique_ptr<OGRSpatialReference> fromGeographic(from->CloneGeogCS()), toGeographic(to->CloneGeogCS());
  if (!fromGeographic || !toGeographic || fromGeographic->IsSameGeogCS(toGeographic.get())) return false;
  // The innermost scope is asked first, and its list from the front; the first transformation that
  // joins the two sides in either direction is used.
  for (auto scope = installed.rbegin(); scope != installed.rend(); ++scope)
    for (const ComPtr<IGeoTransformation>& transformation : *scope) {
      ComPtr<ISpatialReference> first, second;
      if (!transformation || FAILED(transformation->GetSpatialReferences(&first, &second))) continue;
      const OGRSpatialReference* start = GetOgrSpatialReference(first);
      const OGRSpatialReference* end = GetOgrSpatialReference(second);
      if (!start || !end) continue;
      // -1 stands for no match. A transformation from A to B also serves a projection from B to A,
      // in reverse.
      int direction = -1;
      if (fromGeographic->IsSameGeogCS(start) && toGeographic->IsSameGeogCS(end)) direction = kTransformForward;
      if (fromGeographic->IsSameGeogCS(end) && toGeographic->IsSameGeogCS(start)) direction = kTransformReverse;
      if (direction < 0) continue;
      *result = ProjectWithTransformation(geometry, target, transformation.get(), direction);
      return true;
    }
  return false;
}

}  // namespace formix
