// Field and domain JSON, fields and geometry types from JSON, keyed spatial references.
#include <gtest/gtest.h>

#include <Formix/ClassIds.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/Variant.h>

#include "Tabulon/ClassIds.h"
#include "Tabulon/GDBGeodesyUtil.h"
#include "Tabulon/JSONDeserializerGdbImpl.h"
#include "Tabulon/JSONHandlerHelpersGDB.h"
#include "Tabulon/JSONSerializerGdbImpl.h"
#include "TestData.h"

namespace {

// Bad text is reported with its content but doesn't stop the test, and the object is returned
// either way. The default gives an empty object for the writers to fill.
ComPtr<IJSONObject> Json(const wchar_t* text = L"{}") {
  auto json = Make<IJSONObject>(CLSID_JSONObject);
  EXPECT_EQ(S_OK, json->FromJSONString(BString(text))) << text;
  return json;
}

// Comparing whole texts makes the tests depend on the order of keys as well as on their values.
std::wstring Text(IJSONObject* json) {
  BString text;
  json->ToJSONString(&text);
  return text.str();
}

// Finds the field by name and returns its domain. The HRESULTs on the way aren't checked, so a
// wrong field name surfaces only later, in the calling test.
ComPtr<IDomain> CountryDomain(const wchar_t* field) {
  auto countries = OpenCountries();
  LONG index = -1;
  countries->FindField(BString(field), &index);
  ComPtr<IFields> fields;
  countries->get_Fields(&fields);
  ComPtr<IField> f;
  fields->get_Field(index, &f);
  ComPtr<IDomain> domain;
  f->get_Domain(&domain);
  return domain;
}

TEST(DomainJSON, CodedValuesAndRangesWithPrefix) {
  auto json = Json();
  // The 2 caps the coded values, so only Africa and Antarctica are written. The prefix goes
  // straight before the domain's name, dot included, which turns Continents into ws1.Continents.
  ASSERT_EQ(S_OK, JSONDeserializerGdbImpl::QueryJSONDomain2(CountryDomain(L"continent"), 2, json, L"ws1."));
  EXPECT_EQ(L"{\"type\":\"codedValue\",\"name\":\"ws1.Continents\",\"description\":\"\",\"codedValues\":[{\"name\":\"Africa\","
            L"\"code\":\"Africa\"},{\"name\":\"Antarctica\",\"code\":\"Antarctica\"}],\"mergePolicy\":\"ovraMPTDefaultValue\","
            L"\"splitPolicy\":\"ovraSPTDefaultValue\"}",
            Text(json));
  json = Json();
  // Without a prefix the name is written as it is. The range limits come out as floating-point
  // numbers, 0.0 and 2000000000.0.
  ASSERT_EQ(S_OK, JSONDeserializerGdbImpl::QueryJSONDomain(CountryDomain(L"pop_est"), json, nullptr));
  EXPECT_EQ(L"{\"type\":\"range\",\"name\":\"PopulationRange\",\"description\":\"Estimated population\",\"range\":[0.0,"
            L"2000000000.0],\"mergePolicy\":\"ovraMPTDefaultValue\",\"splitPolicy\":\"ovraSPTDefaultValue\"}",
            Text(json));
  EXPECT_EQ(E_POINTER, JSONDeserializerGdbImpl::QueryJSONDomain(nullptr, json, nullptr));

  // All codes, and read back into an equal domain.
  json = Json();
  JSONDeserializerGdbImpl::QueryJSONDomain(CountryDomain(L"continent"), json, nullptr);
  ComPtr<IDomain> back;
  // The domain's JSON has no entry for the field type, so the caller has to supply it.
  ASSERT_EQ(S_OK, JSONDeserializerGdbImpl::ToDomain(json, tabulon::kFieldString, &back)) << LastError();
  auto again = Json();
  JSONDeserializerGdbImpl::QueryJSONDomain(back, again, nullptr);
  // Equality is judged by the written JSON, so a property that isn't written wouldn't be noticed
  // if it were lost on the way.
  EXPECT_EQ(Text(json), Text(again));
}

// Only the string field is expected to have a length; the small integer and the object id are
// written without one.
TEST(FieldJSON, WrittenAndReadBack) {
  struct Case {
    const wchar_t* field;
    const wchar_t* json;
  } cases[] = {{L"name", L"{\"name\":\"name\",\"type\":\"ovraFieldTypeString\",\"alias\":\"name\",\"length\":80}"},
               {L"size_class", L"{\"name\":\"size_class\",\"type\":\"ovraFieldTypeSmallInteger\",\"alias\":\"size_class\"}"},
               {L"fid", L"{\"name\":\"fid\",\"type\":\"ovraFieldTypeOID\",\"alias\":\"fid\"}"}};
  auto countries = OpenCountries();
  ComPtr<IFields> fields;
  countries->get_Fields(&fields);
  for (const Case& c : cases) {
    LONG index = -1;
    fields->FindField(BString(c.field), &index);
    ComPtr<IField> field;
    fields->get_Field(index, &field);
    // A new object for each field keeps keys such as length from an earlier case out of the next
    // text.
    auto json = Json();
    ASSERT_EQ(S_OK, JSONSerializerGdbImpl::QueryJSONField(field, json));
    EXPECT_EQ(c.json, Text(json));
  }

  auto array = Make<IJSONArray>(CLSID_JSONArray);
  // The range domain gives neither description nor policies, and label gives no alias, so these
  // must be optional when reading.
  array->FromJSONString(BString(
      L"[{\"name\":\"kind\",\"type\":\"ovraFieldTypeInteger\",\"alias\":\"Kind\",\"editable\":false,\"domain\":{\"type\":\"range\","
      L"\"name\":\"Kinds\",\"range\":[1,5]}},{\"name\":\"label\",\"type\":\"ovraFieldTypeString\",\"length\":50}]"));
  ComPtr<IFields> read;
  ASSERT_EQ(S_OK, JSONDeserializerGdbImpl::ToFields(array, &read)) << LastError();
  LONG count = 0;
  read->get_FieldCount(&count);
  ASSERT_EQ(2, count);
  ComPtr<IField> kind, label;
  read->get_Field(0, &kind);
  read->get_Field(1, &label);
  BString alias;
  kind->get_AliasName(&alias);
  EXPECT_EQ(L"Kind", alias.str());
  // Starts as true so that the false from the JSON has to be written by the getter.
  VARIANT_BOOL editable = VARIANT_TRUE;
  kind->get_Editable(&editable);
  EXPECT_FALSE(editable);
  ComPtr<IDomain> domain;
  ASSERT_EQ(S_OK, kind->get_Domain(&domain));
  VARIANT_BOOL member = VARIANT_TRUE;
  // 6 is just above the range of 1 to 5, which proves that the limits arrived with the domain and
  // not merely its name.
  domain->MemberOf(Variant(6L), &member);
  EXPECT_FALSE(member);
  LONG length = 0;
  label->get_Length(&length);
  EXPECT_EQ(50, length);

  // In order: a field without a name, an unknown field type, an element that isn't an object, and
  // an unknown domain type.
  for (const wchar_t* bad : {L"[{\"type\":\"ovraFieldTypeString\"}]", L"[{\"name\":\"a\",\"type\":\"ovraFieldTypeColour\"}]", L"[1]",
                             L"[{\"name\":\"a\",\"type\":\"ovraFieldTypeInteger\",\"domain\":{\"type\":\"glob\"}}]"}) {
    array->FromJSONString(BString(bad));
    EXPECT_EQ(E_INVALIDARG, JSONDeserializerGdbImpl::ToFields(array, &read)) << bad;
  }
  // The error text belongs to the last refused array, so the glob case has to stay at the end of
  // the list above.
  EXPECT_NE(std::wstring::npos, LastError().find(L"glob"));
}

TEST(GeometryTypeNames, KnownNamesOnly) {
  // The multipatch name yields the null type, the same answer as for an empty or a null name, so a
  // caller can't tell these apart from the result.
  struct Case {
    const wchar_t* name;
    LONG type;
  } cases[] = {{L"ovraGeometryPoint", formix::kGeometryPoint},       {L"ovraGeometryMultipoint", formix::kGeometryMultipoint},
               {L"ovraGeometryPolyline", formix::kGeometryPolyline}, {L"ovraGeometryPolygon", formix::kGeometryPolygon},
               {L"ovraGeometryEnvelope", formix::kGeometryEnvelope}, {L"ovraGeometryMultiPatch", formix::kGeometryNull},
               {L"", formix::kGeometryNull},                         {nullptr, formix::kGeometryNull}};
  // The fallback text is needed because a null name can't be streamed into the failure message.
  for (const Case& c : cases) EXPECT_EQ(c.type, JSONDeserializerGdbImpl::ToGeometryType(c.name)) << (c.name ? c.name : L"null");
}

// S_FALSE means that no reference was given, whether the key is missing or its value is null.
// E_INVALIDARG means that something was given but can't be read as one, such as the text abc or an
// array.
TEST(RequestSpatialReference, NumbersTextsObjectsAndAbsence) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  auto input = Json(L"{\"a\":3857,\"b\":\"4326\",\"c\":{\"wkid\":3857},\"d\":null,\"e\":\"abc\",\"f\":[1]}");
  struct Case {
    const wchar_t* key;
    HRESULT hr;
    LONG code;
  } cases[] = {{L"a", S_OK, 3857}, {L"b", S_OK, 4326},        {L"c", S_OK, 3857},         {L"d", S_FALSE, 0},
               {L"x", S_FALSE, 0}, {L"e", E_INVALIDARG, 0}, {L"f", E_INVALIDARG, 0}};
  for (const Case& c : cases) {
    ComPtr<ISpatialReference> sr;
    EXPECT_EQ(c.hr, JSONHandlerHelpersGDB::ParseSpatialReference(converter, input, c.key, factory, &sr)) << c.key;
    // The code stays 0 when no reference comes back, which is what the table expects for the
    // absent and refused cases.
    LONG code = 0;
    if (sr) sr->get_FactoryCode(&code);
    EXPECT_EQ(c.code, code) << c.key;
  }
}

