/*
 * Checks how web map bookmarks and web scene slides become CIM bookmarks, and how their thumbnails
 * are decoded and stored. Small images are encoded by GDAL in memory, wrapped as base64 data URLs
 * and placed in JSON that ReadBookmarks or ReadSlides reads into a map. The helpers then read
 * names, locations, cameras and thumbnails back from that map, and stored image bytes from the
 * repository. Losses during the import are checked through the converter's messages.
 * DecodeThumbnailDataURL and CIMSetBookmarkThumbnail are also tested directly.
 */
#include <cmath>
#include <optional>
#include <string>

#include <gdal.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <Modelra/BookmarkThumbnail.h>
#include <Qzbase/Base64.h>

#include "SceneViewTestSupport.h"
#include "webmap/BookmarksAndSlides.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

// A small RGB image in the given format ("PNG" or "JPEG"), as its file bytes.
std::string EncodedImage(const char* driverName, int seed) {
  // Has to come before the lookups, which find a driver by name among the registered ones.
  QzRegisterGdalDrivers();
  GDALDriverH mem = GDALGetDriverByName("MEM");
  GDALDriverH driver = GDALGetDriverByName(driverName);
  EXPECT_TRUE(mem && driver);
  GDALDatasetH source = GDALCreate(mem, "", 5, 4, 3, GDT_Byte, nullptr);
  for (int band = 1; band <= 3; ++band) {
    unsigned char pixels[20];
    // The seed makes images differ. Seed 1 gives band 1 the values 41, 48 and so on up to 174;
    // sums above 255 wrap in the cast, as 259 becomes 3 for the last pixel of band 3 with seed 6.
    for (int i = 0; i < 20; ++i) pixels[i] = static_cast<unsigned char>(seed + band * 40 + i * 7);
    EXPECT_EQ(GDALRasterIO(GDALGetRasterBand(source, band), GF_Write, 0, 0, 5, 4, pixels, 5, 4, GDT_Byte, 0, 0), CE_None);
  }
  // Seed and driver are part of the name, so different images do not share a file in GDAL's memory
  // file system.
  const std::string path = std::string("/vsimem/thumbnail-") + std::to_string(seed) + "." + driverName;
  // The FALSE asks for a copy that need not be strictly equal, which a lossy format such as JPEG
  // calls for.
  GDALDatasetH copy = GDALCreateCopy(driver, path.c_str(), source, FALSE, nullptr, nullptr, nullptr);
  EXPECT_TRUE(copy);
  // Closing the copy writes out what is still pending, so it must come before the file's bytes are
  // fetched.
  GDALClose(copy);
  GDALClose(source);
  vsi_l_offset length = 0;
  // With FALSE the memory file keeps its buffer. The bytes must therefore be copied into the
  // string before VSIUnlink frees them.
  GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
  std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  VSIUnlink(path.c_str());
  return bytes;
}

// The pixels of image file bytes as GDAL decodes them, bands in turn; empty when GDAL cannot.
std::string DecodedPixels(const std::string& bytes) {
  QzRegisterGdalDrivers();
  const std::string path = "/vsimem/decoded-thumbnail";
  // The memory file borrows the caller's bytes, as FALSE leaves their ownership alone; they have
  // to live until the unlink below. Closing the handle does not remove the file. The const_cast is
  // there for the signature, and the data set is opened for reading.
  VSIFCloseL(VSIFileFromMemBuffer(path.c_str(), reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                  bytes.size(), FALSE));
  std::string pixels;
  if (GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly)) {
    const int width = GDALGetRasterXSize(dataset), height = GDALGetRasterYSize(dataset);
    // GDAL counts bands from 1, so the loop includes the band count itself.
    for (int band = 1; band <= GDALGetRasterCount(dataset); ++band) {
      std::string plane(static_cast<size_t>(width * height), '\0');
      if (GDALRasterIO(GDALGetRasterBand(dataset, band), GF_Read, 0, 0, width, height, plane.data(), width, height,
                       GDT_Byte, 0, 0) == CE_None)
        pixels += plane;
    }
    // The data set has to be closed before its file is unlinked.
    GDALClose(dataset);
  }
  VSIUnlink(path.c_str());
  return pixels;
}

