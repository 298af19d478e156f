/*
 * Checks two small helpers directly, without a service object. One test reads back the JSON
 * serialization options by name, value and order; the other builds string hashes by hand and looks
 * at what DestroyStringHash leaves in them.
 */
#include <gtest/gtest.h>

#include "operations/JsonSerializationOptions.h"
#include "operations/StringHash.h"

namespace ovra {
namespace {

TEST(JsonSerializationOptions, FourTrueBooleansInOrder) {
  ComPtr<IPropertySet> options;
  CreateJSONSerializationOptions(&options);
  ASSERT_TRUE(options);
  LONG count = 0;
  options->get_Count(&count);
  EXPECT_EQ(4, count);
  VARIANT names, values;
  VariantInit(&names);
  VariantInit(&values);
  ASSERT_EQ(S_OK, options->GetAllProperties(&names, &values));
  const wchar_t* expected[] = {L"densifyCurves", L"vectorizeCharacterMarker", L"convertColorsToRGB", L"SkipSpatialRef"};
  // Names and values are parallel arrays: element i of one belongs to element i of the other.
  for (LONG i = 0; i < 4; ++i) {
    VARIANT name, value;
    VariantInit(&name);
    VariantInit(&value);
    SafeArrayGetElement(names.parray, &i, &name);
    SafeArrayGetElement(values.parray, &i, &value);
    EXPECT_STREQ(expected[i], name.bstrVal);
    EXPECT_EQ(VT_BOOL, value.vt);
    EXPECT_EQ(VARIANT_TRUE, value.boolVal);
    VariantClear(&name);
    VariantClear(&value);
  }
  VariantClear(&names);
  VariantClear(&values);
  CreateJSONSerializationOptions(nullptr);  // nothing to do
}

TEST(StringHash, DestroyFreesChainsAndArray) {
  StringHash hash;
  hash.bucketCount = 3;
  hash.buckets = new StringHashEntry*[3]();
  // Bucket 0 has a chain of two entries, bucket 1 is empty and bucket 2, the last, has one.
  hash.buckets[0] = new StringHashEntry{L"a", L"1", new StringHashEntry{L"b", L"2", nullptr}};
  hash.buckets[2] = new StringHashEntry{L"c", L"3", nullptr};
  hash.entryCount = 3;
  DestroyStringHash(hash);
  EXPECT_EQ(0u, hash.entryCount);
  EXPECT_EQ(nullptr, hash.buckets);

  // With no buckets to walk, the entry count must still drop from 5 to 0.
  StringHash empty;
  empty.bucketCount = 0;
  empty.buckets = new StringHashEntry*[1]();
  empty.entryCount = 5;
  DestroyStringHash(empty);
  EXPECT_EQ(0u, empty.entryCount);
}

}  // namespace
}  // namespace ovra
