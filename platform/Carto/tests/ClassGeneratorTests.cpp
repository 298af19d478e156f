// The classification methods on small columns with known classes, and the algorithmic
// colour ramp.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <Carto/ClassicRenderers.h>
#include <Carto/Classifiers.h>
#include <Carto/ColorRamps.h>
#include <Carto/DataClassificationDefs.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>

namespace {

// The creation result is dropped, so a null pointer is the sign of failure.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> out;
  QzCreateInstance(clsid, nullptr, 0, ole::iid_of<I>(), out.OutVoid());
  return out;
}

void ExpectBounds(const std::vector<double>& expected, const std::vector<double>& got) {
  // The sizes must match before the loop indexes `expected` by the length of `got`. A failed
  // ASSERT leaves this helper, not the test that called it.
  ASSERT_EQ(expected.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(expected[i], got[i], 1e-9) << i;
}

TEST(ClassifiersTest, KnownClasses) {
  using Method = std::vector<double> (*)(const std::vector<double>&, int);
  const std::vector<double> tenths{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<double> clusters{1, 2, 3, 10, 11, 12, 20, 21, 22};
  // Each result lists the upper bounds of the classes, the last being the largest value. Equal
  // intervals over 1 to 10 with five classes are 9 / 5 = 1.8 wide, giving 2.8, 4.6 and so on. The
  // geometrical case multiplies by the square root of 10 for each of its two classes.
  struct Case {
    const char* name;
    Method method;
    std::vector<double> values;
    int count;
    // May be shorter than `count`: equal bounds are merged, so four quantiles of 1, 1, 1, 1, 2
    // give just 1 and 2. No values or no classes give an empty result.
    std::vector<double> expected;
  } cases[] = {
      {"equal", carto::EqualIntervalBreaks, tenths, 5, {2.8, 4.6, 6.4, 8.2, 10}},
      {"quantile", carto::QuantileBreaks, tenths, 5, {2, 4, 6, 8, 10}},
      {"quantile ties", carto::QuantileBreaks, {1, 1, 1, 1, 2}, 4, {1, 2}},
      {"quantile more classes than values", carto::QuantileBreaks, {3, 7}, 4, {3, 7}},
      {"natural", carto::NaturalBreaks, clusters, 3, {3, 12, 22}},
      {"natural one class", carto::NaturalBreaks, clusters, 1, {22}},
      {"natural single value", carto::NaturalBreaks, {5, 5, 5}, 3, {5}},
      {"geometrical", carto::GeometricalIntervalBreaks, tenths, 2, {std::sqrt(10.0), 10}},
      {"equal flat", carto::EqualIntervalBreaks, {4, 4}, 3, {4}},
      {"no values", carto::EqualIntervalBreaks, {}, 3, {}},
      {"no classes", carto::QuantileBreaks, tenths, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBounds(c.expected, c.method(c.values, c.count));
  }
}

TEST(ClassifiersTest, StandardDeviation) {
  double mean = 0, deviation = 0;
  // The mean is 40 / 8 = 5 and the squared differences sum to 32. Divided by 8, not 7, that is 4,
  // so the deviation is 2. Bounds lie that far apart around the mean, ending at the maximum 9.
  ExpectBounds({3, 5, 7, 9}, carto::StandardDeviationBreaks({2, 4, 4, 4, 5, 5, 7, 9}, 1.0, &mean, &deviation));
  EXPECT_DOUBLE_EQ(5.0, mean);
  EXPECT_DOUBLE_EQ(2.0, deviation);
  // Half a deviation makes the step 1. Both statistics outputs may be null.
  ExpectBounds({3, 4, 5, 6, 7, 8, 9}, carto::StandardDeviationBreaks({2, 4, 4, 4, 5, 5, 7, 9}, 0.5, nullptr, nullptr));
  EXPECT_TRUE(carto::StandardDeviationBreaks({2, 4, 9}, 0.0, nullptr, nullptr).empty());
  // With a deviation near 2.94 this step would need over two billion bounds to span 2 to 9; the
  // answer is none at all.
  EXPECT_TRUE(carto::StandardDeviationBreaks({2, 4, 9}, 1e-9, nullptr, nullptr).empty());
}

TEST(ColorRampTest, MixesItsEndsAndRefusesWhatItCannotMake) {
  ComPtr<IColorRamp> ramp = Make<IColorRamp>(carto::CLSID_AlgorithmicColorRamp);
  ComPtr<IAlgorithmicColorRamp> ends = ramp.As<IAlgorithmicColorRamp>();
  ASSERT_TRUE(ramp && ends);
  VARIANT_BOOL ok = VARIANT_TRUE;
  ramp->put_Size(3);
  // S_FALSE is a success code, so a SUCCEEDED test alone would miss that no ramp was made; the
  // flag says so too.
  EXPECT_EQ(S_FALSE, ramp->CreateRamp(&ok));  // no end colours
  EXPECT_EQ(VARIANT_FALSE, ok);
  ComPtr<IColor> from = Make<IColor>(carto::CLSID_RgbColor), to = Make<IColor>(carto::CLSID_RgbColor);
  from->put_RGB(0x0000FF);
  to->put_RGB(0xFF0000);
  ends->put_FromColor(from.get());
  ends->put_ToColor(to.get());
  ComPtr<IColor> color;
  // Setting the ends makes no colours; CreateRamp has to run before get_Color can answer.
  EXPECT_EQ(E_INVALIDARG, ramp->get_Color(0, &color));  // not made yet
  ASSERT_EQ(S_OK, ramp->CreateRamp(&ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  // The middle colour is halfway in each channel: 255 / 2 = 127.5 becomes 128, or 0x80.
  const LONG expected[] = {0x0000FF, 0x800080, 0xFF0000};
  for (LONG i = 0; i < 3; ++i) {
    ASSERT_EQ(S_OK, ramp->get_Color(i, &color));
    LONG rgb = 0;
    color->get_RGB(&rgb);
    EXPECT_EQ(expected[i], rgb) << i;
  }
  EXPECT_EQ(E_INVALIDARG, ramp->get_Color(3, &color));
  EXPECT_EQ(E_INVALIDARG, ramp->put_Size(-1));
  ramp->put_Size(0);
  EXPECT_EQ(S_FALSE, ramp->CreateRamp(&ok));

  // Through the hues: red to blue rises past green.
  ends->put_Algorithm(1);
  // The size was left at 0 above and has to be set again. Red is at hue 0 and blue at 240, so the
  // middle falls on 120, green.
  ramp->put_Size(3);
  ASSERT_EQ(S_OK, ramp->CreateRamp(&ok));
  ramp->get_Color(1, &color);
  LONG middle = 0;
  color->get_RGB(&middle);
  EXPECT_EQ(0x00FF00, middle);
}

// Five colours over a red-to-red part and a blue-to-green part: three from the first, two from the second.
TEST(ColorRampTest, MultipartSharesItsSizeAmongItsParts) {
  // The parts get end colours but no size of their own; the multipart ramp decides how many
  // colours each one gives.
  auto part = [](LONG from, LONG to) {
    ComPtr<IColorRamp> ramp = Make<IColorRamp>(carto::CLSID_AlgorithmicColorRamp);
    ComPtr<IColor> a = Make<IColor>(carto::CLSID_RgbColor), b = Make<IColor>(carto::CLSID_RgbColor);
    a->put_RGB(from);
    b->put_RGB(to);
    ramp.As<IAlgorithmicColorRamp>()->put_FromColor(a.get());
    ramp.As<IAlgorithmicColorRamp>()->put_ToColor(b.get());
    return ramp;
  };
  ComPtr<IColorRamp> ramp = Make<IColorRamp>(carto::CLSID_MultiPartColorRamp);
  ComPtr<IMultiPartColorRamp> parts = ramp.As<IMultiPartColorRamp>();
  ASSERT_TRUE(ramp && parts);
  VARIANT_BOOL ok = VARIANT_TRUE;
  ramp->put_Size(5);
  EXPECT_EQ(S_FALSE, ramp->CreateRamp(&ok));  // no part yet
  // A ramp is refused as a part of itself.
  EXPECT_EQ(E_INVALIDARG, parts->AddRamp(ramp.get()));
  ASSERT_EQ(S_OK, parts->AddRamp(part(0x0000FF, 0x0000FF).get()));
  ASSERT_EQ(S_OK, parts->AddRamp(part(0xFF0000, 0x00FF00).get()));
  ASSERT_EQ(S_OK, ramp->CreateRamp(&ok));
  EXPECT_EQ(VARIANT_TRUE, ok);
  // The first part gives red whatever its size. The second has two colours, so exactly its two
  // ends appear, blue then green.
  const LONG expected[] = {0x0000FF, 0x0000FF, 0x0000FF, 0xFF0000, 0x00FF00};
  for (LONG i = 0; i < 5; ++i) {
    ComPtr<IColor> color;
    ASSERT_EQ(S_OK, ramp->get_Color(i, &color));
    LONG rgb = 0;
    color->get_RGB(&rgb);
    EXPECT_EQ(expected[i], rgb) << i;
  }
  LONG count = 0;
  parts->get_NumberOfRamps(&count);
  // The refused part is not counted.
  EXPECT_EQ(2, count);
}

TEST(DataClassificationDefsTest, KindsAnswerTheirBaseAndPresets) {
  ComPtr<IClassBreaksDefinition> breaks = Make<IClassBreaksDefinition>(carto::CLSID_ClassBreaksDefinition);
  ASSERT_TRUE(breaks);
  // Preset to 0, so the 4 has to come from the new definition itself.
  LONG type = 0;
  breaks->get_NormalizationType(&type);
  EXPECT_EQ(4, type);
  EXPECT_TRUE(breaks.As<IDataClassificationDef>());
  ComPtr<IUniqueValueDefinition> unique = Make<IUniqueValueDefinition>(carto::CLSID_UniqueValueDefinition);
  ASSERT_TRUE(unique);
  EXPECT_TRUE(unique.As<IDataClassificationDef>());
  // The two kinds share a base interface, but one does not pass for the other.
  EXPECT_FALSE(unique.As<IClassBreaksDefinition>());
}

TEST(UniqueValueFieldsTest, NamesRewriteTheRenderersFields) {
  ComPtr<IUniqueValueRenderer> renderer = Make<IUniqueValueRenderer>(carto::CLSID_UniqueValueRenderer);
  ComPtr<IUniqueValueFields> fields = renderer.As<IUniqueValueFields>();
  ASSERT_TRUE(fields);
  renderer->put_FieldDelimiter(BString(L" | "));
  // Four fields are refused, and the count of two set next fixes which indexes are valid: 0 and 1.
  EXPECT_EQ(E_INVALIDARG, fields->put_FieldCount(4));
  ASSERT_EQ(S_OK, fields->put_FieldCount(2));
  fields->put_Field(0, BString(L"continent"));
  fields->put_Field(1, BString(L"size_class"));
  EXPECT_EQ(E_INVALIDARG, fields->put_Field(2, BString(L"name")));
  EXPECT_EQ(S_OK, fields->put_FieldIsText(0, VARIANT_TRUE));
  VARIANT_BOOL text = VARIANT_FALSE;
  // The text flag belongs to a single field; setting it for field 0 leaves field 1 alone.
  fields->get_FieldIsText(1, &text);
  EXPECT_EQ(VARIANT_FALSE, text);
  BString joined;
  // Names put through the fields interface appear in the renderer's own text, joined with the
  // renderer's delimiter.
  renderer->get_Fields(joined.Out());
  EXPECT_EQ(L"continent | size_class", joined.str());
  // Lowering the count drops the second name and its delimiter from the joined text.
  fields->put_FieldCount(1);
  renderer->get_Fields(joined.Out());
  EXPECT_EQ(L"continent", joined.str());
}

}  // namespace