// Takes any bytes, not just images, which lets the tests build URLs whose payload decodes well but
// is no picture.
std::wstring DataURL(const char* prefix, const std::string& bytes) {
  return ole::FromUtf8(std::string(prefix) + QzBase64Encode(bytes));
}

// The limit of 1 << 26 bytes is 64 MiB, well above the largest stream read here, a small PNG with
// 5 MiB behind it.
std::string StreamBytes(IStream* stream) {
  std::string bytes;
  EXPECT_EQ(CIMReadStreamBytes(stream, 1u << 26, &bytes), S_OK);
  return bytes;
}

// Data URLs of images: white space and letter case of the prefix do not matter, nor the media kind after
// "image/", nor the size of the image; other kinds, no comma and no base64 give no image.
TEST(ThumbnailDataURL, DecodedOrRefused) {
  const std::string png = EncodedImage("PNG", 1);
  const std::wstring payload = ole::FromUtf8(QzBase64Encode(png));
  // A PNG followed by 5,242,880 filler bytes, more than the 4 MiB a stored thumbnail may have.
  // Decoding has to return it whole, since the size is checked when storing and not here.
  const std::string large = png + std::string(5u << 20, '\x7f');
  // The decoded pointers refer to the local strings above and are compared by content. The second
  // URL carries no base64 mark and still decodes, because what follows the comma is read as base64
  // anyway; the fourth has the mark but no comma and is refused.
  struct Case {
    std::wstring url;
    const std::string* decoded;  // null: no image
  } cases[] = {
      {L"  DATA:IMAGE/png;base64," + payload + L" \n", &png},
      {L"data:image/x-anything," + payload, &png},
      {L"data:text/plain;base64," + payload, nullptr},
      {L"data:image/png;base64" + payload, nullptr},
      {L"data:image/png;base64,not base64!", nullptr},
      {L"data:image/", nullptr},
      {L"", nullptr},
      {DataURL("data:image/png;base64,", large), &large},
  };
  for (const Case& c : cases) {
    ComPtr<IStream> stream = ovra::DecodeThumbnailDataURL(c.url.c_str());
    // The message shows the first 40 characters of the URL, which keeps the large case from
    // flooding the log.
    EXPECT_EQ(static_cast<bool>(stream), c.decoded != nullptr) << ole::ToUtf8(c.url.substr(0, 40).c_str());
    // The expectation above does not stop the test, so a missing stream must not be read here.
    if (stream && c.decoded) {
      EXPECT_EQ(StreamBytes(stream.get()), *c.decoded);
    }
  }
  EXPECT_FALSE(ovra::DecodeThumbnailDataURL(nullptr));
}

// One reader for any text property, with the getter passed as a member pointer. The result code is
// dropped, so a getter that sets nothing gives an empty text.
BString Text(HRESULT (ICIMBookmark::*get)(BSTR*), ICIMBookmark* bookmark) {
  BString text;
  (bookmark->*get)(text.Out());
  return text;
}

// A map without a bookmark array gives an empty list, so tests can check the size before they
// index.
std::vector<ComPtr<ICIMBookmark>> Bookmarks(ICIMMapDefinition* map) {
  std::vector<ComPtr<ICIMBookmark>> items;
  ComPtr<IArrayOfCIMBookmark> array;
  if (MapView(map)->get_Bookmarks(array.GetAddressOf()) != S_OK || !array) return items;
  LONG count = 0;
  array->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBookmark> bookmark;
    array->get_Item(i, bookmark.GetAddressOf());
    items.push_back(bookmark);
  }
  return items;
}

