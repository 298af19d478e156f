// Status records of a generation run: polygon feature classes with the level, first row,
// first column and state of each bundle or supertile, kept in a status workspace (a
// GeoPackage) beside the cache.
#pragma once

#include <string>

#include <ole/oleauto.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

namespace plandra::CacheUtils {

// Field names of a status class.
inline constexpr const wchar_t* kStatusLevel = L"LevelID";
inline constexpr const wchar_t* kStatusRow = L"Row";
inline constexpr const wchar_t* kStatusColumn = L"Col";
inline constexpr const wchar_t* kStatusState = L"State";

// Opens the polygon class `name` of the workspace, making it (in `sr`) when it is not there.
HRESULT CreateOutputFeatureClass(IWorkspace* workspace, const std::wstring& name, ISpatialReference* sr,
                                 IFeatureClass** featureClass);
// Adds one record; the caller decides whether a failure matters.
HRESULT InsertFeature(IFeatureClass* featureClass, IGeometry* shape, LONG level, LONG row, LONG column,
                      const std::wstring& state);

}  // namespace plandra::CacheUtils
