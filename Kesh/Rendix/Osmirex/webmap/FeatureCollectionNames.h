// Member names of feature sets and features that the feature collection import reads.
#pragma once

namespace ovra::fcnames {

inline constexpr const wchar_t* kGeometryType = L"geometryType";
inline constexpr const wchar_t* kGeometry = L"geometry";
inline constexpr const wchar_t* kAttributes = L"attributes";
inline constexpr const wchar_t* kFeatures = L"features";
inline constexpr const wchar_t* kSpatialReference = L"spatialReference";
inline constexpr const wchar_t* kHasZ = L"hasZ";
inline constexpr const wchar_t* kHasM = L"hasM";

}  // namespace ovra::fcnames