// The envelope JSON of a bookmark's location, as numbers.
std::vector<double> Location(ICIMBookmark* bookmark) {
  BString text;
  // No location gives an empty vector, which differs from a location that lacks an edge.
  if (bookmark->get_Location(text.Out()) != S_OK || text.IsEmpty()) return {};
  auto json = ParseObject(text.c_str());
  JSONObj object(json.get());
  std::vector<double> values;
  // A missing edge becomes NaN. NaN equals nothing, itself included, so such a location fails any
  // comparison.
  for (const wchar_t* key : {L"xmin", L"ymin", L"xmax", L"ymax"}) values.push_back(object.GetDouble(key).value_or(NAN));
  return values;
}

// Keeps "no camera" apart from a camera whose value is 0: the first gives nullopt, the second 0.0.
std::optional<double> CameraValue(ICIMBookmark* bookmark, HRESULT (ICIMCamera::*get)(double*)) {
  ComPtr<ICIMCamera> camera;
  double value = 0;
  if (bookmark->get_Camera(camera.GetAddressOf()) != S_OK || !camera || (camera.get()->*get)(&value) != S_OK)
    return std::nullopt;
  return value;
}

// An extent, replaced by a viewpoint's target geometry; a viewpoint's camera looks down with the
// rotation as heading and the scale; bookmarks without repository get no thumbnail; elements that are no
// objects are skipped.
TEST(WebMapBookmarks, LocationsCamerasAndThumbnails) {
  Converter converter;
  auto map = NewCurrentMap(converter);
  // A valid image, so that the missing thumbnail checked below comes from the missing repository
  // and not from bad data.
  const std::wstring url = DataURL("data:image/png;base64,", EncodedImage("PNG", 2));
  auto json = ParseObject((LR"({"bookmarks":[
      {"name":"Extent","extent":{"xmin":3,"ymin":4,"xmax":1,"ymax":2}},
      {"name":"Both","extent":{"xmin":0,"ymin":0,"xmax":1,"ymax":1},
       "viewpoint":{"targetGeometry":{"xmin":10,"ymin":20,"xmax":30,"ymax":40},"rotation":15,"scale":5000}},
      {"name":"Bare","viewpoint":{"targetGeometry":{"xmin":1,"ymin":1,"xmax":2,"ymax":2}},
       "thumbnail":{"url":")" + url + LR"("}},
      1, {}, "text"]})").c_str());
  ovra::ReadBookmarks(*converter.object, JSONObj(json.get()).GetArray(L"bookmarks"), map.get(), nullptr);
  auto items = Bookmarks(map.get());
  // Six elements yield three bookmarks: the number, the text and also the empty object make none.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(Text(&ICIMBookmark::get_Name, items[0].get()).str(), L"Extent");
  // The corners were given the wrong way round, with xmin 3 and xmax 1, and come back in order.
  EXPECT_EQ(Location(items[0].get()), (std::vector<double>{1, 2, 3, 4}));
  // An extent alone creates no camera.
  EXPECT_EQ(CameraValue(items[0].get(), &ICIMCamera::get_Tilt), std::nullopt);
  EXPECT_EQ(Location(items[1].get()), (std::vector<double>{10, 20, 30, 40}));
  EXPECT_EQ(CameraValue(items[1].get(), &ICIMCamera::get_Heading), 15.0);
  EXPECT_EQ(CameraValue(items[1].get(), &ICIMCamera::get_Scale), 5000.0);
  // A viewpoint with neither rotation nor scale still makes a camera, with 0 for both and a tilt
  // of -90, straight down.
  EXPECT_EQ(CameraValue(items[2].get(), &ICIMCamera::get_Heading), 0.0);
  EXPECT_EQ(CameraValue(items[2].get(), &ICIMCamera::get_Tilt), -90.0);
  EXPECT_EQ(CameraValue(items[2].get(), &ICIMCamera::get_Roll), 0.0);
  EXPECT_EQ(CameraValue(items[2].get(), &ICIMCamera::get_Scale), 0.0);
  EXPECT_TRUE(Text(&ICIMBookmark::get_Thumbnail, items[2].get()).IsEmpty());

  // An empty array leaves the bookmarks as they were.
  ovra::ReadBookmarks(*converter.object, JSONArr(ParseArray(L"[]").get()), map.get(), nullptr);
  EXPECT_EQ(Bookmarks(map.get()).size(), 3u);
}

