/*
 * Reads web map bookmarks and web scene slides into CIM bookmarks. ReadBookmarks and ReadSlides
 * both fill a new array, one bookmark per usable JSON object, and put it on the map at the end,
 * replacing the former list as a whole. A location goes from JSON through ReadEnvelope and
 * ClearnBookmarkExtent to PutLocation, which stores it as text. A thumbnail goes from its data URL
 * through DecodeThumbnailDataURL to StoreThumbnail, which hands it to the repository. The
 * bookmark's name must be set before that last step, because the warning about a refused image
 * quotes it.
 */
#include "webmap/BookmarksAndSlides.h"

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <limits>
#include <string>

#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/BookmarkThumbnail.h>
#include <Qzbase/BString.h>
#include <Qzbase/Base64.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/SceneCameraGroundLighting.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// The envelope of a geometry JSON object; null when there is none.
ComPtr<IEnvelope> ReadEnvelope(JSONWebConverter& converter, const JSONObj& json) {
  // Callers may pass a missing child object: an empty one gives null, as does JSON that cannot be
  // converted to a geometry.
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (json.IsEmpty() || !geometries) return nullptr;
  ComPtr<IGeometry> geometry;
  if (FAILED(geometries->ToGeometry(json.Get(), formix::kGeometryEnvelope, 0, geometry.GetAddressOf())) || !geometry)
    return nullptr;
  return geometry.As<IEnvelope>();
}

// The envelope as the bookmark's location, when it is one.
void PutLocation(JSONWebConverter& converter, ICIMBookmark* bookmark, IEnvelope* envelope) {
  // What is stored is the text of the envelope at this moment, so projecting and cleaning must be
  // done before the call. A null or empty envelope leaves the bookmark's location unset.
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (!envelope || FAILED(envelope->get_IsEmpty(&empty)) || empty || !converter.GeometryConverter()) return;
  BString text;
  if (SUCCEEDED(converter.GeometryConverter()->WriteGeometryText(envelope, -1, text.Out())) && !text.IsEmpty())
    bookmark->put_Location(text.c_str());
}

ComPtr<IArrayOfCIMBookmark> NewBookmarks(const JSONArr& array) {
  // Null for an empty array makes both readers return before PutBookmarks, which is what keeps the
  // map's present bookmarks.
  if (array.GetCount() <= 0) return nullptr;
  return CreateAs<IArrayOfCIMBookmark>(CLSID_ArrayOfCIMBookmark);
}

void PutBookmarks(ICIMMapDefinition* map, IArrayOfCIMBookmark* bookmarks) {
  if (ComPtr<ICIMMap> view = ComPtr<ICIMMapDefinition>(map).As<ICIMMap>()) view->putref_Bookmarks(bookmarks);
}

// Null stands both for a missing thumbnail and for a URL that cannot be decoded; StoreThumbnail
// treats either as a request to clear.
ComPtr<IStream> ThumbnailOf(const JSONObj& element) {
  const JSONObj thumbnail = element.GetChild(WebMapConstants::c_thumbnail);
  if (thumbnail.IsEmpty()) return nullptr;
  return DecodeThumbnailDataURL(thumbnail.GetString(WebMapConstants::c_url).c_str());
}

// The bookmark's thumbnail set from the image (null: cleared); an image the repository refuses is named.
void StoreThumbnail(JSONWebConverter& converter, ICIMBookmark* bookmark, ICIMRepository* repository, IStream* image) {
  // A failure without an image is ignored, since no picture was lost and there is nothing to tell
  // the user.
  if (SUCCEEDED(CIMSetBookmarkThumbnail(bookmark, repository, image)) || !image) return;
  BString name;
  bookmark->get_Name(name.Out());
  // The shift by 20 turns bytes into whole MiB for the message: a limit of 5242880 bytes would
  // read as 5.
  converter.AddConverterMessage((L"The thumbnail of " + name.str() + L" is not kept: it is no PNG or JPEG image of at "
                                 L"most " + std::to_wstring(kCIMMaxBookmarkThumbnailBytes >> 20) + L" MiB.")
                                    .c_str(),
                                kConverterWarning);
}

}  // namespace

