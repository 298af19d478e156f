// Bookmarks of web maps and slides of web scenes as the map's bookmarks, with their thumbnails.
#pragma once

#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <ole/comptr.h>
#include <ole/stream.h>

namespace ovra {

class JSONWebConverter;

// Largest thumbnail image taken from a data URL, in decoded bytes.
inline constexpr size_t kMaxThumbnailBytes = 4u << 20;
// Bookmarks or slides read from one array; further elements are skipped.
inline constexpr LONG kMaxBookmarks = 1000;

// Web map "bookmarks" (name, "extent", "viewpoint", "thumbnail") as the map's bookmarks. An empty
// array leaves them as they are; thumbnails only with a repository.
void ReadBookmarks(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& bookmarks, ICIMMapDefinition* map,
                   ICIMRepository* repository);

// Web scene "slides" (viewpoint with target geometry and camera, title, thumbnail) as the map's
// bookmarks; target geometries are projected to `sceneSpatialReference`.
void ReadSlides(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& slides, ICIMRepository* repository,
                ICIMMapDefinition* map, ISpatialReference* sceneSpatialReference);

// The image of a "data:image/...," URL (any case, white space around it allowed) in a memory
// stream; null for no such URL, a payload that is no base64 or that decodes to more than
// kMaxThumbnailBytes.
ComPtr<IStream> DecodeThumbnailDataURL(const wchar_t* dataURL);

}  // namespace ovra
