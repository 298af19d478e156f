// The layer types of tiled image sources that are no service of the server, in one table: the
// types the dispatcher sends to the web tiled reader, and the tile provider, style code and
// which of URL template and culture each one's tiled service connection takes.
#pragma once

#include <string>

#include <Qzbase/String.h>

namespace ovra {

inline constexpr const wchar_t* c_webTiledLayerType = L"WebTiledLayer";
inline constexpr const wchar_t* c_streetTilesLayerType = L"OpenStreetMap";
inline constexpr const wchar_t* c_keyedAerialLayerType = L"BingMapsAerial";
inline constexpr const wchar_t* c_keyedHybridLayerType = L"BingMapsHybrid";
inline constexpr const wchar_t* c_keyedRoadLayerType = L"BingMapsRoad";
inline constexpr const wchar_t* c_wmtsLayerType = L"wmts";
// The provider of the keyed imagery types (a neutral name of our own).
inline constexpr const wchar_t* c_keyedImageryProvider = L"KeyedImageryTiles";

struct WebTiledLayerType {
  const wchar_t* layerType;
  const wchar_t* provider;  // null: not set
  bool providerFromType;    // the provider is the layer type as the JSON writes it
  const wchar_t* styleCode;  // null: not set
  bool takesURLTemplate;     // the resolved URL becomes the URL template
  bool requiresURLTemplate;  // no connection without one
  bool takesCulture;
};

// Compared ignoring case, first match wins. "wmts" has no tiled service connection: it is
// read as a WMTS layer.
inline constexpr WebTiledLayerType kWebTiledLayerTypes[] = {
    {c_streetTilesLayerType, nullptr, true, L"0", true, false, false},
    {c_keyedAerialLayerType, c_keyedImageryProvider, false, L"1", false, false, true},
    {c_keyedHybridLayerType, c_keyedImageryProvider, false, L"2", false, false, true},
    {c_keyedRoadLayerType, c_keyedImageryProvider, false, L"0", false, false, true},
    {c_webTiledLayerType, nullptr, false, L"1", true, true, false},
    {c_wmtsLayerType, nullptr, false, nullptr, false, false, false},
};

// The row of a layer type, null for any other.
inline const WebTiledLayerType* FindWebTiledLayerType(const wchar_t* layerType) {
  for (const WebTiledLayerType& row : kWebTiledLayerTypes)
    if (layerType && QzCompareNoCase(layerType, row.layerType) == 0) return &row;
  return nullptr;
}

// A type the dispatcher's web tiled test names.
inline bool IsWebTiledLayerType(const wchar_t* layerType) { return FindWebTiledLayerType(layerType) != nullptr; }

}  // namespace ovra
