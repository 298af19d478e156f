#include <cmath>
#include <string>

#include <gdal.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Modelra/BookmarkThumbnail.h>
#include <Qzbase/Base64.h>

#include "DecodedImageSize.h"
#include "ExportWritersTestSupport.h"
#include "webmap/BookmarkWriter.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

ComPtr<ICIMBookmark> NewBookmark(const wchar_t* name, const wchar_t* location, ComPtr<ICIMCamera> camera) {
  auto bookmark = ovra::CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
  bookmark->put_Name(name);
  if (location) bookmark->put_Location(location);
  if (camera) bookmark->putref_Camera(camera.get());
  return bookmark;
}

ComPtr<ICIMCamera> NewCamera(double x, double y, double heading, double scale) {
  auto camera = ovra::CreateAs<ICIMCamera>(CLSID_CIMViewCamera);
  camera->put_X(x);
  camera->put_Y(y);
  camera->put_Heading(heading);
  camera->put_Scale(scale);
  return camera;
}

ComPtr<ICIMMapDefinition> MapWithBookmarks(std::initializer_list<ComPtr<ICIMBookmark>> bookmarks) {
  ComPtr<ICIMMapDefinition> map = ovra::CreateCIMMapDefinition();
  auto array = ovra::CreateAs<IArrayOfCIMBookmark>(CLSID_ArrayOfCIMBookmark);
  for (const auto& bookmark : bookmarks) array->Add(bookmark.get());
  MapView(map.get())->putref_Bookmarks(array.get());
  return map;
}

// A small RGB image in a GDAL format, as its file bytes.
std::string EncodedImage(const char* driverName, int width, int height) {
  QzRegisterGdalDrivers();
  GDALDatasetH source = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 3, GDT_Byte, nullptr);
  std::string pixels(static_cast<size_t>(width * height), '\x7f');
  for (int band = 1; band <= 3; ++band)
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(source, band), GF_Write, 0, 0, width, height, pixels.data(), width,
                           height, GDT_Byte, 0, 0),
              CE_None);
  const std::string path = std::string("/vsimem/bookmark-writer.") + driverName;
  GDALClose(GDALCreateCopy(GDALGetDriverByName(driverName), path.c_str(), source, FALSE, nullptr, nullptr, nullptr));
  GDALClose(source);
  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  VSIUnlink(path.c_str());
  return bytes;
}


ComPtr<IStream> StreamOf(const std::string& bytes) {
  ComPtr<IByteStream> stream = ovra::CreateByteStream();
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  return ComPtr<IStream>(stream.get());
}

// The image bytes of a data URL with the given prefix; empty when the URL has another prefix.
std::string Payload(const BString& url, const std::string& prefix) {
  const std::string text = url.ToUtf8();
  if (text.rfind(prefix, 0) != 0) return {};
  std::string bytes;
  EXPECT_TRUE(QzBase64Decode(text.substr(prefix.size()), &bytes));
  return bytes;
}

constexpr const wchar_t* kEurope =
    L"{\"xmin\":-10,\"ymin\":35,\"xmax\":30,\"ymax\":60,\"spatialReference\":{\"wkid\":4326}}";

// Entries stand in bookmark order; one without a place stays an empty object; a camera alone gives a point
// extent; rotation and scale are written only when not 0; the same extent stands under "extent" and the
// viewpoint's "targetGeometry".
TEST(BookmarkWriter, EntriesInOrderWithTheirPlaces) {
  Converter converter;
  ComPtr<ICIMMapDefinition> map = MapWithBookmarks({
      NewBookmark(L"Europe", kEurope, NewCamera(0, 0, 0, 5000)),
      NewBookmark(L"Nowhere", nullptr, nullptr),
      NewBookmark(L"Camera", nullptr, NewCamera(10, 20, 15, 0)),
      NewBookmark(L"Lost", nullptr, NewCamera(NAN, 20, 0, 0)),
  });
  const JSONArr bookmarks = ovra::WriteBookmarks(*converter.object, map.get(), nullptr, nullptr);
  ASSERT_EQ(bookmarks.GetCount(), 4);

  const JSONObj europe = bookmarks.GetObj(0);
  EXPECT_EQ(europe.GetString(L"name"), L"Europe");
  EXPECT_EQ(europe.GetChild(L"extent").GetDouble(L"xmax"), 30.0);
  EXPECT_EQ(JSONText(europe.GetChild(L"extent").Get()),
            JSONText(europe.GetNestedChild(L"viewpoint.targetGeometry").Get()));
  EXPECT_EQ(europe.GetNestedChild(L"viewpoint").GetDouble(L"scale"), 5000.0);
  EXPECT_FALSE(europe.GetNestedChild(L"viewpoint").GetDouble(L"rotation"));
  // No thumbnail stored: the object is there with an empty URL.
  EXPECT_EQ(europe.GetNestedString(L"thumbnail.url"), L"");

  EXPECT_EQ(bookmarks.GetObj(1).GetMemberCount(), 0);
  const JSONObj camera = bookmarks.GetObj(2);
  const JSONObj extent = camera.GetChild(L"extent");
  EXPECT_EQ(extent.GetDouble(L"xmin"), 10.0);
  EXPECT_EQ(extent.GetDouble(L"xmax"), 10.0);
  EXPECT_EQ(extent.GetDouble(L"ymin"), 20.0);
  EXPECT_EQ(extent.GetDouble(L"ymax"), 20.0);
  EXPECT_EQ(camera.GetNestedChild(L"viewpoint").GetDouble(L"rotation"), 15.0);
  EXPECT_FALSE(camera.GetNestedChild(L"viewpoint").GetDouble(L"scale"));
  EXPECT_EQ(bookmarks.GetObj(3).GetMemberCount(), 0);

  EXPECT_EQ(ovra::WriteBookmarks(*converter.object, nullptr, nullptr, nullptr).GetCount(), 0);
  EXPECT_EQ(ovra::WriteBookmarks(*converter.object, ovra::CreateCIMMapDefinition().get(), nullptr, nullptr).GetCount(),
            0);
}