// Slides: titles, projected target geometries, scene cameras, thumbnails kept in the repository and
// decoding to the very pixels of their data URLs (PNG and JPEG); a payload that is no image is not stored.
TEST(WebSceneSlides, ThumbnailsInTheRepository) {
  Converter converter;
  auto map = NewCurrentMap(converter);
  TempRepository repository;
  // The two seeds differ as well as the formats, so a mix-up of the thumbnails would show in the
  // bytes.
  const std::string png = EncodedImage("PNG", 3), jpeg = EncodedImage("JPEG", 4);
  ComPtr<ISpatialReference> mercator;
  ovra::CreateSpatialReferenceFactory()->CreateSpatialReference(3857, mercator.GetAddressOf());
  auto json = ParseObject((LR"({"slides":[
      {"title":{"text":"First"},"thumbnail":{"url":")" + DataURL("data:image/png;base64,", png) + LR"("},
       "viewpoint":{"targetGeometry":{"xmin":0,"ymin":0,"xmax":10,"ymax":10,"spatialReference":{"wkid":4326}},
                    "camera":{"position":{"x":1,"y":2,"z":3},"heading":270,"tilt":60}}},
      {"title":{"text":"Second"},"thumbnail":{"url":")" + DataURL("data:image/jpeg;base64,", jpeg) + LR"("}},
      {"title":{"text":"Text"},"thumbnail":{"url":")" + DataURL("data:image/png;base64,", "not an image") + LR"("}},
      {"title":{"text":"Same"},"thumbnail":{"url":")" + DataURL("data:image/png;base64,", png) + LR"("}}]})")
                              .c_str());
  ovra::ReadSlides(*converter.object, JSONObj(json.get()).GetArray(L"slides"), repository.repository.get(), map.get(),
                   mercator.get());
  auto items = Bookmarks(map.get());
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(Text(&ICIMBookmark::get_Name, items[0].get()).str(), L"First");
  const std::vector<double> location = Location(items[0].get());
  ASSERT_EQ(location.size(), 4u);
  // Index 2 is xmax: 10 degrees of longitude in Web Mercator are 6378137 * 10 * pi / 180, about
  // 1113194.908 metres. This shows that the geometry was projected before it was stored.
  EXPECT_NEAR(location[2], 1113194.9079, 1e-3);
  // Scene cameras count their angles in another way: the slide's heading of 270 is stored as 90.
  EXPECT_EQ(CameraValue(items[0].get(), &ICIMCamera::get_Heading), 90.0);
  // The tilt is shifted by 90 degrees, from 60 to -30; a slide tilt of 0, looking down, becomes
  // -90 in a later test.
  EXPECT_EQ(CameraValue(items[0].get(), &ICIMCamera::get_Tilt), -30.0);
  // The second slide has no viewpoint, so it gets neither location nor camera, yet it is kept with
  // its title and thumbnail.
  EXPECT_TRUE(Location(items[1].get()).empty());
  EXPECT_EQ(CameraValue(items[1].get(), &ICIMCamera::get_Heading), std::nullopt);

  // In the order of the first two slides, whose index the loop shares.
  const std::string* expected[] = {&png, &jpeg};
  for (int i = 0; i < 2; ++i) {
    const BString uri = Text(&ICIMBookmark::get_Thumbnail, items[i].get());
    // An assertion, because the lookup in the repository needs a real URI and the steps after it
    // need the reference found.
    ASSERT_FALSE(uri.IsEmpty());
    ComPtr<ICIMBinaryReference> reference;
    ASSERT_EQ(repository.repository->GetBinaryReference(uri.c_str(), reference.GetAddressOf()), S_OK);
    SAFEARRAY* data = nullptr;
    ASSERT_EQ(reference->get_Data(&data), S_OK);
    // Reads the one-dimensional byte array directly, with the element count of its first dimension
    // as the length. The copy is made before the array is destroyed.
    std::string stored(static_cast<const char*>(data->pvData), data->rgsabound[0].cElements);
    SafeArrayDestroy(data);
    EXPECT_EQ(stored, *expected[i]);
    // Needed before the next comparison, where two images that both fail to decode would compare
    // as equal.
    EXPECT_FALSE(DecodedPixels(stored).empty());
    EXPECT_EQ(DecodedPixels(stored), DecodedPixels(*expected[i]));
  }
  // The payload "not an image" is sound base64, so the URL decodes, and the refusal comes from the
  // check of the image type. The slide itself stays.
  EXPECT_TRUE(Text(&ICIMBookmark::get_Thumbnail, items[2].get()).IsEmpty());
  // The same image is stored once.
  EXPECT_EQ(Text(&ICIMBookmark::get_Thumbnail, items[3].get()).str(), Text(&ICIMBookmark::get_Thumbnail, items[0].get()).str());
  ComPtr<ICIMMapDocument> document;
  repository.document->get_Document(document.GetAddressOf());
  ComPtr<IArrayOfCIMBinaryReference> references;
  ASSERT_EQ(document->get_BinaryReferences(references.GetAddressOf()), S_OK);
  LONG count = 0;
  references->get_Count(&count);
  // Four slides leave two entries: one PNG shared by the first and the last, one JPEG, and nothing
  // for the text payload.
  EXPECT_EQ(count, 2);
}

