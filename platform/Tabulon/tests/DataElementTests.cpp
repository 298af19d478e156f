// The data element of the sample countries table: its options shape the name, the fields
// written and the service layer id; the content follows what OGR reads.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "Tabulon/DataElement.h"
#include "TestData.h"

namespace {

// What one serialization wrote, copied out of the JSON so that tests can compare plain values. The
// defaults mark what was missing: layerId stays -1 and the texts stay empty.
struct Written {
  std::wstring name, datasetType, geometryType, shapeField;
  std::vector<std::wstring> fields;
  LONG layerId = -1;
  LONG wkid = 0;
  std::wstring popDomain;
};

// Goes from the table to its data element and on to that element's serializer, then reads the JSON
// back. Null options are passed on as they are. The checks are EXPECT, because gtest's ASSERT
// can't be used in a function that returns a value.
Written Write(IPropertySet* options) {
  ComPtr<ITable> table = OpenCountries();
  ComPtr<IDatasetComponent> component;
  EXPECT_EQ(S_OK, table->QueryInterface(IID_IDatasetComponent, component.OutVoid()));
  ComPtr<IDataElement> element;
  EXPECT_EQ(S_OK, component->get_DataElement(&element));
  ComPtr<ICIMJSONSerializable> serializer;
  EXPECT_EQ(S_OK, element->QueryInterface(IID_ICIMJSONSerializable, serializer.OutVoid()));
  ComPtr<IJSONObject> json = Make<IJSONObject>(CLSID_JSONObject);
  EXPECT_EQ(S_OK, serializer->WriteJSON(options, json));
  Written out;
  VARIANT_BOOL found = VARIANT_FALSE;
  // A null object or a missing member gives an empty text, since value is new on each call. The
  // found flag is shared by all reads here, so it tells about the latest one.
  auto text = [&](IJSONObject* object, const wchar_t* name) {
    BString value;
    if (object) object->GetString(BString(name), value.Out(), &found);
    return value.str();
  };
  out.name = text(json, L"name");
  out.datasetType = text(json, L"datasetType");
  out.geometryType = text(json, L"geometryType");
  out.shapeField = text(json, L"shapeFieldName");
  LONG layerId = -1;
  // Copied only when the member was found, so that -1 in the result means no layer id was written.
  if (SUCCEEDED(json->GetLong(BString(L"layerId"), &layerId, &found)) && found) out.layerId = layerId;
  ComPtr<IJSONObject> sr;
  json->GetChild(BString(L"spatialReference"), &sr, &found);
  if (sr) sr->GetLong(BString(L"wkid"), &out.wkid, &found);
  ComPtr<IJSONArray> fields;
  json->GetArray(BString(L"fields"), &fields, &found);
  LONG count = 0;
  if (fields) fields->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> field;
    fields->GetObject(i, &field, &found);
    out.fields.push_back(text(field, L"name"));
    // The domain is kept for this one field; fields without interest to the tests leave popDomain
    // alone.
    if (out.fields.back() == L"pop_est") out.popDomain = text(field, L"domain");
  }
  return out;
}

// Builds a property set from name and value pairs. Sets can be nested by passing one as an
// IUnknown value, as the options below do.
ComPtr<IPropertySet> Set(std::initializer_list<std::pair<const wchar_t*, Variant>> values) {
  ComPtr<IPropertySet> set = Make<IPropertySet>(CLSID_PropertySet);
  for (const auto& [name, value] : values) set->SetProperty(BString(name), value);
  return set;
}

TEST(DataElement, OptionsShapeNameFieldsAndLayerId) {
  const Written all = Write(nullptr);
  EXPECT_EQ(L"countries", all.name);
  EXPECT_EQ(L"ovraDTFeatureClass", all.datasetType);
  EXPECT_EQ(L"ovraGeometryPolygon", all.geometryType);
  EXPECT_EQ(L"geom", all.shapeField);
  EXPECT_EQ(4326, all.wkid);
  EXPECT_EQ(L"PopulationRange", all.popDomain);
  EXPECT_EQ((std::vector<std::wstring>{L"fid", L"pop_est", L"continent", L"name", L"iso_a3", L"gdp_md_est",
                                       L"size_class", L"geom"}),
            all.fields);
  EXPECT_EQ(-1, all.layerId);

  // The fieldNames option is itself a property set keyed by field name: of the eight fields
  // written without options, the two listed here remain.
  ComPtr<IPropertySet> names = Set({{L"name", Variant(L"name")}, {L"geom", Variant(L"geom")}});
  // Keyed by the name of the feature class, so countries finds 7 and that becomes the layerId.
  ComPtr<IPropertySet> ids = Set({{L"countries", Variant(LONG{7})}});
  ComPtr<IPropertySet> options = Set({{L"serializationObjective", Variant(L"fsRestAPI")},
                                      {L"fieldNames", Variant(static_cast<IUnknown*>(names.get()))},
                                      {L"featureclassNameServiceLayerIdMap", Variant(static_cast<IUnknown*>(ids.get()))}});
  const Written some = Write(options);
  EXPECT_EQ((std::vector<std::wstring>{L"name", L"geom"}), some.fields);
  EXPECT_EQ(7, some.layerId);
}

}  // namespace