// Extents are written in the web map's spatial reference; one that cannot be projected leaves an empty entry.
TEST(BookmarkWriter, ExtentsProjectedToTheWebMap) {
  Converter converter;
  ComPtr<ISpatialReference> mercator;
  ASSERT_EQ(ovra::CreateSpatialReferenceFactory()->CreateSpatialReference(3857, mercator.GetAddressOf()),
            S_OK);
  ComPtr<ICIMMapDefinition> map = MapWithBookmarks({
      NewBookmark(L"Europe", kEurope, nullptr),
      NewBookmark(L"Pole", L"{\"xmin\":0,\"ymin\":90,\"xmax\":1,\"ymax\":90.5,\"spatialReference\":{\"wkid\":4326}}",
                  nullptr),
  });
  const JSONArr bookmarks = ovra::WriteBookmarks(*converter.object, map.get(), nullptr, mercator.get());
  ASSERT_EQ(bookmarks.GetCount(), 2);
  const JSONObj extent = bookmarks.GetObj(0).GetChild(L"extent");
  EXPECT_NEAR(extent.GetDouble(L"xmax").value_or(0), 3339584.72, 0.01);
  EXPECT_EQ(extent.GetNestedLong(L"spatialReference.wkid"), 3857);
  EXPECT_EQ(bookmarks.GetObj(1).GetMemberCount(), 0);
}

// The stored thumbnail is resized to the size asked and written as a JPEG data URL; bytes that cannot be
// resized keep their own type in the URL; no holder gives no object, no image an empty URL.
TEST(BookmarkWriter, ThumbnailsResizedAsJPEG) {
  TempRepository repository;
  ComPtr<ICIMBookmark> bookmark = NewBookmark(L"Europe", kEurope, nullptr);
  ASSERT_EQ(CIMSetBookmarkThumbnail(bookmark.get(), repository.repository.get(),
                                    StreamOf(EncodedImage("PNG", 5, 4)).get()),
            S_OK);

  const JSONObj resized = ovra::CreateBookmarkThumbnail(bookmark.get(), repository.repository.get(), 128, 128);
  const std::string jpeg = Payload(resized.GetString(L"url"), "data:image/jpeg;base64,");
  ASSERT_FALSE(jpeg.empty());
  EXPECT_EQ(CIMThumbnailImageKind(jpeg), "jpg");
  EXPECT_EQ(webmaptest::DecodedImageSize(jpeg), (std::pair<int, int>{128, 128}));

  // A size the encoder refuses: the stored PNG goes out as it is, named as PNG.
  const JSONObj kept = ovra::CreateBookmarkThumbnail(bookmark.get(), repository.repository.get(), 0, 0);
  const std::string png = Payload(kept.GetString(L"url"), "data:image/png;base64,");
  EXPECT_EQ(webmaptest::DecodedImageSize(png), (std::pair<int, int>{5, 4}));

  EXPECT_FALSE(ovra::CreateBookmarkThumbnail(nullptr, repository.repository.get(), 128, 128));
  EXPECT_EQ(ovra::CreateBookmarkThumbnail(NewBookmark(L"Bare", kEurope, nullptr).get(), repository.repository.get(),
                                          128, 128)
                .GetString(L"url"),
            L"");
  // A resolver that is no repository gives no image either.
  EXPECT_EQ(ovra::CreateBookmarkThumbnail(bookmark.get(), NewFakeResolver().get(), 128, 128).GetString(L"url"), L"");
}

}  // namespace
