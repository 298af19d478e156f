#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/IClone.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid());
  return p;
}

TEST(CIMObject, CreatesByClassIdAndAnswersItsViews) {
  auto layer = Make<ICIMFeatureLayerDefinition>(CLSID_CIMFeatureLayer);
  ASSERT_TRUE(layer);
  EXPECT_TRUE(layer.As<ICIMLayerDefinition>());
  EXPECT_TRUE(layer.As<IClone>());
  EXPECT_FALSE(layer.As<ICIMColor>());
}

}  // namespace
