#include <gtest/gtest.h>

#include <Krgapi/KRGStreams.h>
#include <Mervel/PreviewHelper.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/Base64.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include <string>

#include "EMFRecords.h"

namespace {

using ovra::test::EMFRecord;

ComPtr<ICIMSymbol> Symbol(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid()));
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(ole::FromUtf8(json).c_str(), &object));
  return object.As<ICIMSymbol>();
}

// The records of a swatch of `symbol`, w x h pixels, drawn into EMF as swatches are.
std::vector<EMFRecord> Swatch(ICIMSymbol* symbol, int w, int h, std::string* bytes) {
  ComPtr<IKRGExport> emf = KRG::CreateExport(KRG::ImageFormat::EMF);
  EXPECT_TRUE(emf);
  Kesh::PreviewHelper painter(w, h, emf.As<IKRGImageEncoderProperties>(), KRG::CLSID_ExportEMF, nullptr);
  painter.SetDpi(96, 96);
  ComPtr<IMemoryBlobStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IMemoryBlobStream, stream.OutVoid()));
  ovraKRGRasterType type = ovraKRGRasterRGB;
  EXPECT_EQ(S_OK, painter.CreateCanvas(stream, type));
  ComPtr<IUnknown> probe(symbol);
  if (auto point = probe.As<ICIMPointSymbol>()) EXPECT_EQ(S_OK, painter.DrawPointSymbol(point));
  else EXPECT_EQ(S_OK, painter.DrawPolygonSymbol(probe.As<ICIMPolygonSymbol>(), false, nullptr, true));
  EXPECT_EQ(S_OK, painter.ClearImage());
  KRG::ReadAll(stream, bytes);
  std::vector<EMFRecord> records;
  std::string why;
  EXPECT_TRUE(ovra::test::ReadEMF(*bytes, &records, &why)) << why;
  return records;
}

}  // namespace

// A hatch fill's lines are stroked inside the swatch's clip and the area's: two clip
// paths, the second intersected.
TEST(EMFSwatch, HatchLinesInsideTheirArea) {
  std::string bytes;
  auto records = Swatch(Symbol(R"({"type": "CIMPolygonSymbol", "symbolLayers": [{"type": "CIMHatchFill", "enable": true,
      "rotation": 0, "separation": 5, "lineSymbol": {"type": "CIMLineSymbol", "symbolLayers": [{"type": "CIMSolidStroke",
      "enable": true, "width": 1, "color": {"type": "CIMRGBColor", "values": [0, 0, 0, 100]}}]}}]})"),
                        20, 20, &bytes);
  std::vector<uint32_t> clipModes;
  int strokes = 0, lines = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].type == U_EMR_RESTOREDC) clipModes.clear();
    if (records[i].type == U_EMR_SELECTCLIPPATH) clipModes.push_back(records[i].As<U_EMRSELECTCLIPPATH>().iMode);
    if (records[i].type == U_EMR_STROKEPATH) {
      ++strokes;
      EXPECT_EQ((std::vector<uint32_t>{U_RGN_COPY, U_RGN_AND}), clipModes);
      for (size_t k = i; k > 0 && records[k].type != U_EMR_BEGINPATH; --k) lines += records[k].type == U_EMR_MOVETOEX;
    }
  }
  EXPECT_EQ(1, strokes);
  EXPECT_GE(lines, 3);  // 20 pixels at 6.67 pixels apart
}

// A picture marker is the picture itself, stretched to the marker's size about the centre.
TEST(EMFSwatch, PictureMarkerIsItsBitmap) {
  std::unique_ptr<KRG::Canvas> canvas;
  ASSERT_EQ(S_OK, KRG::Canvas::Create(2, 2, 96, KRG::ExportSettings{}, &canvas));
  canvas->Clear(KRG::RGBA{0, 0, 255, 255});
  ComPtr<IStream> png;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, png.OutVoid()));
  ASSERT_EQ(S_OK, canvas->Encode(png));
  std::string picture, bytes;
  KRG::ReadAll(png, &picture);
  // 12 pt: 16 pixels in a 32 x 32 swatch.
  auto records = Swatch(Symbol(R"({"type": "CIMPointSymbol", "symbolLayers": [{"type": "CIMPictureMarker", "enable": true,
      "size": 12, "uRL": "data:image/png;base64,)" + QzBase64Encode(picture) + R"("}]})"),
                        32, 32, &bytes);
  size_t at = 0;
  while (at < records.size() && records[at].type != U_EMR_STRETCHDIBITS) ++at;
  ASSERT_LT(at, records.size());
  const U_EMRSTRETCHDIBITS& dib = records[at].As<U_EMRSTRETCHDIBITS>();
  EXPECT_EQ(2, dib.cSrc.x);
  EXPECT_NEAR(8, dib.Dest.x, 1);
  EXPECT_NEAR(8, dib.Dest.y, 1);
  EXPECT_NEAR(16, dib.cDest.x, 1);
  EXPECT_NEAR(16, dib.cDest.y, 1);
  const uint8_t* pixel = reinterpret_cast<const uint8_t*>(records[at].data + dib.offBitsSrc);
  EXPECT_EQ(255, pixel[0]);  // blue, green, red
  EXPECT_EQ(0, pixel[2]);
}
