#include "BinGrid.h"

#include <Formix/OgrBridge.h>
#include <cpl_error.h>

#include <cmath>
#include <string>

#include "ResultRows.h"

namespace servimo {
namespace {

constexpr int kGeohash = 1, kFlatHexagon = 2, kSquare = 3, kPointyHexagon = 4;
const double kSqrt3 = std::sqrt(3.0);

int64_t Pack(int64_t a, int64_t b) { return static_cast<int64_t>((static_cast<uint64_t>(a) << 32) | static_cast<uint32_t>(b)); }
void Unpack(int64_t key, int64_t* a, int64_t* b) {
  *a = static_cast<int32_t>(static_cast<uint64_t>(key) >> 32);
  *b = static_cast<int32_t>(static_cast<uint64_t>(key) & 0xffffffffu);
}

// Cube rounding of fractional axial coordinates.
void RoundHex(double q, double r, int64_t* outQ, int64_t* outR) {
  double s = -q - r;
  double rq = std::round(q), rr = std::round(r), rs = std::round(s);
  double dq = std::abs(rq - q), dr = std::abs(rr - r), ds = std::abs(rs - s);
  if (dq > dr && dq > ds) {
    rq = -rr - rs;
  } else if (dr > ds) {
    rr = -rq - rs;
  }
  *outQ = static_cast<int64_t>(rq);
  *outR = static_cast<int64_t>(rr);
}

}  // namespace

HRESULT BinGrid::Init(const BinningParameters& parameters, QueryResult& result) {
  type_ = parameters.lodType;
  level_ = parameters.lod;
  if (type_ < kGeohash || type_ > kPointyHexagon)
    return Refuse(result, E_INVALIDARG, L"Unknown bin type " + std::to_wstring(type_) + L".");
  if (level_ < 1 || level_ > MaxLevel(type_))
    return Refuse(result, E_INVALIDARG,
                  L"The level of detail " + std::to_wstring(level_) + (type_ == kGeohash ? L" is not within 1 to 12." : L" is not within 1 to 30."));
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr imported = formix::ImportFromCode(parameters.lodSR, &cells_);
  CPLPopErrorHandler();
  if (imported != OGRERR_NONE)
    return Refuse(result, E_INVALIDARG, L"The cell spatial reference " + std::to_wstring(parameters.lodSR) + L" is not known.");
  cells_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (type_ == kGeohash) {
    points_.importFromEPSG(4326);
    points_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return S_OK;
  }
  points_ = cells_;
  points_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  double world;
  if (cells_.IsGeographic()) {
    world = 360.0 / (cells_.GetAngularUnits() * 180.0 / M_PI);
  } else if (cells_.IsProjected()) {
    world = 2.0 * M_PI * cells_.GetSemiMajor() / cells_.GetLinearUnits();
  } else {
    return Refuse(result, E_INVALIDARG, L"The cell spatial reference " + std::to_wstring(parameters.lodSR) + L" is neither geographic nor projected.");
  }
  size_ = world / std::ldexp(1.0, level_);
  return S_OK;
}

double BinGrid::CellWidth() const {
  // A geohash character holds 5 bits, the first of each pair for the longitude.
  return type_ == kGeohash ? 360.0 / std::ldexp(1.0, (5 * level_ + 1) / 2) : size_;
}

bool BinGrid::Cell(double x, double y, int64_t* key) const {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  switch (type_) {
    case kSquare: {
      double col = std::floor(x / size_), row = std::floor(y / size_);
      if (std::abs(col) > 2e9 || std::abs(row) > 2e9) return false;
      *key = Pack(static_cast<int64_t>(row), static_cast<int64_t>(col));
      return true;
    }
    case kFlatHexagon:
    case kPointyHexagon: {
      double radius = size_ / kSqrt3;
      double q, r;
      if (type_ == kPointyHexagon) {
        q = (kSqrt3 / 3.0 * x - y / 3.0) / radius;
        r = (2.0 / 3.0 * y) / radius;
      } else {
        q = (2.0 / 3.0 * x) / radius;
        r = (-x / 3.0 + kSqrt3 / 3.0 * y) / radius;
      }
      if (std::abs(q) > 2e9 || std::abs(r) > 2e9) return false;
      int64_t iq, ir;
      RoundHex(q, r, &iq, &ir);
      *key = Pack(iq, ir);
      return true;
    }
    default: {
      if (x < -180.0 || x > 180.0 || y < -90.0 || y > 90.0) return false;
      double lon[2] = {-180.0, 180.0}, lat[2] = {-90.0, 90.0};
      uint64_t bits = 0;
      for (int i = 0; i < 5 * level_; ++i) {
        bool even = i % 2 == 0;
        double* range = even ? lon : lat;
        double v = even ? x : y, mid = (range[0] + range[1]) / 2.0;
        bits <<= 1;
        if (v >= mid) {
          bits |= 1;
          range[0] = mid;
        } else {
          range[1] = mid;
        }
      }
      *key = static_cast<int64_t>(bits);
      return true;
    }
  }
}

std::unique_ptr<OGRPolygon> BinGrid::Polygon(int64_t key) const {
  auto ring = std::make_unique<OGRLinearRing>();
  switch (type_) {
    case kSquare: {
      int64_t row, col;
      Unpack(key, &row, &col);
      double x0 = double(col) * size_, y0 = double(row) * size_, x1 = x0 + size_, y1 = y0 + size_;
      ring->addPoint(x0, y0);
      ring->addPoint(x0, y1);
      ring->addPoint(x1, y1);
      ring->addPoint(x1, y0);
      ring->addPoint(x0, y0);
      break;
    }
    case kFlatHexagon:
    case kPointyHexagon: {
      int64_t q, r;
      Unpack(key, &q, &r);
      double radius = size_ / kSqrt3, cx, cy, start;
      if (type_ == kPointyHexagon) {
        cx = radius * kSqrt3 * (double(q) + double(r) / 2.0);
        cy = radius * 1.5 * double(r);
        start = 30.0;
      } else {
        cx = radius * 1.5 * double(q);
        cy = radius * kSqrt3 * (double(r) + double(q) / 2.0);
        start = 0.0;
      }
      // Clockwise, as outer rings are written.
      for (int i = 0; i <= 6; ++i) {
        double angle = (start - 60.0 * (i % 6)) * M_PI / 180.0;
        ring->addPoint(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
      }
      break;
    }
    default: {
      double lon[2] = {-180.0, 180.0}, lat[2] = {-90.0, 90.0};
      int bitsCount = 5 * level_;
      for (int i = 0; i < bitsCount; ++i) {
        bool even = i % 2 == 0;
        double* range = even ? lon : lat;
        double mid = (range[0] + range[1]) / 2.0;
        bool one = (static_cast<uint64_t>(key) >> (bitsCount - 1 - i)) & 1u;
        (one ? range[0] : range[1]) = mid;
      }
      ring->addPoint(lon[0], lat[0]);
      ring->addPoint(lon[0], lat[1]);
      ring->addPoint(lon[1], lat[1]);
      ring->addPoint(lon[1], lat[0]);
      ring->addPoint(lon[0], lat[0]);
      break;
    }
  }
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(ring.release());
  return polygon;
}

}  // namespace servimo
