/*
 * Resamples an encoded picture from one stream to a given size and writes it to another stream in
 * the format of an export object. The source is a two-coloured PNG drawn on a canvas, so that
 * after scaling the colours still tell left from right. One test decodes the result and looks at
 * its size and pixels; the other passes bad input and checks that the output stream stays empty.
 * Streams are rewound before their bytes are read.
 */
#include <gtest/gtest.h>

#include <string>

#include <Krgapi/KRGCanvas.h>
#include <Krgapi/KRGResample.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/Streams.h>

#include "DecodedPixels.h"

namespace {

using namespace KRG;

ComPtr<IStream> NewStream() {
  ComPtr<IStream> stream;
  EXPECT_EQ(S_OK, QzCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_ALL, IID_IStream, stream.OutVoid()));
  return stream;
}

// A PNG of w x h pixels, red on the left half and blue on the right.
ComPtr<IStream> TwoColourPNG(int w, int h) {
  std::unique_ptr<Canvas> canvas;
  EXPECT_EQ(S_OK, Canvas::Create(w, h, 96, ExportSettings{}, &canvas));
  Canvas::SetSource(canvas->Context(), RGBA{255, 0, 0, 255});
  // Halves are taken in floating point. For the even widths used here the border falls between two
  // pixels, so none is a mix of both colours.
  cairo_rectangle(canvas->Context(), 0, 0, w / 2.0, h);
  cairo_fill(canvas->Context());
  Canvas::SetSource(canvas->Context(), RGBA{0, 0, 255, 255});
  cairo_rectangle(canvas->Context(), w / 2.0, 0, w / 2.0, h);
  cairo_fill(canvas->Context());
  ComPtr<IStream> stream = NewStream();
  EXPECT_EQ(S_OK, canvas->Encode(stream.get()));
  return stream;
}

std::string Bytes(IStream* stream) {
  // Writing moves the stream's position, so the read has to start again from the beginning to see
  // everything.
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  EXPECT_EQ(S_OK, ReadAll(stream, &bytes));
  return bytes;
}

// The picture is scaled to the size asked and written in the encoder's format, its halves kept.
TEST(KrgResample, ScaledToTheSizeInTheEncodersFormat) {
  ComPtr<IStream> source = TwoColourPNG(40, 20);
  ComPtr<IKRGExport> jpeg = CreateExport(ImageFormat::JPEG);
  ASSERT_EQ(S_OK, jpeg->put_Quality(90));
  ComPtr<IStream> out = NewStream();
  // The 40 x 20 source becomes a 16 x 16 square, so its proportions are not kept. The border
  // between the colours moves from x = 20 to x = 8.
  ASSERT_EQ(S_OK, ResampleAndExportImage(source.get(), 16, 16, jpeg.get(), out.get()));
  const std::string bytes = Bytes(out.get());
  ASSERT_GT(bytes.size(), 3u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xD8);
  const krgtest::Pixels pixels = krgtest::Decode(bytes);
  ASSERT_EQ(pixels.width, 16);
  ASSERT_EQ(pixels.height, 16);
  // Columns 2 and 13 lie well away from the border at 8, and the bounds are loose because JPEG
  // shifts colours a little.
  EXPECT_GT(pixels.At(2, 8).r, 200);
  EXPECT_LT(pixels.At(2, 8).b, 60);
  EXPECT_GT(pixels.At(13, 8).b, 200);
  EXPECT_LT(pixels.At(13, 8).r, 60);
}

// Sizes out of range, bytes that are no picture and missing arguments fail; nothing is written.
TEST(KrgResample, Refusals) {
  ComPtr<IKRGExport> jpeg = CreateExport(ImageFormat::JPEG);
  ComPtr<IStream> out = NewStream();
  ComPtr<IStream> source = TwoColourPNG(4, 4);
  // Each call has one bad argument and the rest good. All of them share the same output stream, so
  // a single look at the end shows that none wrote to it.
  EXPECT_EQ(E_INVALIDARG, ResampleAndExportImage(source.get(), 0, 16, jpeg.get(), out.get()));
  // One above the current limit, taken from Image so that the check follows a changed limit.
  EXPECT_EQ(E_INVALIDARG, ResampleAndExportImage(source.get(), 16, Image::MaxSide() + 1, jpeg.get(), out.get()));
  ComPtr<IStream> text = NewStream();
  ASSERT_EQ(S_OK, WriteAll(text.get(), "no picture", 10));
  // Only a failure is asked for here, not a certain code.
  EXPECT_TRUE(FAILED(ResampleAndExportImage(text.get(), 16, 16, jpeg.get(), out.get())));
  EXPECT_EQ(E_POINTER, ResampleAndExportImage(nullptr, 16, 16, jpeg.get(), out.get()));
  EXPECT_EQ(E_POINTER, ResampleAndExportImage(source.get(), 16, 16, nullptr, out.get()));
  EXPECT_EQ(Bytes(out.get()), "");
}

}  // namespace