ComPtr<IStream> DecodeThumbnailDataURL(const wchar_t* dataURL) {
  static constexpr std::wstring_view kPrefix = L"data:image/";
  if (!dataURL) return nullptr;
  std::wstring_view text(dataURL);
  if (text.size() < kPrefix.size()) return nullptr;
  while (!text.empty() && std::iswspace(text.front())) text.remove_prefix(1);
  while (!text.empty() && std::iswspace(text.back())) text.remove_suffix(1);
  // The length is tested again because trimming may have left fewer characters than the prefix
  // has.
  if (text.size() < kPrefix.size() || QzCompareNoCase(std::wstring(text.substr(0, kPrefix.size())).c_str(),
                                                      std::wstring(kPrefix).c_str()) != 0)
    return nullptr;
  // What lies between the prefix and the first comma, such as "png;base64", is not interpreted.
  // From "data:image/png;base64,AAEC" only "AAEC" goes on, which decodes to the bytes 0, 1 and 2.
  const size_t comma = text.find(L',', kPrefix.size());
  if (comma == std::wstring_view::npos) return nullptr;
  const std::wstring_view payload = text.substr(comma + 1);
  std::string ascii;
  ascii.reserve(payload.size());
  for (wchar_t c : payload) {
    // Narrowing to char keeps the value only up to 0x7F. Without this test a character such as
    // 0x141 could be cut down to 0x41, an "A", and pass as valid base64.
    if (c > 0x7F) return nullptr;
    ascii.push_back(static_cast<char>(c));
  }
  std::string bytes;
  // The stream takes its byte count as a ULONG, so a larger payload is refused here rather than
  // cut short by the casts below.
  if (!QzBase64Decode(ascii, &bytes) || bytes.empty() || bytes.size() > std::numeric_limits<ULONG>::max())
    return nullptr;

  ComPtr<IByteStream> stream = CreateByteStream();
  if (!stream) return nullptr;
  // The buffer has room for a square thumbnail at four bytes per pixel, or for the whole payload
  // if that is larger.
  const ULONG capacity = WebMapConstants::c_proThumbnailSize * WebMapConstants::c_proThumbnailSize * 4;
  stream->put_BufferSize(std::max<ULONG>(capacity, static_cast<ULONG>(bytes.size())));
  ULONG written = 0;
  // A short write counts as failure, so a truncated picture is never returned.
  if (FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) || written != bytes.size())
    return nullptr;
  // Writing leaves the position at the end; without the rewind a reader would find no bytes.
  LARGE_INTEGER start{};
  if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return nullptr;
  return ComPtr<IStream>(stream.get());
}

void ReadBookmarks(JSONWebConverter& converter, const JSONArr& bookmarks, ICIMMapDefinition* map,
                   ICIMRepository* repository) {
  if (!map) return;
  ComPtr<IArrayOfCIMBookmark> array = NewBookmarks(bookmarks);
  if (!array) return;
  const LONG count = bookmarks.GetCount();
  for (LONG i = 0; i < count; ++i) {
    const JSONObj element = bookmarks.GetObj(i);
    // Elements that are no object or are empty are skipped, so the empty objects WriteBookmarks
    // leaves for bookmarks without a place do not come back as bookmarks.
    if (!element || element.IsEmpty()) continue;
    ComPtr<ICIMBookmark> bookmark = CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
    if (!bookmark) continue;
    bookmark->put_Name(element.GetString(WebMapConstants::c_name).c_str());

    ComPtr<IEnvelope> location = ReadEnvelope(converter, element.GetChild(WebMapConstants::c_wmsExtent));
    Kesh::JSONDeserializerRendix::ClearnBookmarkExtent(location.get());
    const JSONObj viewpoint = element.GetChild(WebMapConstants::c_viewpoint);
    if (!viewpoint.IsEmpty()) {
      // A viewpoint takes precedence: its target geometry replaces the location read from the
      // extent, which counts only when there is no viewpoint.
      location = ReadEnvelope(converter, viewpoint.GetChild(WebMapConstants::c_targetGeometry));
      if (ComPtr<ICIMCamera> camera = CreateAs<ICIMCamera>(CLSID_CIMViewCamera)) {
        const std::optional<double> rotation = viewpoint.GetDouble(L"rotation");
        const std::optional<double> scale = viewpoint.GetDouble(L"scale");
        // A missing or non-finite value becomes 0.0, the counterpart of WriteEntry leaving zeros
        // out. Tilt and roll are fixed, as only rotation and scale are read from the viewpoint.
        camera->put_Heading(rotation && std::isfinite(*rotation) ? *rotation : 0.0);
        camera->put_Tilt(-90.0);
        camera->put_Roll(0.0);
        camera->put_Scale(scale && std::isfinite(*scale) ? *scale : 0.0);
        bookmark->putref_Camera(camera.get());
      }
      // Cleaned again because `location` is now a different envelope from the one cleaned above.
      Kesh::JSONDeserializerRendix::ClearnBookmarkExtent(location.get());
    }
    PutLocation(converter, bookmark.get(), location.get());
    array->Add(bookmark.get());

    // A bookmark without a thumbnail member never reaches the repository, while one whose URL
    // cannot be decoded does, with a null image.
    if (repository && !element.GetChild(WebMapConstants::c_thumbnail).IsEmpty())
      StoreThumbnail(converter, bookmark.get(), repository, ThumbnailOf(element).get());
  }
  PutBookmarks(map, array.get());
}

