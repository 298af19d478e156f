// Spatial references on OGR, and the spatial reference environment (the factory).
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ogr_spatialref.h>
#include <proj.h>

#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

#include "Formix/ClassIds.h"
#include "Formix/ErrorReport.h"
#include "Formix/GeometryTypes.h"
#include "Formix/OgrBridge.h"
#include "Formix/SpatialReference.h"
#include "Formix/SpatialReferenceVertical.h"
#include "Formix/Unit.h"

namespace {

// Wraps OGR coordinate systems as reference-counted objects and makes them from numeric codes or
// WKT text. The factory methods import into a temporary OGR object and hand it to the library's
// creation function, which stores a private copy in a new object; a null input gives the unknown
// system. Code look-ups go through a process-wide cache shared under a lock, and the list of
// database authorities is read once. Methods on the object answer from that copy, from an optional
// vertical system held beside it, and from a domain that is computed until one is set.
HRESULT OutText(const std::string& utf8, BSTR* out) {
  if (!out) return E_POINTER;
  *out = BString(ole::FromUtf8(utf8)).Detach();
  return S_OK;
}

// One object covers four cases: unknown (`sr_` is null), projected, geographic and vertical. Every
// method that reads `sr_` has to allow for null first. The vertical system and the domain are the
// state that can change after construction.
class SpatialReference final
    : public QzObject<ISpatialReference, ISpatialReferenceCompare, ISpatialReferenceUnit, ISpatialReferenceVertical,
                      ISpatialReferenceAuthority> {
 public:
  // Null `sr`: the unknown coordinate system.
  // A compound system (horizontal and vertical, as a data's definition may give it) keeps its
  // horizontal part and carries its vertical part as the vertical coordinate system.
  explicit SpatialReference(const OGRSpatialReference* sr) {
    // An empty OGR object is treated like null, so both become the unknown system.
    if (sr && !sr->IsEmpty()) {
      sr_ = std::make_unique<OGRSpatialReference>(*sr);
      // Fixes the data order as x then y, so longitude comes before latitude even where the
      // definition lists latitude first, as EPSG:4326 does. It follows the copy because copying
      // brings the source's mapping along.
      sr_->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      if (sr_->IsCompound()) SplitVertical();
    }
  }
  const OGRSpatialReference* Ogr() const { return sr_.get(); }
  // The node that holds the system's own authority and code.
  const char* OwnKey() const {
    // Needs a non-null `sr_`. A null key makes OGR look for the authority on the root node.
    return sr_->IsProjected() ? "PROJCS" : sr_->IsGeographic() ? "GEOGCS" : sr_->IsVertical() ? "VERT_CS" : nullptr;
  }

  HRESULT get_AuthorityName(BSTR* name) override {
    if (!name) return E_POINTER;
    const char* authority = sr_ ? sr_->GetAuthorityName(OwnKey()) : nullptr;
    return OutText(authority ? authority : "", name);
  }
  HRESULT get_FactoryCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = 0;
    if (!sr_) return S_OK;
    const char* key = OwnKey();
    const char* name = sr_->GetAuthorityName(key);
    const char* value = sr_->GetAuthorityCode(key);
    // The span of digits must cover the whole text: "4326" gives 4 of 4 and passes, "32A" gives 2
    // of 3 and leaves the code 0. The test for an empty text is needed because 0 of 0 would pass
    // too.
    const bool numeric = value && *value && std::strspn(value, "0123456789") == std::strlen(value);
    if (name && numeric && formix::IsDatabaseAuthority(name)) *code = std::atoi(value);
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override { return OutText(sr_ ? sr_->GetName() ? sr_->GetName() : "" : "Unknown", name); }
  HRESULT get_Kind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = !sr_ ? formix::kSpatialReferenceUnknown
            : sr_->IsProjected() ? formix::kSpatialReferenceProjected
            : sr_->IsGeographic() ? formix::kSpatialReferenceGeographic
            : IsVerticalOnly()    ? formix::kSpatialReferenceVertical
                                  : formix::kSpatialReferenceUnknown;
    return S_OK;
  }
  HRESULT ExportToWkt(BSTR* wkt) override { return Export("WKT1", wkt); }
  HRESULT ExportToWkt2(BSTR* wkt) override { return Export("WKT2_2019", wkt); }
  // The factor is meters per unit for projected and vertical systems and radians per unit for
  // geographic ones, so degrees give about 0.0174533. The unknown system gives an empty name and
  // 0.0, still with S_OK.
  HRESULT get_Unit(BSTR* name, double* perUnit) override {
    if (!name || !perUnit) return E_POINTER;
    const char* unit = nullptr;
    *perUnit = 0.0;
    if (sr_ && sr_->IsProjected()) {
      *perUnit = sr_->GetLinearUnits(&unit);
    } else if (sr_ && sr_->IsGeographic()) {
      *perUnit = sr_->GetAngularUnits(&unit);
    } else if (IsVerticalOnly()) {
      *perUnit = sr_->GetLinearUnits(&unit);
    }
    return OutText(unit ? unit : "", name);
  }
  HRESULT get_UnitCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = formix::kUnitUnknown;
    if (!sr_) return S_OK;
    if (sr_->IsGeographic()) {
      *code = formix::kUnitDecimalDegrees;
      return S_OK;
    }
    double meters = sr_->GetLinearUnits();
    // Looks for the first length unit whose size matches; with no match the code stays
    // `kUnitUnknown`.
    for (int c = formix::kUnitInches; c <= formix::kUnitDecimeters; ++c) {
      double m = formix::MetersPerUnit(c);
      // The tolerance is relative. For the foot, 0.3048, it is about 3e-10, while the US survey
      // foot, 0.3048006096, lies about 6e-7 away, so the two are not confused. Codes without a
      // positive length are passed over.
      if (m > 0 && std::fabs(m - meters) <= 1e-9 * m) {
        *code = c;
        break;
      }
    }
    return S_OK;
  }
  HRESULT get_CoordinateUnit(IUnit** unit) override {
    if (!unit) return E_POINTER;
    *unit = nullptr;
    if (!sr_ || (!sr_->IsProjected() && !sr_->IsGeographic())) return S_FALSE;
    const char* key = sr_->IsProjected() ? "PROJCS|UNIT" : "GEOGCS|UNIT";
    const char* name = nullptr;
    const double factor = sr_->IsProjected() ? sr_->GetLinearUnits(&name) : sr_->GetAngularUnits(&name);
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!(factor > 0)) return S_FALSE;
    // Only a numeric code of the database authority is a unit code.
    const char* authority = sr_->GetAuthorityName(key);
    const char* value = sr_->GetAuthorityCode(key);
    const bool numeric = value && *value && std::strspn(value, "0123456789") == std::strlen(value);
    // Without a usable code the unit is still made, with code 0 and the system's own name and
    // factor.
    const LONG code = authority && numeric && formix::IsDatabaseAuthority(authority) ? std::atoi(value) : 0;
    ComPtr<IUnit> made = formix::MakeUnit(code, ole::FromUtf8(name ? name : "").c_str(), factor);
    if (!made) return E_OUTOFMEMORY;
    *unit = made.Detach();
    return S_OK;
  }
  HRESULT get_NorthingFirst(VARIANT_BOOL* northingFirst) override {
    if (!northingFirst) return E_POINTER;
    // Asks for the axis order of the definition itself, which the x-then-y mapping set in the
    // constructor does not change.
    bool first = sr_ && (sr_->EPSGTreatsAsLatLong() || sr_->EPSGTreatsAsNorthingEasting());
    *northingFirst = first ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT GetDomain(double* xmin, double* xmax, double* ymin, double* ymax) override {
    if (!xmin || !xmax || !ymin || !ymax) return E_POINTER;
    // `hasDomain_` stays false here, so the default is worked out again on each call until
    // `SetDomain` succeeds.
    if (!hasDomain_) DefaultDomain();
    *xmin = domain_[0];
    *xmax = domain_[1];
    *ymin = domain_[2];
    *ymax = domain_[3];
    return S_OK;
  }
  HRESULT SetDomain(double xmin, double xmax, double ymin, double ymax) override {
    // Equal bounds and NaN fail this test as well. It runs before any write, so a refused call
    // keeps the earlier domain.
    if (!(xmin < xmax && ymin < ymax)) {
      return formix::ReportError(E_INVALIDARG, IID_ISpatialReference, L"The domain needs min below max.");
    }
    domain_[0] = xmin;
    domain_[1] = xmax;
    domain_[2] = ymin;
    domain_[3] = ymax;
    hasDomain_ = true;
    return S_OK;
  }
  HRESULT get_GeographicCoordinateSystem(ISpatialReference** gcs) override {
    if (!gcs) return E_POINTER;
    *gcs = nullptr;
    if (!sr_) return formix::ReportError(E_FAIL, IID_ISpatialReference, L"The unknown coordinate system has no geographic system.");
    // A geographic system returns itself, with its domain and vertical system. A projected one
    // gets a new object on each call, which starts with the default domain.
    if (sr_->IsGeographic()) {
      AddRef();
      *gcs = this;
      return S_OK;
    }
    // `CloneGeogCS` passes ownership to the caller; the new object takes its own copy, so this one
    // can be freed on return.
    std::unique_ptr<OGRSpatialReference> geographic(sr_->CloneGeogCS());
    if (!geographic) return formix::ReportError(E_FAIL, IID_ISpatialReference, L"The spatial reference has no geographic system.");
    return formix::CreateSpatialReference(geographic.get(), gcs);
  }
  HRESULT GetSpheroid(double* semiMajorAxis, double* flattening) override {
    if (!semiMajorAxis || !flattening) return E_POINTER;
    *semiMajorAxis = 0.0;
    *flattening = 0.0;
    if (!sr_) return S_FALSE;
    OGRErr err = OGRERR_NONE;
    *semiMajorAxis = sr_->GetSemiMajor(&err);
    // OGR reports a sphere as inverse flattening 0, which must not be divided by and gives
    // flattening 0. For WGS 84, 298.257223563 gives about 0.00335281.
    double inverse = sr_->GetInvFlattening(&err);
    *flattening = inverse != 0.0 ? 1.0 / inverse : 0.0;
    return S_OK;
  }
  // Compares the horizontal systems first and then the vertical ones; domains play no part. Two
  // unknown systems are equal, and a null `other` is unequal without being an error.
  HRESULT IsEqual(ISpatialReference* other, VARIANT_BOOL* equal) override {
    if (!equal) return E_POINTER;
    const OGRSpatialReference* theirs = formix::GetOgrSpatialReference(other);
    bool same;
    if (!other) {
      same = false;
    } else if (!sr_ || !theirs) {
      same = !sr_ && !theirs;
    } else {
      // Equivalent definitions count as the same even when their names differ, and neither the
      // axis order of geographic systems nor the data axis mapping matters.
      const char* options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
      same = sr_->IsSame(theirs, options);
    }
    if (same) same = SameVertical(other);
    *equal = same ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_VerticalCoordinateSystem(ISpatialReference** vcs) override {
    if (!vcs) return E_POINTER;
    *vcs = vcs_.get();
    if (!*vcs) return S_FALSE;
    (*vcs)->AddRef();
    return S_OK;
  }
  // Null removes the vertical system. The check relies on `get_Kind` rather than on the class, and
  // a refused object leaves the current one in place.
  HRESULT put_VerticalCoordinateSystem(ISpatialReference* vcs) override {
    if (vcs) {
      LONG kind = 0;
      if (FAILED(vcs->get_Kind(&kind)) || kind != formix::kSpatialReferenceVertical)
        return formix::ReportError(E_INVALIDARG, IID_ISpatialReferenceVertical,
                                   L"The spatial reference is not a vertical coordinate system.");
    }
    vcs_ = vcs;
    return S_OK;
  }
  HRESULT IsSame(ISpatialReference* other, LONG flags, VARIANT_BOOL* same) override {
    if (!same) return E_POINTER;
    *same = VARIANT_FALSE;
    if (flags != 0) return E_INVALIDARG;
    return IsEqual(other, same);
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // Only an unknown system answers this interface, so a caller can query for it to tell unknown
    // systems from known ones.
    if (!sr_ && iid == IID_IUnknownCoordinateSystem) {
      // The mark has no operations of its own: the object itself answers it.
      *out = static_cast<ISpatialReference*>(this);
      AddRef();
      return S_OK;
    }
    return QzObject::QueryOther(iid, out);
  }

 private:
  HRESULT Export(const char* format, BSTR* wkt) {
    if (!wkt) return E_POINTER;
    if (!sr_) return OutText("", wkt);
    char* text = nullptr;
    const char* options[] = {nullptr, nullptr};
    // Must live until the export is done, since `options` holds a pointer into its buffer.
    std::string formatOption = std::string("FORMAT=") + format;
    options[0] = formatOption.c_str();
    if (sr_->exportToWkt(&text, options) != OGRERR_NONE) {
      CPLFree(text);
      return formix::ReportError(E_FAIL, IID_ISpatialReference, L"The spatial reference cannot be written as WKT.");
    }
    // `OutText` makes its own copy, so OGR's buffer can be freed right after it.
    HRESULT hr = OutText(text, wkt);
    CPLFree(text);
    return hr;
  }
  // The area of use for geographic systems; a square of the projected bounds otherwise.
  void DefaultDomain() {
    domain_[0] = -180.0;
    domain_[1] = 180.0;
    domain_[2] = -90.0;
    domain_[3] = 90.0;
    if (sr_ && sr_->IsProjected()) {
      // Same extent in meters as the world in the projected unit (a wide, safe domain).
      double half = 2.0e7 / (sr_->GetLinearUnits() > 0 ? sr_->GetLinearUnits() : 1.0) * 2.0;
      domain_[0] = -half;
      domain_[1] = half;
      domain_[2] = -half;
      domain_[3] = half;
    } else if (!sr_) {
      domain_[0] = domain_[2] = -1.0e15;
      domain_[1] = domain_[3] = 1.0e15;
    }
  }

  // OGR also calls a compound system vertical when it has a vertical part, hence the second test.
  bool IsVerticalOnly() const { return sr_ && sr_->IsVertical() && !sr_->IsCompound(); }
  // The vertical part of a compound system into vcs_, the horizontal one left in sr_; a part that cannot
  // be read leaves the system as it was.
  void SplitVertical() {
    const OGR_SRSNode* node = sr_->GetAttrNode("VERT_CS");
    char* text = nullptr;
    if (!node || node->exportToWkt(&text) != OGRERR_NONE || !text) {
      CPLFree(text);
      return;
    }
    // The vertical node is written as WKT and read back, which turns a part of the tree into a
    // system of its own.
    OGRSpatialReference vertical;
    const OGRErr read = vertical.importFromWkt(text);
    CPLFree(text);
    // Stripping is done on a copy, so that a failure at any step leaves `sr_` untouched.
    OGRSpatialReference horizontal(*sr_);
    if (read != OGRERR_NONE || !vertical.IsVertical() || horizontal.StripVertical() != OGRERR_NONE) return;
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The nested constructor gets a system that is vertical and not compound, so it does not split
    // again.
    vcs_ = QzMakeObject<SpatialReference, ISpatialReference>(&vertical);
    *sr_ = horizontal;
  }
  // Both without a vertical system, or both with equal ones.
  bool SameVertical(ISpatialReference* other) const {
    ComPtr<ISpatialReferenceVertical> theirs;
    ComPtr<ISpatialReference> theirVcs;
    if (other && SUCCEEDED(other->QueryInterface(IID_ISpatialReferenceVertical, theirs.OutVoid())) && theirs)
      theirs->get_VerticalCoordinateSystem(theirVcs.GetAddressOf());
    // With one side missing, the two are the same only if the other is missing too; past this line
    // both pointers are set.
    if (!vcs_ || !theirVcs) return !vcs_ && !theirVcs;
    VARIANT_BOOL equal = VARIANT_FALSE;
    return SUCCEEDED(vcs_->IsEqual(theirVcs.get(), &equal)) && equal == VARIANT_TRUE;
  }

  // Null means the unknown coordinate system.
  std::unique_ptr<OGRSpatialReference> sr_;
  ComPtr<ISpatialReference> vcs_;
  // Order is xmin, xmax, ymin, ymax.
  double domain_[4] = {0, 0, 0, 0};
  bool hasDomain_ = false;
};

enum class Wanted { kProjected, kGeographic, kEither };

// Shared by the factory's three code methods; `iid` is the interface named in the error report.
HRESULT FromCode(LONG code, Wanted wanted, ISpatialReference** out, REFIID iid) {
  if (!out) return E_POINTER;
  *out = nullptr;
  OGRSpatialReference sr;
  // Silences OGR's own messages, as a failed look-up is reported through `ReportError`. The pop
  // must follow on every path, or the quiet handler would stay installed on this thread.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr err = formix::ImportFromCode(static_cast<int>(code), &sr);
  CPLPopErrorHandler();
  if (err != OGRERR_NONE) {
    return formix::ReportError(E_INVALIDARG, iid, L"Unknown spatial reference code " + std::to_wstring(code) + L".");
  }
  const bool wantProjected = wanted == Wanted::kProjected;
  // For example, 3857 is projected and is refused when a geographic system is wanted; 4326 is
  // refused when a projected one is wanted.
  if (wanted != Wanted::kEither && wantProjected != (sr.IsProjected() != 0)) {
    return formix::ReportError(E_INVALIDARG, iid,
                               L"The spatial reference code " + std::to_wstring(code) + L" is not a " +
                                   (wantProjected ? L"projected" : L"geographic") + L" coordinate system.");
  }
  return formix::CreateSpatialReference(&sr, out);
}

class SpatialReferenceEnvironment final : public QzObject<ISpatialReferenceFactory, ISpatialReferenceFactory2> {
 public:
  HRESULT CreateProjectedCoordinateSystem(LONG code, ISpatialReference** sr) override {
    return FromCode(code, Wanted::kProjected, sr, IID_ISpatialReferenceFactory);
  }
  HRESULT CreateGeographicCoordinateSystem(LONG code, ISpatialReference** sr) override {
    return FromCode(code, Wanted::kGeographic, sr, IID_ISpatialReferenceFactory);
  }
  HRESULT CreateFromWkt(BSTR wkt, ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    *sr = nullptr;
    std::string text = BString(wkt).ToUtf8();
    OGRSpatialReference ogr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    // Empty text, which a null string may also give, is refused without asking OGR.
    OGRErr err = text.empty() ? OGRERR_FAILURE : ogr.importFromWkt(text.c_str());
    CPLPopErrorHandler();
    if (err != OGRERR_NONE) {
      return formix::ReportError(E_INVALIDARG, IID_ISpatialReferenceFactory,
                                 L"The spatial reference text cannot be read: \"" + ole::FromUtf8(text.substr(0, 200)) + L"\".");
    }
    return formix::CreateSpatialReference(&ogr, sr);
  }
  HRESULT CreateUnknownCoordinateSystem(ISpatialReference** sr) override {
    if (!sr) return E_POINTER;
    return formix::CreateSpatialReference(nullptr, sr);
  }
  HRESULT CreateSpatialReference(LONG code, ISpatialReference** sr) override {
    return FromCode(code, Wanted::kEither, sr, IID_ISpatialReferenceFactory2);
  }

 protected:
  HRESULT QueryOther(REFIID iid, void** out) override {
    // This extra identifier is answered with the `ISpatialReferenceFactory2` pointer, so callers
    // must use the result as that interface.
    if (iid != formix::IID_SpatialReferenceFromWkid) return QzObject::QueryOther(iid, out);
    *out = static_cast<ISpatialReferenceFactory2*>(this);
    AddRef();
    return S_OK;
  }
};

QZ_REGISTER_CLASS(SpatialReferenceEnvironment, "{7B5B7020-C4F6-11D1-BC92-0000F875BCCE}");

}  // namespace

