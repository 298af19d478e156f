/*
 * Checks that a layer id of one map is changed to the id of the layer with the same name in
 * another. The fixture opens the source engine itself and takes the target from the service
 * instance, so both sides can be compared and the target's names changed in a test. Single ids,
 * layer descriptions and plain id arrays are changed in place. An id the source does not have
 * stays as it is, and so does a request that already names the target's map.
 */
#include <gtest/gtest.h>

#include "operations/LayerIdRemapping.h"
#include "SampleMapFixture.h"

namespace ovra {
namespace {

// The source map is the sample as published (cities 0, countries 1); the target is the
// regrouped copy (cities 0, Boundaries 1, countries 2).
class LayerIdRemapping : public SampleMapFixture {
 protected:
  void SetUp() override {
    SampleMapFixture::SetUp();
    source_ = OpenEngine(false);
    ASSERT_TRUE(source_);
    target_ = instance_->engine;
  }
  long Remap(const wchar_t* mapName, long id) {
    // The id is changed through the pointer, so the by-value parameter serves as the working copy.
    RemapLayerID(mapName, source_.get(), target_.get(), &id);
    return id;
  }
  std::shared_ptr<DynamicMapService> source_, target_;
};

TEST_F(LayerIdRemapping, OneId) {
  struct Case {
    const char* name;
    const wchar_t* mapName;
    long in, out;
  };
  const Case cases[] = {
      {"countries found by name", L"Layers", 1, 2},
      {"cities keeps its id", L"Layers", 0, 0},
      {"unknown in the source", L"Layers", 7, 7},
      {"request names the target map", L"world", 1, 1},
      {"request names it in another case", L"WORLD", 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, Remap(c.mapName, c.in)) << c.name;
  long id = 1;
  // With one engine on both sides the id is left alone.
  RemapLayerID(L"Layers", target_.get(), target_.get(), &id);
  EXPECT_EQ(1, id) << "one engine";
}

TEST_F(LayerIdRemapping, FirstLayerOfTheNameWins) {
  // The group, listed before its member, takes the member's name.
  ComPtr<ICIMLayerDefinition> group;
  target_->Layer(1)->get_LayerDefinition(&group);
  group->put_Name(L"Countries");
  group.As<ICIMDefinition>()->put_Name(L"Countries");
  EXPECT_EQ(1, Remap(L"Layers", 1));
}

TEST_F(LayerIdRemapping, RequestObjects) {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  // 1 becomes 2 by name, 0 stays 0, and 5 is unknown and kept.
  for (LONG id : {1, 0, 5}) {
    ComPtr<ILayerDescription> layer = CreateLayerDescriptionObject();
    layer->put_ID(id);
    list->Add(layer);
  }
  map->put_LayerDescriptions(list);
  RemapLayerIDs(L"Layers", source_.get(), target_.get(), map);
  std::vector<long> ids;
  for (LONG i = 0; i < 3; ++i) {
    ComPtr<ILayerDescription> layer;
    list->get_Element(i, &layer);
    LONG id = -1;
    layer->get_ID(&id);
    ids.push_back(id);
  }
  EXPECT_EQ((std::vector<long>{2, 0, 5}), ids);

  ComPtr<ILongArray> array = CreateLongArray();
  for (LONG id : {1, 9}) array->Add(id);
  RemapLayerIDs(L"Layers", source_.get(), target_.get(), array);
  LONG first = -1, second = -1;
  array->get_Element(0, &first);
  array->get_Element(1, &second);
  EXPECT_EQ(2, first);
  EXPECT_EQ(9, second);

  // The call before turned this element into 2, so it is set back to 1 first.
  array->put_Element(0, 1);
  RemapLayerIDs(L"World", source_.get(), target_.get(), array);
  array->get_Element(0, &first);
  EXPECT_EQ(1, first) << "the target's own map";
}

}  // namespace
}  // namespace ovra