void ReadSlides(JSONWebConverter& converter, const JSONArr& slides, ICIMRepository* repository, ICIMMapDefinition* map,
                ISpatialReference* sceneSpatialReference) {
  if (!map) return;
  ComPtr<IArrayOfCIMBookmark> array = NewBookmarks(slides);
  if (!array) return;
  const LONG count = slides.GetCount();
  for (LONG i = 0; i < count; ++i) {
    const JSONObj element = slides.GetObj(i);
    if (!element || element.IsEmpty()) continue;
    ComPtr<IEnvelope> location;
    ComPtr<ICIMCamera> camera;
    const JSONObj viewpoint = element.GetChild(WebMapConstants::c_viewpoint);
    if (!viewpoint.IsEmpty()) {
      location = ReadEnvelope(converter, viewpoint.GetChild(WebMapConstants::c_targetGeometry));
      ComPtr<ISpatialReference> own;
      VARIANT_BOOL same = VARIANT_FALSE;
      // Projects only when both references are known and a successful comparison says they differ.
      // An envelope without a reference of its own is kept as read.
      if (location && sceneSpatialReference && location->get_SpatialReference(own.GetAddressOf()) == S_OK && own &&
          SUCCEEDED(own->IsEqual(sceneSpatialReference, &same)) && !same &&
          FAILED(location->Project(sceneSpatialReference))) {
        // Only the location is given up. The camera is read after this block, so the slide can
        // still be shown from its viewpoint.
        location = nullptr;
        converter.AddConverterMessage(
            (L"The slide " + element.GetChild(WebMapConstants::c_title).GetString(WebMapConstants::c_text).str() +
             L" keeps no target geometry: it cannot be projected into the scene's spatial reference.")
                .c_str(),
            kConverterWarning);
      }
      camera = ReadSceneCamera(converter, viewpoint.GetChild(WebMapConstants::c_camera), sceneSpatialReference);
    }
    const BString name = element.GetChild(WebMapConstants::c_title).GetString(WebMapConstants::c_text);
    ComPtr<IStream> thumbnail = ThumbnailOf(element);
    Kesh::JSONDeserializerRendix::ClearnBookmarkExtent(location.get());

    ComPtr<ICIMBookmark> bookmark = CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
    if (!bookmark) continue;
    PutLocation(converter, bookmark.get(), location.get());
    if (camera) bookmark->putref_Camera(camera.get());
    bookmark->put_Name(name.c_str());
    // Unlike in ReadBookmarks this runs for each slide made, also with a null image, which clears
    // the thumbnail.
    StoreThumbnail(converter, bookmark.get(), repository, thumbnail.get());
    array->Add(bookmark.get());
  }
  PutBookmarks(map, array.get());
}

}  // namespace ovra
