/*
 * Turns a map's bookmarks into web map JSON. WriteBookmarks walks the bookmark array and creates
 * each JSON entry in place; WriteEntry then finds a location, brings it into the output spatial
 * reference, converts it to JSON once and uses that object for both the extent and the viewpoint.
 * The place comes from the bookmark's stored location text, or from the camera position when the
 * text gives nothing usable. Thumbnails end up as base64 data URLs. Failures are not reported to
 * the converter: the part that failed is simply left out.
 */
#include "webmap/BookmarkWriter.h"

#include <cmath>
#include <string>

#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Krgapi/KRGExport.h>
#include <Krgapi/KRGResample.h>
#include <Mervel/CIMValues.h>
#include <Mervel/WebMapConstants.h>
#include <Modelra/BookmarkThumbnail.h>
#include <Qzbase/BString.h>
#include <Rendix/Base64Utils.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Errs towards empty: a null pointer or a failed query counts as empty, so callers may pass an
// unchecked result.
bool IsEmptyGeometry(IGeometry* geometry) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  return !geometry || FAILED(geometry->get_IsEmpty(&empty)) || empty;
}

// A non-empty envelope can still hold NaN or infinity, which JSON numbers cannot express, so all
// four coordinates are tested.
bool FiniteEnvelope(IEnvelope* envelope) {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  return SUCCEEDED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax)) && std::isfinite(xmin) &&
         std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax);
}

// The extent in the web map's spatial reference; null when it cannot be projected. An extent without a
// reference of its own is taken to be in the map's.
bool ProjectExtent(IEnvelope* extent, ISpatialReference* spatialReference) {
  // Works on the envelope in place and reports success as a bool. Without a target reference the
  // envelope passes through unchanged.
  if (!spatialReference) return true;
  ComPtr<ISpatialReference> own;
  if (extent->get_SpatialReference(own.GetAddressOf()) != S_OK || !own)
    return SUCCEEDED(extent->putref_SpatialReference(spatialReference));
  // Equal references skip the projection. A failed comparison leaves `same` false and falls
  // through to Project.
  VARIANT_BOOL same = VARIANT_FALSE;
  if (SUCCEEDED(own->IsEqual(spatialReference, &same)) && same) return true;
  return SUCCEEDED(extent->Project(spatialReference));
}

// The MIME type of picture bytes that begin as a PNG or JPEG file does; empty otherwise.
const wchar_t* ImageMimeType(const std::string& bytes) {
  // The type is judged from the bytes themselves, so it stays right whether or not the image was
  // re-encoded as JPEG before.
  const std::string kind = CIMThumbnailImageKind(bytes);
  if (kind == "png") return L"image/png";
  if (kind == "jpg") return L"image/jpeg";
  return L"";
}

void WriteEntry(JSONWebConverter& converter, IJSONObject* entry, ICIMBookmark* bookmark, IUnknown* mapResolver,
                ISpatialReference* spatialReference) {
  BString name;
  bookmark->get_Name(name.Out());
  ComPtr<ICIMCamera> camera;
  // Any result but S_OK drops the camera, so the rest of the function only has to test the
  // pointer.
  if (bookmark->get_Camera(camera.GetAddressOf()) != S_OK) camera = nullptr;
  ComPtr<IEnvelope> location = BookmarkLocation(converter, bookmark);
  if (IsEmptyGeometry(location.get())) {
    if (!camera) return;
    // NAN as the start value makes a getter that fails without writing its result fall out at the
    // finite test below, instead of placing the bookmark at 0, 0.
    double x = NAN, y = NAN;
    camera->get_X(&x);
    camera->get_Y(&y);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // An empty envelope that was read is reused; a new one is made only when there is none. The
    // result has no size: a camera at (10, 20) gives xmin = xmax = 10 and ymin = ymax = 20.
    if (!location) location = CreateAs<IEnvelope>(formix::CLSID_Envelope);
    if (!location || FAILED(location->PutCoords(x, y, x, y))) return;
  }
  // The order matters: the coordinates must be finite before they are projected, and the
  // projection itself may leave an empty envelope, hence the second emptiness test.
  if (!FiniteEnvelope(location.get()) || !ProjectExtent(location.get(), spatialReference) ||
      IsEmptyGeometry(location.get()))
    return;
  ComPtr<IJSONObject> extent;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  // The last exit before anything is written to `entry`. All rejections have to stay above the
  // first member, or a skipped bookmark would leave a half-filled object instead of an empty one.
  if (!geometries || FAILED(geometries->QueryJSONGeometry(location.get(), -1, extent.GetAddressOf())) || !extent)
    return;

  const JSONObj thumbnail = CreateBookmarkThumbnail(bookmark, mapResolver, WebMapConstants::c_webThumbnailSize,
                                                    WebMapConstants::c_webThumbnailSize,
                                                    converter.CurrentMapDocument().get());
  ComPtr<IJSONObject> thumbnailMember;
  if (SUCCEEDED(entry->CreateMemberObject(BString(WebMapConstants::c_thumbnail), thumbnailMember.GetAddressOf())) &&
      thumbnailMember)
    thumbnailMember->AddString(BString(WebMapConstants::c_url), thumbnail.GetString(WebMapConstants::c_url));
  // The same JSON object serves as the extent here and as the viewpoint's target geometry below,
  // so the two cannot differ.
  entry->AddObject(BString(WebMapConstants::c_wmsExtent), extent.get());
  entry->AddString(BString(WebMapConstants::c_name), name.IsEmpty() ? BString(L"") : name);
  ComPtr<IJSONObject> viewpoint;
  if (FAILED(entry->CreateMemberObject(BString(WebMapConstants::c_viewpoint), viewpoint.GetAddressOf())) || !viewpoint)
    return;
  viewpoint->AddObject(BString(WebMapConstants::c_targetGeometry), extent.get());
  // Without a camera the viewpoint holds the target geometry alone.
  if (!camera) return;
  double rotation = 0.0, scale = 0.0;
  camera->get_Heading(&rotation);
  camera->get_Scale(&scale);
  // Zero and non-finite values are left out. ReadBookmarks takes a missing rotation or scale as
  // 0.0, so a zero survives the round trip without being written.
  if (rotation != 0.0 && std::isfinite(rotation)) viewpoint->AddDouble(BString(L"rotation"), rotation);
  if (scale != 0.0 && std::isfinite(scale)) viewpoint->AddDouble(BString(L"scale"), scale);
}

}  // namespace

