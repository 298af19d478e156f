/*
 * Maps a cache's format keyword to a tile read code and an image keyword through one table.
 */
#include "rest/TileFormats.h"

#include <Qzbase/BString.h>
#include <Qzbase/String.h>

#include "operations/ImageFormats.h"

namespace ovra {
namespace {

// The first row is the fallback of ParseTileFormat, so the order matters. PNG8 and MIXED share
// read code 0; only their image keywords tell them apart.
const TileFormat kTileFormats[] = {
    {L"PNG8", 0, L"png8"},
    {L"PNG24", 1, L"png24"},
    {L"PNG32", 2, L"png32"},
    {L"JPEG", 3, L"jpg"},
    {L"MIXED", 0, L"MIXED"},
};

}  // namespace

const TileFormat& ParseTileFormat(const wchar_t* keyword) {
  for (const TileFormat& format : kTileFormats)
    if (keyword && QzCompareNoCase(keyword, format.keyword) == 0) return format;
  return kTileFormats[0];
}

BSTR TileMimeType(const TileFormat& format, SAFEARRAY* tile) {
  BString type;
  GetImageMimeType(BString(format.imageKeyword), tile, type);
  return type.Detach();
}

}  // namespace ovra