TEST(DatumTransformations, ParsedFromRequestsAndMatchedToSystems) {
  auto converter = Make<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter);
  // Key d holds a JSON object written as text, hence the doubled escapes. Key h is a number but
  // not a whole one, and j is a whole number that stands for a coordinate system, not a
  // transformation.
  auto input = Json(L"{\"a\":1241,\"b\":\"1241\",\"c\":{\"wkid\":1241},\"d\":\"{\\\"wkid\\\":1241}\",\"e\":null,"
                    L"\"f\":\"x1241\",\"g\":true,\"h\":12.5,\"i\":[1241],\"j\":4326}");
  struct Case {
    const wchar_t* key;
    HRESULT hr;
  } cases[] = {{L"a", S_OK},           {L"b", S_OK},           {L"c", S_OK},           {L"d", S_OK},
               {L"e", S_FALSE},        {L"missing", S_FALSE},  {L"f", E_INVALIDARG},   {L"g", E_INVALIDARG},
               {L"h", E_INVALIDARG},   {L"i", E_INVALIDARG},   {L"j", E_INVALIDARG}};
  for (const Case& c : cases) {
    ComPtr<IGeoTransformation> t;
    EXPECT_EQ(c.hr, GDBGeodesyUtil::ParseGeoTransformation(input, converter, c.key, &t)) << c.key;
    // A transformation is handed out exactly when the call returns S_OK; for S_FALSE and errors
    // the pointer must remain empty.
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(t)) << c.key;
  }

  // NAD27 -> NAD83: forward from NAD27 data to a NAD83 map (also a projected one), reverse
  // the other way, refused for WGS 84.
  ComPtr<IGeoTransformation> t;
  formix::CreateGeoTransformation(1241, &t);
  auto factory = Make<ISpatialReferenceFactory2>(formix::CLSID_SpatialReferenceEnvironment);
  // Builds a reference from its code; each one is a temporary that lives until the end of the
  // checking statement.
  auto sr = [&](LONG code) {
    ComPtr<ISpatialReference> s;
    factory->CreateSpatialReference(code, &s);
    return s;
  };
  struct Match {
    // The order is the map's system first, then the data's. With output 4267 and data 4269 the
    // data is already in the transformation's target system, so it has to run in reverse.
    LONG output, data;
    HRESULT hr;
    LONG direction;
  } matches[] = {{4269, 4267, S_OK, formix::kTransformForward}, {26915, 4267, S_OK, formix::kTransformForward},
                 {4267, 4269, S_OK, formix::kTransformReverse}, {4326, 4267, S_FALSE, -1}};
  for (const Match& m : matches) {
    // Reset for every pair, so a direction left from an earlier match can't pass for the current
    // one. Where nothing matches, -1 is still expected afterwards.
    LONG direction = -1;
    EXPECT_EQ(m.hr, GDBGeodesyUtil::ValidateGeotransform(sr(m.output), sr(m.data), t, &direction)) << m.output;
    EXPECT_EQ(m.direction, direction) << m.output;
  }
}

}  // namespace
