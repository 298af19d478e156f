// The map's bookmarks as web map "bookmarks": name, extent, viewpoint and a thumbnail data URL.
#pragma once

#include <Formix/Geometry.h>
#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <ole/comptr.h>

namespace ovra {

class JSONWebConverter;

// One entry per bookmark of the map, in order; a bookmark without a usable place stays an empty object.
// The extents are projected to `spatialReference` when given. An empty array without a map.
Kesh::JSONWrapper::JSONArr WriteBookmarks(JSONWebConverter& converter, ICIMMapDefinition* map, IUnknown* mapResolver,
                                          ISpatialReference* spatialReference);

// {"url": data URL} of the holder's thumbnail (a bookmark) resized to width x height as JPEG; the URL is
// empty without an image. An empty object without a holder. When the map resolver gives no image, the
// image is looked up among the binary references of `document` (may be null).
Kesh::JSONWrapper::JSONObj CreateBookmarkThumbnail(IUnknown* holder, IUnknown* mapResolver, LONG width, LONG height,
                                                   ICIMMapDocument* document = nullptr);

// The bookmark's location envelope; null when it has none or it is no envelope.
ComPtr<IEnvelope> BookmarkLocation(JSONWebConverter& converter, ICIMBookmark* bookmark);

}  // namespace ovra