namespace formix {

HRESULT CreateSpatialReference(const OGRSpatialReference* sr, ISpatialReference** out) {
  if (!out) return E_POINTER;
  *out = QzMakeObject<SpatialReference, ISpatialReference>(sr).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The pointer is borrowed: it belongs to `sr` and is valid only while that object lives. Null also
// stands for the unknown system.
const OGRSpatialReference* GetOgrSpatialReference(ISpatialReference* sr) {
  // Only objects of this library reach here through the platform; a foreign reference has
  // no OGR form.
  auto* own = dynamic_cast<SpatialReference*>(sr);
  return own ? own->Ogr() : nullptr;
}

const std::vector<std::string>& DatabaseAuthorities() {
  // Initialized once, even when several threads arrive together. The names are copied out because
  // the PROJ list and its context are destroyed before returning, and the result, even an empty
  // one, is kept for the process.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    PJ_CONTEXT* ctx = proj_context_create();
    PROJ_STRING_LIST list = ctx ? proj_get_authorities_from_database(ctx) : nullptr;
    for (PROJ_STRING_LIST a = list; a && *a; ++a) out.emplace_back(*a);
    if (list) proj_string_list_destroy(list);
    if (ctx) proj_context_destroy(ctx);
    return out;
  }();
  return names;
}

OGRErr ImportFromCode(int code, OGRSpatialReference* sr) {
  if (code <= 0) return OGRERR_FAILURE;
  // The database look-up is the costly part: each code found is kept for the process, and
  // callers get copies (made under the lock, as copying reads the kept object's state).
  // Codes come from requests, so the cache stops growing at a bound; unknown codes are
  // not kept.
  static std::mutex mutex;
  static std::map<int, std::unique_ptr<const OGRSpatialReference>> found;
  constexpr size_t kMaxKept = 256;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = found.find(code);
    if (it != found.end()) {
      *sr = *it->second;
      return OGRERR_NONE;
    }
  }
  // The lock is not held during the import, so a slow look-up does not hold up other callers. Two
  // threads may import the same code at once.
  auto imported = std::make_unique<OGRSpatialReference>();
  OGRErr err = imported->importFromEPSG(code);
  // The other authorities only when EPSG lacks the code: listing them opens the database.
  if (err != OGRERR_NONE) {
    for (const std::string& authority : DatabaseAuthorities()) {
      // Stops at the first authority that knows the code, so the order of the database's list
      // decides when several do.
      if (err == OGRERR_NONE) break;
      if (EQUAL(authority.c_str(), "EPSG")) continue;
      // Builds text such as "ESRI:54030". The options keep OGR from treating the input as a file
      // or network address to open.
      err = imported->SetFromUserInput((authority + ":" + std::to_string(code)).c_str(),
                                       OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS_get());
    }
  }
  if (err != OGRERR_NONE) return err;
  *sr = *imported;
  std::lock_guard<std::mutex> lock(mutex);
  // Comes after the copy to `sr`, since the move empties `imported`. If another thread stored the
  // code meanwhile, `emplace` keeps that entry; once 256 are kept, the caller still gets its
  // result but it is not stored.
  if (found.size() < kMaxKept) found.emplace(code, std::move(imported));
  return OGRERR_NONE;
}

bool IsDatabaseAuthority(const char* name) {
  if (!name) return false;
  // The common case is answered without opening the database. `EQUAL` ignores case, so "epsg"
  // matches too.
  if (EQUAL(name, "EPSG")) return true;
  for (const std::string& authority : DatabaseAuthorities()) {
    if (EQUAL(name, authority.c_str())) return true;
  }
  return false;
}

}  // namespace formix