// The location is stored as text, so reading it needs the converter's geometry converter; without
// one each bookmark falls back to its camera.
ComPtr<IEnvelope> BookmarkLocation(JSONWebConverter& converter, ICIMBookmark* bookmark) {
  BString text;
  ComPtr<IGeometry> geometry;
  IJSONConverterGeometry* geometries = converter.GeometryConverter();
  if (!geometries || bookmark->get_Location(text.Out()) != S_OK || text.IsEmpty() ||
      FAILED(geometries->ReadGeometryText(text, geometry.GetAddressOf())) || !geometry)
    return nullptr;
  return Kesh::As<IEnvelope>(geometry.get());
}

JSONArr WriteBookmarks(JSONWebConverter& converter, ICIMMapDefinition* map, IUnknown* mapResolver,
                       ISpatialReference* spatialReference) {
  ComPtr<IJSONArray> array = CreateJSONArray();
  if (!array || !map) return JSONArr(array.get());
  ComPtr<ICIMMap> view = Kesh::As<ICIMMap>(map);
  ComPtr<IArrayOfCIMBookmark> bookmarks;
  LONG count = 0;
  if (!view || view->get_Bookmarks(bookmarks.GetAddressOf()) != S_OK || !bookmarks ||
      FAILED(bookmarks->get_Count(&count)))
    return JSONArr(array.get());
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBookmark> bookmark;
    // A bookmark that cannot be read is passed over before its entry is made, so unlike one
    // rejected in WriteEntry it leaves no empty object.
    if (FAILED(bookmarks->get_Item(i, bookmark.GetAddressOf())) || !bookmark) continue;
    // The entry comes first: a bookmark skipped below leaves an empty object.
    ComPtr<IJSONObject> entry;
    if (FAILED(array->CreateObject(entry.GetAddressOf())) || !entry) continue;
    WriteEntry(converter, entry.get(), bookmark.get(), mapResolver, spatialReference);
  }
  return JSONArr(array.get());
}

JSONObj CreateBookmarkThumbnail(IUnknown* holder, IUnknown* mapResolver, LONG width, LONG height,
                                ICIMMapDocument* document) {
  ComPtr<ICIMBookmark> bookmark = Kesh::As<ICIMBookmark>(holder);
  if (!holder) return {};
  ComPtr<IJSONObject> result = CreateJSONObject();
  if (!result) return {};
  ComPtr<IStream> image;
  // Both lookups require a bookmark. A holder of another kind therefore ends with a "url" member
  // that has no image in it, not with an empty object.
  if (bookmark && mapResolver && CIMGetBookmarkThumbnail(bookmark.get(), mapResolver, image.GetAddressOf()) != S_OK)
    image = nullptr;
  if (bookmark && !image && document && CIMGetBookmarkThumbnail(bookmark.get(), document, image.GetAddressOf()) != S_OK)
    image = nullptr;
  std::wstring url;
  if (image) {
    // Resizing is best effort: `image` is replaced only when the exporter, the target stream, the
    // quality setting and the resampling all succeed. Otherwise the source bytes go on to the
    // encoding step.
    ComPtr<IKRGExport> jpeg = KRG::CreateExport(KRG::ImageFormat::JPEG);
    ComPtr<IStream> resized = CreateAsStream(CLSID_MemoryBlobStream);
    if (jpeg && resized && SUCCEEDED(jpeg->put_Quality(90)) &&
        SUCCEEDED(KRG::ResampleAndExportImage(image.get(), width, height, jpeg.get(), resized.get())))
      image = resized;
    std::string bytes;
    std::wstring base64;
    // The read is given an upper size bound; when it fails or yields no bytes, no data URL is
    // built.
    if (SUCCEEDED(CIMReadStreamBytes(image.get(), kCIMMaxBookmarkThumbnailBytes, &bytes)) && !bytes.empty()) {
      // The URL names the type its bytes have: the source image stays when it could not be resized.
      const std::wstring mimeType = ImageMimeType(bytes);
      // Bytes that are neither PNG nor JPEG get no URL. PNG bytes give "data:image/png;base64,"
      // followed by the encoded text.
      if (!mimeType.empty() &&
          SUCCEEDED(Base64Utils::EncodeStreamAsBase64(reinterpret_cast<const BYTE*>(bytes.data()),
                                                      static_cast<ULONG>(bytes.size()), base64)) &&
          !base64.empty())
        url = L"data:" + mimeType + L";base64," + base64;
    }
  }
  result->AddString(BString(WebMapConstants::c_url), BString(url));
  return JSONObj(result.get());
}

}  // namespace ovra
