// The picture-marker case of the module's built-in suite: a CIM picture marker keeps its
// size through five passes through web symbol JSON, and is drawn to PNG before and after.
// The images go below OVRA_TEST_OUTPUT_DIR, else below the working folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include <ole/comptr.h>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGExport.h>
#include <Krgapi/KRGFontManager.h>
#include <Mervel/JSONDeserializerRendix.h>
#include <Mervel/KRGSymbols.h>
#include <Mervel/PreviewHelper.h>
#include <Mervel/SymbolReaders.h>
#include <Mervel/SymbolWalks.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"

// googletest defines it on Windows only.
#ifndef ASSERT_HRESULT_SUCCEEDED
#define ASSERT_HRESULT_SUCCEEDED(expr) \
  ASSERT_TRUE(SUCCEEDED(expr)) << "HRESULT 0x" << std::hex << static_cast<unsigned long>(expr) << " of " #expr
#endif

namespace ovra {
namespace {

using Kesh::JSONDeserializerRendix;
constexpr LONG ovraGeometryPoint = 1;

// A 27 x 27 RGBA disc.
#define PICTURE_MARKER_PNG "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAA3ElEQVR42tWWvQ3DIBBGmSQdUiRWoc8KrOCKLVwxg8dAWcFSWnZwRy7SV5ywLMBGl6R4QkL4Hr7jTz1vdyWF+kWZJizhiInwaB369QiZQcBARCIRG5HRJvQHjDNnZZ8Zz8SK4DVWjLe9sgexNEpKFnzfJLMXRFxoazKDVOQBzGUNS5nrqFFLDd2RTGNVHQbIL7WjIgx8W5S1ij2iBmHktStTmHpFFWHiqeSyiW3YUbINcXcyfyaFDan0X/8z0ZqJrkbRfSZ6goifjaKnvvh9Jn5Ti79BxF9X//tIfQNuu7PfRZXIbQAAAABJRU5ErkJggg=="

// Each test parameter is the JSON text of one symbol reference. The output folder and font manager
// are static, so the tests of the suite share them.
class MapServerSymbolConversionTest : public ::testing::TestWithParam<std::wstring> {
 public:
  static void SetUpTestSuite() {
    const char* root = std::getenv("OVRA_TEST_OUTPUT_DIR");
    // An environment variable that is set but empty counts as unset, so the images then go below
    // the working folder.
    std::filesystem::path folder = root && *root ? std::filesystem::path(root) : std::filesystem::current_path();
    OutputFolder() = folder / "TestResults" / "gtest" / "osmirex" / "mapserverconvertsymbolstests";
    // Drops a manager left from an earlier setup before a new one is created, so that the two
    // don't exist side by side.
    FontManager() = nullptr;
    FontManager() = CreateAs<IKRGFontManager>(KRG::CLSID_KRGFontManager);
  }
  static void TearDownTestSuite() {
    // The setup doesn't check that the manager was created, so it may be null here.
    if (FontManager()) FontManager()->UnregisterAllFonts();
  }

 protected:
  // A function-local static is built on first use and needs no definition outside the class.
  static std::filesystem::path& OutputFolder() {
    static std::filesystem::path folder;
    return folder;
  }
  // The graphics support object a service instance keeps for its temporary fonts.
  static ComPtr<IKRGFontManager>& FontManager() {
    static ComPtr<IKRGFontManager> manager;
    return manager;
  }
};

// An ASSERT in a helper leaves only the helper, and the test goes on after it. A failure here is
// recorded, and as the test removes old images first, the later check of this file normally fails
// too. The helper must return void for ASSERT to compile.
void WriteSymbolImage(ICIMSymbol* pSymbol, const std::filesystem::path& path) {
  ComPtr<IKRGImageEncoderProperties> properties;
  ASSERT_HRESULT_SUCCEEDED(QzCreateInstance(KRG::CLSID_ExportPNG, nullptr, CLSCTX_ALL,
                                            ole::iid_of<IKRGImageEncoderProperties>(), properties.OutVoid()));
  Kesh::PreviewHelper preview(0, 0, properties, nullptr);
  ComPtr<IMemoryBlobStream> stream;
  ASSERT_HRESULT_SUCCEEDED(QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL,
                                            ole::iid_of<IMemoryBlobStream>(), stream.OutVoid()));
  ComPtr<IKRGSymbol> ipKRGSymbol;
  ASSERT_HRESULT_SUCCEEDED((Kesh::ConvertToKRGSymbol(pSymbol, &ipKRGSymbol)));
  ComPtr<IKRGBasicMarkerSymbol> marker = ipKRGSymbol.As<IKRGBasicMarkerSymbol>();
  // The image is encoded into the memory stream first and reaches the disk only with the next
  // call.
  ASSERT_HRESULT_SUCCEEDED(preview.GenerateFullSizeImage(stream, ovraKRGRasterRGB, marker, true));
  ASSERT_HRESULT_SUCCEEDED(stream->SaveToFile(BString(path.wstring())));
}

// The image holds the marker: 27 pixels a side (20 points at 96 dpi) and the disc's
// centre differs from its corner.
void ExpectImageShowsMarker(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::unique_ptr<KRG::Image> image;
  ASSERT_HRESULT_SUCCEEDED(KRG::Image::Decode(bytes, &image));
  // 20 points at 96 dpi are 20 * 96 / 72 = 26.67 pixels, rounded to 27. EXPECT rather than ASSERT
  // lets a wrong width, a wrong height and a blank picture all be reported in one run.
  EXPECT_EQ(27, image->Width());
  EXPECT_EQ(27, image->Height());
  // Cairo requires a flush before the pixel memory is read directly, as drawing may still be
  // pending.
  cairo_surface_flush(image->Surface());
  const unsigned char* data = cairo_image_surface_get_data(image->Surface());
  const int stride = cairo_image_surface_get_stride(image->Surface());
  ASSERT_TRUE(data != nullptr);
  // Rows are found by the stride, which may be larger than the width times 4. Pixels take 4 bytes
  // each, so (13, 13) lies at 13 * stride + 52.
  const auto pixel = [&](int x, int y) { return *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4); };
  // Columns and rows run from 0 to 26, so 13 is the exact middle. A blank image would have the
  // same value in both places.
  EXPECT_NE(pixel(0, 0), pixel(13, 13)) << path;
}