// Thousands of slides and bookmarks are all read.
TEST(WebSceneSlides, ManySlidesAndBookmarksAreAllRead) {
  Converter converter;
  auto map = NewCurrentMap(converter);
  std::wstring slides = L"[", bookmarks = L"[";
  for (int i = 0; i < 3000; ++i) {
    // The comma goes before every element but the first, which keeps the array valid JSON.
    slides += (i ? L"," : L"") + std::wstring(LR"({"title":{"text":"s"}})");
    bookmarks += (i ? L"," : L"") + std::wstring(LR"({"name":"b"})");
  }
  slides += L"]";
  bookmarks += L"]";
  // Runs with neither repository nor spatial reference; both may be null when slides carry no
  // thumbnail and no geometry.
  ovra::ReadSlides(*converter.object, JSONArr(ParseArray(slides.c_str()).get()), nullptr, map.get(), nullptr);
  EXPECT_EQ(Bookmarks(map.get()).size(), 3000u);
  // A second map keeps the bookmarks apart from the slides, so each count stands for one reader.
  auto other = NewCurrentMap(converter);
  ovra::ReadBookmarks(*converter.object, JSONArr(ParseArray(bookmarks.c_str()).get()), other.get(), nullptr);
  EXPECT_EQ(Bookmarks(other.get()).size(), 3000u);
}

// Returns the converter's messages in the order they were added, so tests can compare them by
// index.
std::vector<std::string> Messages(Converter& converter) {
  LONG count = 0;
  converter.converter->get_MessageCount(&count);
  std::vector<std::string> messages;
  for (LONG i = 0; i < count; ++i) {
    BString text;
    converter.converter->get_Message(i, text.Out());
    messages.push_back(text.ToUtf8());
  }
  return messages;
}

