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

// Web map "bookmarks" (name, "extent", "viewpoint", "thumbnail") as the map's bookmarks. An empty
// array leaves them as they are; thumbnails only with a repository. A thumbnail image the repository
// refuses is named in the converter's messages.
void ReadBookmarks(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& bookmarks, ICIMMapDefinition* map,
                   ICIMRepository* repository);

// Web scene "slides" (viewpoint with target geometry and camera, title, thumbnail) as the map's
// bookmarks; target geometries are projected to `sceneSpatialReference`. A target geometry that cannot be
// projected (the slide keeps its camera) and a refused thumbnail image are named in the messages.
void ReadSlides(JSONWebConverter& converter, const Kesh::JSONWrapper::JSONArr& slides, ICIMRepository* repository,
                ICIMMapDefinition* map, ISpatialReference* sceneSpatialReference);

// The image of a "data:image/...," URL (any case, white space around it allowed) in a memory
// stream; null for no such URL or a payload that is no base64.
ComPtr<IStream> DecodeThumbnailDataURL(const wchar_t* dataURL);

}  // namespace ovra
