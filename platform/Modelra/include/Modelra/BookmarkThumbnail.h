// The thumbnail of a bookmark: an image kept as a binary reference of the document's
// repository, named by the bookmark's "thumbnail" URI.
#pragma once

#include <string>
#include <string_view>

#include <ole/stream.h>

#include "Modelra/CIM.h"
#include "Modelra/ProjectDocument.h"

// Largest thumbnail image a bookmark keeps, in bytes.
inline constexpr size_t kCIMMaxBookmarkThumbnailBytes = 4u << 20;

// "png" or "jpg" for bytes that begin as a PNG or JPEG file does; empty otherwise.
std::string CIMThumbnailImageKind(std::string_view bytes);

// Reads the whole stream (from its start) into `bytes`; E_INVALIDARG past `limit` bytes.
HRESULT CIMReadStreamBytes(IStream* stream, size_t limit, std::string* bytes);

// Stores the stream's image in `repository` and names it as the bookmark's thumbnail
// ("CIMPATH=thumbnails/<content hash>.png" or ".jpg"; the same image is stored once). A null
// repository or stream clears the thumbnail. E_INVALIDARG (nothing stored, thumbnail cleared)
// for bytes that are no PNG or JPEG image or more than kCIMMaxBookmarkThumbnailBytes;
// E_POINTER without a bookmark.
HRESULT CIMSetBookmarkThumbnail(ICIMBookmark* bookmark, ICIMRepository* repository, IStream* image);

// The bookmark's thumbnail image in a new memory stream (at its start), read from the binary reference that
// its "thumbnail" URI names in the repository `source` answers (ICIMRepository), or else among the binary
// references of the map document it answers (ICIMMapDocument). S_FALSE and null when the bookmark has no
// thumbnail or the reference holds no bytes; E_POINTER without a bookmark or out-pointer; E_NOINTERFACE when
// `source` is neither.
HRESULT CIMGetBookmarkThumbnail(ICIMBookmark* bookmark, IUnknown* source, IStream** image);