// What the import loses of a slide is named: a target geometry that cannot be projected into the scene's
// spatial reference (the slide keeps its camera) and a thumbnail the repository does not take.
TEST(WebSceneSlides, LostTargetGeometriesAndThumbnailsAreNamed) {
  Converter converter;
  auto map = NewCurrentMap(converter);
  TempRepository repository;
  ComPtr<ISpatialReference> mercator;
  ovra::CreateSpatialReferenceFactory()->CreateSpatialReference(3857, mercator.GetAddressOf());
  // Starts as a true PNG and is longer than the cap by the size of that PNG, so it is refused for
  // its size and not for its type.
  const std::string tooLarge = EncodedImage("PNG", 6) + std::string(kCIMMaxBookmarkThumbnailBytes, '\0');
  // A latitude of 95 lies beyond the pole, which makes the first geometry impossible to project.
  // The third slide links to its thumbnail by address instead of carrying it as data.
  auto json = ParseObject((LR"({"slides":[
      {"title":{"text":"Pole"},"viewpoint":{"targetGeometry":{"xmin":0,"ymin":80,"xmax":10,"ymax":95,
        "spatialReference":{"wkid":4326}},"camera":{"position":{"x":1,"y":2,"z":3},"heading":0,"tilt":0}}},
      {"title":{"text":"Large"},"thumbnail":{"url":")" + DataURL("data:image/png;base64,", tooLarge) + LR"("}},
      {"title":{"text":"Plain"},"thumbnail":{"url":"https://h.test/thumbnail.png"}}]})")
                              .c_str());
  ovra::ReadSlides(*converter.object, JSONObj(json.get()).GetArray(L"slides"), repository.repository.get(), map.get(),
                   mercator.get());
  auto items = Bookmarks(map.get());
  ASSERT_EQ(items.size(), 3u);
  // The lost geometry takes neither the slide nor its camera with it.
  EXPECT_TRUE(Location(items[0].get()).empty());
  EXPECT_EQ(CameraValue(items[0].get(), &ICIMCamera::get_Tilt), -90.0);
  EXPECT_TRUE(Text(&ICIMBookmark::get_Thumbnail, items[1].get()).IsEmpty());
  const std::vector<std::string> messages = Messages(converter);
  // Exactly two messages: the linked thumbnail of the third slide is passed over without one. The
  // assertion guards the indexing below.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "The slide Pole keeps no target geometry: it cannot be projected into the scene's spatial "
                         "reference.");
  EXPECT_EQ(messages[1], "The thumbnail of Large is not kept: it is no PNG or JPEG image of at most 4 MiB.");
}

// The thumbnail setter stores PNG and JPEG bytes only, up to its cap, and clears the thumbnail otherwise.
TEST(BookmarkThumbnail, OnlyImagesWithinTheCap) {
  // One bookmark serves all steps in turn, so each step starts from the thumbnail the step before
  // it left.
  TempRepository repository;
  ComPtr<ICIMBookmark> bookmark = ovra::CreateAs<ICIMBookmark>(CLSID_CIMBookmark);
  // Leaves the stream where the write ended; it is not rewound before the setter gets it.
  auto streamOf = [](const std::string& bytes) {
    ComPtr<IByteStream> stream = ovra::CreateByteStream();
    ULONG written = 0;
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    return ComPtr<IStream>(stream.get());
  };
  const std::string png = EncodedImage("PNG", 5);
  EXPECT_EQ(CIMSetBookmarkThumbnail(bookmark.get(), repository.repository.get(), streamOf(png).get()), S_OK);
  EXPECT_FALSE(Text(&ICIMBookmark::get_Thumbnail, bookmark.get()).IsEmpty());
  std::string huge = png;
  // One byte over the cap and still a PNG at its start, so the size alone decides.
  huge.resize(kCIMMaxBookmarkThumbnailBytes + 1);
  // In turn a foreign image type, no bytes at all, and too many bytes.
  for (const std::string& bytes : {std::string("GIF89a....."), std::string(), huge}) {
    // A refusal is reported and also clears the thumbnail: the first pass finds the valid PNG
    // stored above and has to leave none.
    EXPECT_EQ(CIMSetBookmarkThumbnail(bookmark.get(), repository.repository.get(), streamOf(bytes).get()),
              E_INVALIDARG);
    EXPECT_TRUE(Text(&ICIMBookmark::get_Thumbnail, bookmark.get()).IsEmpty());
  }
  // No repository is not an error: the call succeeds although the image has nowhere to go, and the
  // bookmark ends without a thumbnail.
  EXPECT_EQ(CIMSetBookmarkThumbnail(bookmark.get(), nullptr, streamOf(png).get()), S_OK);
  EXPECT_TRUE(Text(&ICIMBookmark::get_Thumbnail, bookmark.get()).IsEmpty());
}

}  // namespace
