// Ramp colours, relative style paths, field expressions and size-variable stops.
#include <gtest/gtest.h>

#include <Qzbase/ClassRegistry.h>

#include "Mervel/CIMValues.h"
#include "Mervel/ColorRampColors.h"
#include "Mervel/FieldExpression.h"
#include "Mervel/GISProjectUtil.h"
#include "Mervel/VisualVariableUtil.h"
#include <Modelra/CIMObject.h>

namespace {

// Errors are not reported here: JSON that cannot be read ends as a null pointer. The tests
// therefore assert the ramps before they use them.
template <class I>
ComPtr<I> Read(const wchar_t* json) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(json, &object);
  return Kesh::As<I>(object.get());
}

// Joins the four channels into one text so that a single comparison covers them. Alpha comes out
// on a scale to 255, so a CIM alpha of 100 reads as 255.
std::string RGBAOf(ICIMColor* color) {
  KRG::RGBA rgba;
  if (!Kesh::ColorOf(color, &rgba)) return "none";
  return std::to_string(rgba.r) + "," + std::to_string(rgba.g) + "," + std::to_string(rgba.b) + "," +
         std::to_string(rgba.a);
}

TEST(ColorRampColors, StepsOfRampKinds) {
  // The end colour has alpha 0 while the start has 100, so the steps also show that alpha is
  // blended along with the other channels.
  auto linear = Read<ICIMColorRamp>(LR"({"type":"CIMLinearContinuousColorRamp",
      "fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},"toColor":{"type":"CIMRGBColor","values":[200,100,0,0]}})");
  auto list = Read<ICIMColorRamp>(LR"({"type":"CIMFixedColorRamp","colors":[{"type":"CIMRGBColor","values":[1,1,1,100]},
      {"type":"CIMRGBColor","values":[2,2,2,100]},{"type":"CIMRGBColor","values":[3,3,3,100]}]})");
  // Weights 1 and 3 give the first part the range up to 1 / (1 + 3) = 0.25. Step 1 of 5 lies at 1
  // / 4 = 0.25, right on the border, and has to give the end of the first part, not the start of
  // the second.
  auto multipart = Read<ICIMColorRamp>(LR"({"type":"CIMMultipartColorRamp","weights":[1,3],"colorRamps":[
      {"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,0,0,100]},
       "toColor":{"type":"CIMRGBColor","values":[100,0,0,100]}},
      {"type":"CIMLinearContinuousColorRamp","fromColor":{"type":"CIMRGBColor","values":[0,100,0,100]},
       "toColor":{"type":"CIMRGBColor","values":[0,0,100,100]}}]})");
  ASSERT_TRUE(linear && list && multipart);
  // A step's position is step / (count - 1), so steps 0 and 99 of 100 hit the two end colours
  // exactly.
  EXPECT_EQ("0,0,0,255", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(linear, 0, 100, false).get()));
  EXPECT_EQ("200,100,0,0", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(linear, 99, 100, false).get()));
  // Step 1 of 3 lies at 1 / 2, which halves 200 and 100 to 100 and 50. Alpha falls halfway between
  // 255 and 0, and 127.5 rounds up to 128.
  EXPECT_EQ("100,50,0,128", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(linear, 1, 3, false).get()));
  // The last argument turns the ramp round, so step 0 gives the end colour.
  EXPECT_EQ("200,100,0,0", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(linear, 0, 100, true).get()));
  EXPECT_EQ("2,2,2,255", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(list, 1, 3, false).get()));
  EXPECT_EQ("3,3,3,255", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(list, 4, 5, false).get()));
  // The first part holds a quarter of the range.
  EXPECT_EQ("100,0,0,255", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(multipart, 1, 5, false).get()));
  EXPECT_EQ("0,0,100,255", RGBAOf(Kesh::GetCIMColorFromCIMColorRamp(multipart, 4, 5, false).get()));
  // Steps count from 0, so step 100 of 100 is out of range and gives no colour. A null ramp and a
  // ramp kind without fixed colours give none either.
  EXPECT_FALSE(Kesh::GetCIMColorFromCIMColorRamp(linear, 100, 100, false));
  EXPECT_FALSE(Kesh::GetCIMColorFromCIMColorRamp(nullptr, 0, 100, false));
  EXPECT_FALSE(Kesh::GetCIMColorFromCIMColorRamp(Read<ICIMColorRamp>(LR"({"type":"CIMRandomHSVColorRamp"})"), 0, 2, false));

  std::vector<ComPtr<ICIMColor>> colors;
  std::vector<double> positions;
  ASSERT_TRUE(Kesh::GetRampColorsWithPositions(linear, &colors, &positions, 5));
  ASSERT_EQ(5u, colors.size());
  // Five colours are spread evenly with both ends included, at i / 4.
  EXPECT_EQ((std::vector<double>{0, 0.25, 0.5, 0.75, 1}), positions);
}

TEST(GISProjectUtil, RelativePath) {
  EXPECT_EQ(L"My Styles/a.stylx", GISProjectUtil::GetRelativePath(L"/data", L"/data/My Styles/a.stylx"));
  // The trailing slash on the base adds no level: one step up from x is enough. A base that is not
  // absolute, or is null, gives an empty path.
  EXPECT_EQ(L"../b/a.stylx", GISProjectUtil::GetRelativePath(L"/data/x/", L"/data/b/a.stylx"));
  EXPECT_EQ(L"", GISProjectUtil::GetRelativePath(L"data", L"/data/a.stylx"));
  EXPECT_EQ(L"", GISProjectUtil::GetRelativePath(nullptr, L"/data/a.stylx"));
}

TEST(FieldExpression, Tolvexify) {
  EXPECT_EQ(L"$feature[\"POP\"]", Kesh::FieldExpression::Tolvexify(L"POP"));
  // Square brackets around the name are taken off before it is quoted. A quote inside a name, as
  // in the next case, gets a backslash, or it would end the text early.
  EXPECT_EQ(L"$feature[\"GEOM 2\"]", Kesh::FieldExpression::Tolvexify(L"[GEOM 2]"));
  EXPECT_EQ(L"$feature[\"a\\\"b\"]", Kesh::FieldExpression::Tolvexify(L"a\"b"));
}

TEST(VisualVariableUtil, HasValidStops) {
  // Stops are valid when sizes and values pair up one to one. Two sizes with one value, no stops
  // at all and a null variable are all refused.
  EXPECT_TRUE(VisualVariableUtil::HasValidStops(Read<ICIMSizeVisualVariable>(
      LR"({"type":"CIMSizeVisualVariable","stopSizes":[1,2],"stopValues":[3,4]})")));
  EXPECT_FALSE(VisualVariableUtil::HasValidStops(Read<ICIMSizeVisualVariable>(
      LR"({"type":"CIMSizeVisualVariable","stopSizes":[1,2],"stopValues":[3]})")));
  EXPECT_FALSE(VisualVariableUtil::HasValidStops(Read<ICIMSizeVisualVariable>(LR"({"type":"CIMSizeVisualVariable"})")));
  EXPECT_FALSE(VisualVariableUtil::HasValidStops(nullptr));
}

}  // namespace
