/*
 * Checks the reference counting and the interfaces of the drawing description object. It is built
 * by hand, handed to one smart pointer, and then given a renderer, the same one again and null,
 * with the renderer's count read after each step.
 */
#include <gtest/gtest.h>

#include <Modelra/CIM.h>

#include "frame/TypedCreators.h"
#include "wms/MEFeatureLayerDrawingDescription.h"

namespace ovra {
namespace {

TEST(MEFeatureLayerDrawingDescription, HoldsOneReferenceOnWhatItKeeps) {
  ComPtr<IMEFeatureLayerDrawingDescription> description;
  {
    auto* object = new MEFeatureLayerDrawingDescription(nullptr);
    // The object starts with a reference of its creator's; the query adds one for `description`
    // and the release drops the first, leaving `description` as sole owner.
    object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, description.OutVoid());
    object->InternalRelease();
  }
  ASSERT_TRUE(description);
  ComPtr<ICIMRenderer> renderer;
  ComPtr<IArrayOfCIMLabelClass> labels;
  EXPECT_EQ(S_OK, description->get_Renderer(&renderer));
  EXPECT_EQ(S_OK, description->get_LabelClasses(&labels));
  EXPECT_FALSE(renderer);
  EXPECT_FALSE(labels);
  EXPECT_EQ(E_POINTER, description->get_Renderer(nullptr));

  ComPtr<ICIMRenderer> simple = CreateAs<ICIMRenderer>(CLSID_CIMSimpleRenderer);
  ASSERT_TRUE(simple);
  // Release returns the count that remains, so the pair reads it without changing it.
  auto refs = [](IUnknown* u) {
    u->AddRef();
    return u->Release();
  };
  const ULONG before = refs(simple);
  description->put_Renderer(simple);
  EXPECT_EQ(before + 1, refs(simple));
  description->put_Renderer(simple);  // the one it holds: no second reference
  EXPECT_EQ(before + 1, refs(simple));
  description->put_Renderer(nullptr);
  EXPECT_EQ(before, refs(simple));

  // Both interfaces reach the same object; the class id is its own.
  ComPtr<ILayerDrawingDescription> marker = description.As<ILayerDrawingDescription>();
  ASSERT_TRUE(marker);
  EXPECT_EQ(description.As<IUnknown>().get(), marker.As<IMEFeatureLayerDrawingDescription>().As<IUnknown>().get());
  EXPECT_FALSE(description.As<IFeatureLayerDrawingDescription>());
}

}  // namespace
}  // namespace ovra
