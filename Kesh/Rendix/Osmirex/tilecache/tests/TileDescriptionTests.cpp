#include <gtest/gtest.h>

#include "frame/ClassFactory.h"
#include "tilecache/TileDescription.h"

namespace {

ComPtr<ITileDescription2> NewDescription() {
  ComPtr<IClassFactory> factory;
  factory.Attach(new ovra::ClassFactory<ovra::TileDescription>());
  ComPtr<ITileDescription2> description;
  EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITileDescription2, description.OutVoid()));
  return description;
}

TEST(TileDescription, StartsWithItsDefaultsAndStoresWhatItIsGiven) {
  ComPtr<ITileDescription2> d = NewDescription();
  ASSERT_TRUE(d);
  LONG value = -7;
  double real = 0;
  short quality = 0;
  for (auto get : {&ITileDescription2::get_TileWidth, &ITileDescription2::get_TileHeight, &ITileDescription2::get_SupertileColumns,
                   &ITileDescription2::get_SupertileRows}) {
    ASSERT_EQ(S_OK, (d.get()->*get)(&value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(E_POINTER, (d.get()->*get)(nullptr));
  }
  ASSERT_EQ(S_OK, d->get_DPI(&real));
  EXPECT_EQ(96.0, real);
  ASSERT_EQ(S_OK, d->get_ImageFormat(&value));
  EXPECT_EQ(5, value);
  ASSERT_EQ(S_OK, d->get_CompressionQuality(&quality));
  EXPECT_EQ(75, quality);
  ASSERT_EQ(S_OK, d->get_ExtraValue(&real));
  EXPECT_EQ(0.0, real);

  EXPECT_EQ(S_OK, d->put_TileWidth(-1));
  d->get_TileWidth(&value);
  EXPECT_EQ(-1, value);
  ComPtr<ITileDescription> base = d.As<ITileDescription>();
  EXPECT_TRUE(base);
}

}  // namespace
