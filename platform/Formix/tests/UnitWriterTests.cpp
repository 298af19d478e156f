// The converter's unit writer over units made by hand and by spatial references.
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

#include "Formix/ClassIds.h"
#include "Formix/JSONConverterGeometry.h"
#include "Formix/Unit.h"

namespace {

ComPtr<IJSONConverterUnit> Writer() {
  ComPtr<IJSONConverterUnit> writer;
  QzCreateInstance(formix::CLSID_GeometryJSONConverter, nullptr, 23, IID_IJSONConverterUnit, writer.OutVoid());
  return writer;
}

// The creation result is dropped, so a failed creation comes back as a null pointer; the table
// test asserts the pointer before using it.
ComPtr<IJSONObject> CreateJSONObject() {
  ComPtr<IJSONObject> json;
  QzCreateInstance(CLSID_JSONObject, nullptr, 23, IID_IJSONObject, json.OutVoid());
  return json;
}

// EXPECT_EQ is used because a fatal ASSERT needs a void function. A failed conversion is recorded,
// and the helper still returns whatever text it has.
std::wstring Text(IJSONObject* json) {
  BString text;
  EXPECT_EQ(S_OK, json->ToJSONString(&text));
  return text.str();
}

TEST(UnitWriter, WritesTheCodeOrElseTheName) {
  ComPtr<IJSONConverterUnit> writer = Writer();
  ASSERT_TRUE(writer);
  // A nonzero code wins and the name is left out: 9001 with "metre" gives only uwkid. Code 0 falls
  // back to the name, and an empty name is still written as a key. The factor is 1.0 in each row
  // and never appears in the output.
  const struct {
    LONG code;
    const wchar_t* name;
    const wchar_t* json;
  } cases[] = {
      {9001, L"metre", LR"({"uwkid":9001})"},
      {9122, L"degree", LR"({"uwkid":9122})"},
      {0, L"furlong", LR"({"name":"furlong"})"},
      {0, L"", LR"({"name":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A new object per row keeps the keys of one row out of the text compared for the next.
    ComPtr<IJSONObject> json = CreateJSONObject();
    ASSERT_TRUE(json);
    EXPECT_EQ(S_OK, writer->WriteUnit(formix::MakeUnit(c.code, c.name, 1.0), json));
    EXPECT_EQ(std::wstring(c.json), Text(json));
  }
}

TEST(UnitWriter, RefusesAMissingUnitOrObject) {
  ComPtr<IJSONConverterUnit> writer = Writer();
  ASSERT_TRUE(writer);
  ComPtr<IJSONObject> json = CreateJSONObject();
  EXPECT_EQ(E_POINTER, writer->WriteUnit(nullptr, json));
  EXPECT_EQ(E_POINTER, writer->WriteUnit(formix::MakeUnit(9001, L"metre", 1.0), nullptr));
  // The refused call with the null unit was handed this object, so the empty text shows that it
  // wrote nothing before failing.
  EXPECT_EQ(L"{}", Text(json));
}

TEST(UnitWriter, TheUnknownCoordinateSystemHasNoUnit) {
  ComPtr<ISpatialReferenceFactory> factory;
  ASSERT_EQ(S_OK, QzCreateInstance(formix::CLSID_SpatialReferenceEnvironment, nullptr, 23,
                                   IID_ISpatialReferenceFactory, factory.OutVoid()));
  ComPtr<ISpatialReference> unknown;
  ASSERT_EQ(S_OK, factory->CreateUnknownCoordinateSystem(&unknown));
  ComPtr<ISpatialReferenceUnit> units = unknown.As<ISpatialReferenceUnit>();
  ASSERT_TRUE(units);
  ComPtr<IUnit> unit;
  // S_FALSE counts as success under SUCCEEDED, so a caller has to compare with S_OK or check the
  // pointer to learn that there is no unit.
  EXPECT_EQ(S_FALSE, units->get_CoordinateUnit(&unit));
  EXPECT_FALSE(unit);
  EXPECT_EQ(E_POINTER, units->get_CoordinateUnit(nullptr));
}

}  // namespace