TEST_P(MapServerSymbolConversionTest, ConvertPictureMarkerTest) {
  const std::wstring& json = GetParam();
  // The name of a parameterized test holds a slash, as in "ConvertPictureMarkerTest/0". Left in,
  // it would be taken as a folder in the file names below.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::create_directories(OutputFolder());
  const std::filesystem::path original = OutputFolder() / (name + "_original.png");
  const std::filesystem::path converted = OutputFolder() / (name + "_converted.png");
  // Images of an earlier run are deleted so that they can't pass for new ones. The error is
  // ignored because on a first run there is nothing to delete.
  std::error_code ignored;
  std::filesystem::remove(original, ignored);
  std::filesystem::remove(converted, ignored);

  ComPtr<IJSONObject> ipCIMPictureMarkerJO = CreateJSONObject();
  ASSERT_TRUE(ipCIMPictureMarkerJO != nullptr);
  ASSERT_HRESULT_SUCCEEDED(ipCIMPictureMarkerJO->FromJSONString(BString(json)));
  ComPtr<ICIMSymbolReference> ipInputPictureSymbolReference;
  ASSERT_HRESULT_SUCCEEDED(
      (JSONDeserializerRendix().CreateCIMSymbolReference(ipCIMPictureMarkerJO, &ipInputPictureSymbolReference)));
  ASSERT_TRUE(ipInputPictureSymbolReference != nullptr);
  // Kept apart from the reference, which the loop overwrites, because the first image is drawn
  // from this symbol after the passes.
  ComPtr<ICIMSymbol> startingSymbol = Kesh::UnwrapSymbol(ipInputPictureSymbolReference);
  const double originalSize = Kesh::GetSymbolSize(startingSymbol, false);

  ComPtr<ICIMSymbol> convertedSymbol;
  // Each pass takes the result of the one before as its input, so a small change of size in a
  // single conversion adds up over five and shows in the final comparison.
  for (int pass = 0; pass < 5; ++pass) {
    ComPtr<IJSONObject> ipSymbolJO = CreateJSONObject();
    ASSERT_TRUE(ipSymbolJO != nullptr);
    ASSERT_HRESULT_SUCCEEDED(
        (JSONSerializerRendix().QueryJSONSymbol(ovraGeometryPoint, ipInputPictureSymbolReference, ipSymbolJO)));
    // The input has been written to JSON by now. Clearing it first means that a reference found
    // afterwards comes from the deserializer and not from the previous pass.
    ipInputPictureSymbolReference = nullptr;
    ASSERT_HRESULT_SUCCEEDED(
        (JSONDeserializerRendix().CreateCIMSymbolReference(ipSymbolJO, &ipInputPictureSymbolReference)));
    convertedSymbol = Kesh::UnwrapSymbol(ipInputPictureSymbolReference);
    // The next pass starts from a new reference around the bare symbol, not from the one the
    // deserializer returned.
    ipInputPictureSymbolReference = Kesh::WrapSymbol(convertedSymbol);
  }
  const double convertedSize = Kesh::GetSymbolSize(convertedSymbol, false);
  // Both images are written before the sizes are compared, so they are there to look at when the
  // comparison fails.
  WriteSymbolImage(startingSymbol, original);
  WriteSymbolImage(convertedSymbol, converted);
  ExpectImageShowsMarker(original);
  ExpectImageShowsMarker(converted);
  // Allows for floating-point rounding of a few units in the last place, but not for a real change
  // of size.
  ASSERT_DOUBLE_EQ(originalSize, convertedSize);
}

// The picture markers as clients write them: enumerations by name, "url", and the 3D texture
// members of the marker.
INSTANTIATE_TEST_SUITE_P(
    ConvertPictureMarkerTest, MapServerSymbolConversionTest,
    ::testing::Values(
        std::wstring(LR"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)"
                     LR"({"type":"CIMPictureMarker","enable":true,"anchorPointUnits":"Relative",)"
                     LR"("dominantSizeAxis3D":"Z","size":20,"billboardMode3D":"FaceNearPlane",)"
                     LR"("invertBackfaceTexture":true,"scaleX":1,"textureFilter":"Picture",)"
                     LR"("url":")" L"" PICTURE_MARKER_PNG LR"("}],"haloSize":1,"scaleX":1,"angleAlignment":"Display"}})"),
        std::wstring(LR"({"type":"CIMSymbolReference","symbol":{"type":"CIMPointSymbol","symbolLayers":[)"
                     LR"({"type":"CIMPictureMarker","enable":true,"anchorPoint":{"x":0.25,"y":0,"z":0},)"
                     LR"("anchorPointUnits":"Relative","dominantSizeAxis3D":"Z","rotation":90,"size":20,)"
                     LR"("billboardMode3D":"FaceNearPlane","invertBackfaceTexture":true,"scaleX":1,)"
                     LR"("textureFilter":"Picture","tintColor":{"type":"CIMRGBColor","values":[255,255,255,100]},)"
                     LR"("url":")" L"" PICTURE_MARKER_PNG LR"("}],"haloSize":1,"scaleX":1,"angleAlignment":"Display"}})")));

}  // namespace
}  // namespace ovra
