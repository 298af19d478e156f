// A row's property set against what OGR reads of the same row.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Mervel/AttributeUtil.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/GdalDrivers.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Formix/Geometry.h>
#include <Servimo/MEMap.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>
#include <ole/numbers.h>

#include "TestSupport.h"

namespace {

// The creation result is not checked here; a failure shows up as a null pointer in the test that
// uses it.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> object;
  QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), object.OutVoid());
  return object;
}

template <class I>
ComPtr<I> Parse(const wchar_t* json) {
  ComPtr<ICIMSerializer> serializer = Make<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_EQ(S_OK, serializer->FromJSON(json, &object)) << json;
  // Null when the JSON describes an object of another kind, which the fixture asserts against.
  return object.As<I>();
}

// A feature layer over a feature class with a layer definition.
class TestLayer final : public QzObject<IMELayer> {
 public:
  TestLayer(IFeatureClass* featureClass, ICIMLayerDefinition* definition)
      : featureClass_(featureClass), definition_(definition) {}
  HRESULT get_Name(BSTR* name) override { return BString(L"parcels").CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return *valid = VARIANT_TRUE, S_OK; }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override {
    // Detaching a temporary ComPtr gives the caller a reference of its own while the member keeps
    // its one.
    return (*definition = ComPtr<ICIMLayerDefinition>(definition_).Detach()) ? S_OK : S_FALSE;
  }
  HRESULT get_TypeText(BSTR* text) override { return BString(L"Feature Layer").CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override { return *flags = 0, S_OK; }
  HRESULT get_Extent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    return (*featureClass = ComPtr<IFeatureClass>(featureClass_).Detach()) ? S_OK : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override { return *type = 0, S_OK; }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override { return *connection = nullptr, S_FALSE; }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }

 private:
  ComPtr<IFeatureClass> featureClass_;
  ComPtr<ICIMLayerDefinition> definition_;
};

// Two parcels in a GeoPackage written by OGR: "kind" has a coded-value domain whose names
// differ from the codes; the second parcel's kind is no code of it. (GeoPackages of this
// GDAL keep no aliases; an in-memory table below gives them.)
class AttributeUtilTest : public ::testing::Test {
 protected:
  // Writes the file with OGR and then opens it through the workspace classes, so the tests can
  // compare two separate readings of the same rows.
  void SetUp() override {
    QzRegisterGdalDrivers();
    path_ = (dir_ / "parcels.gpkg").string();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GPKG");
    ASSERT_NE(nullptr, driver);
    GDALDataset* dataset = driver->Create(path_.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(nullptr, dataset);
    std::map<std::string, std::string> codes{{"c", "Commercial"}, {"r", "Residential"}};
    std::vector<OGRCodedValue> values;
    for (auto& [code, name] : codes) values.push_back({CPLStrdup(code.c_str()), CPLStrdup(name.c_str())});  // the domain owns them
    std::string failure;
    // The domain goes in before the layer, whose "kind" field refers to it by name.
    ASSERT_TRUE(dataset->AddFieldDomain(
        std::make_unique<OGRCodedFieldDomain>("Kinds", "", OFTString, OFSTNone, std::move(values)), failure))
        << failure;
    OGRLayer* layer = dataset->CreateLayer("parcels", nullptr, wkbPoint, nullptr);
    ASSERT_NE(nullptr, layer);
    OGRFieldDefn kind("kind", OFTString);
    kind.SetDomainName("Kinds");
    OGRFieldDefn area("area", OFTReal), opened("opened", OFTDate), note("note", OFTString);
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&kind));
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&area));
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&opened));
    ASSERT_EQ(OGRERR_NONE, layer->CreateField(&note));
    // Row 1 gets "r", which the domain knows, and row 2 gets "x", which it does not.
    const char* kinds[] = {"r", "x"};
    for (int i = 0; i < 2; ++i) {
      OGRFeature feature(layer->GetLayerDefn());
      feature.SetField("kind", kinds[i]);
      // Areas are 12.5 and 13.5, both exact in binary, so the tests can compare them for equality.
      // "note" is left unset to give a null value.
      feature.SetField("area", 12.5 + i);
      feature.SetField("opened", 2020, 5, 17 + i);
      OGRPoint point(3 + i, 4);
      feature.SetGeometry(&point);
      ASSERT_EQ(OGRERR_NONE, layer->CreateFeature(&feature));
    }
    // Closing writes out what is pending; the workspace must not open the file before that.
    GDALClose(dataset);

    ComPtr<IWorkspaceFactory> factory = Make<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
    ComPtr<IWorkspace> workspace;
    ASSERT_TRUE(factory);
    ASSERT_EQ(S_OK, factory->OpenFromFile(BString(ole::FromUtf8(path_)), &workspace));
    ASSERT_EQ(S_OK, workspace->OpenTable(BString(L"parcels"), &table_));
    // The description spells "AREA" while the column is "area", so hiding it also shows that the
    // match ignores case.
    definition_ = Parse<ICIMLayerDefinition>(
        LR"({"type":"CIMFeatureLayer","name":"parcels","featureTable":{"type":"CIMFeatureTable",)"
        LR"("fieldDescriptions":[{"type":"CIMFieldDescription","fieldName":"AREA","visible":false}]}})");
    ASSERT_TRUE(definition_);
    // Held as IUnknown because that is how the source is passed to QueryPropertySet.
    layer_ = QzMakeObject<TestLayer, IUnknown>(table_.As<IFeatureClass>().get(), definition_.get());
  }

  // The properties of parcel `oid` by name.
  std::map<std::wstring, Variant> Query(long oid, IUnknown* source, bool fieldNames, bool codeNames, bool shape,
                                        bool visibleOnly, bool isLayer, HRESULT expected = S_OK) {
    // Collected into a map, so a name that occurs twice would collapse and show up in the size
    // check of the first test.
    std::map<std::wstring, Variant> properties;
    ComPtr<IRow> row;
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_EQ(S_OK, table_->GetRow(oid, &row));
    ComPtr<IPropertySet2> set = Make<IPropertySet2>(CLSID_PropertySet);
    // The set is read out even when a refusal is expected, which lets a caller check that nothing
    // was written to it.
    EXPECT_EQ(expected, AttributeUtil::QueryPropertySet(row, source, fieldNames, codeNames, shape, set, visibleOnly, isLayer));
    LONG count = 0;
    set->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BString name;
      Variant value;
      EXPECT_EQ(S_OK, set->GetPropertyAt(i, name.Out(), &value));
      properties[name.c_str()] = value;
    }
    return properties;
  }

  // A value that has no text form gives its type number, so a VT_UNKNOWN reads as "<13>" and a
  // failed comparison shows the type.
  static std::wstring Text(const Variant& value) {
    Variant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return L"<" + std::to_wstring(value.vt) + L">";
    return text.bstrVal ? text.bstrVal : L"";
  }

  // Declared first and so destroyed last, after the table that has its file open is released.
  ovra::test::TempDir dir_{"attribute-util"};
  std::string path_;
  ComPtr<ITable> table_;
  ComPtr<ICIMLayerDefinition> definition_;
  ComPtr<IUnknown> layer_;
};

// A feature layer's flags as the feature resource passes them: every field by name with
// the value OGR reads, the shape as its own property.
TEST_F(AttributeUtilTest, FieldNamesAndTheRowsValuesWithTheShape) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(dataset);
  OGRLayer* layer = dataset->GetLayerByName("parcels");
  std::unique_ptr<OGRFeature> feature(layer->GetFeature(1));
  ASSERT_TRUE(feature);
  // The flags in order: field names, raw codes instead of their names, shape included, hidden
  // fields kept, source is a layer.
  const auto properties = Query(1, layer_.get(), true, false, true, false, true);

  // OGR counts neither the FID nor the geometry as fields, hence the two extra: 4 + 2 = 6
  // properties.
  ASSERT_EQ(static_cast<size_t>(feature->GetFieldCount() + 2), properties.size());
  EXPECT_EQ(L"1", Text(properties.at(ole::FromUtf8(layer->GetFIDColumn()))));
  for (int i = 0; i < feature->GetFieldCount(); ++i) {
    const std::wstring name = ole::FromUtf8(feature->GetFieldDefnRef(i)->GetNameRef());
    ASSERT_TRUE(properties.count(name)) << name;
    const Variant& value = properties.at(name);
    // This is the branch "note" takes; a null must arrive as VT_NULL and not as an empty string.
    if (!feature->IsFieldSetAndNotNull(i)) {
      EXPECT_EQ(VT_NULL, value.vt) << name;
    } else if (feature->GetFieldDefnRef(i)->GetType() == OFTDate) {
      int y, m, d, h, min, tz;
      float s;
      feature->GetFieldAsDateTime(i, &y, &m, &d, &h, &min, &s, &tz);
      std::tm tm{};
      // tm counts years from 1900 and months from 0, so 2020-05-17 becomes 120, 4, 17. timegm
      // reads it as UTC and gives 1589673600 seconds, or 1589673600000 milliseconds, whatever the
      // time zone of the machine.
      tm.tm_year = y - 1900, tm.tm_mon = m - 1, tm.tm_mday = d;
      ASSERT_EQ(VT_DATE, value.vt) << name;
      EXPECT_EQ(static_cast<double>(timegm(&tm)) * 1000.0, ole::EpochMillisOfDate(value.date));
    } else if (feature->GetFieldDefnRef(i)->GetType() == OFTReal) {
      // Converted on a copy, since the property is const and may hold another numeric type.
      Variant number = value;
      ASSERT_TRUE(number.ChangeType(VT_R8)) << name;
      EXPECT_EQ(feature->GetFieldAsDouble(i), number.dblVal) << name;
    } else {
      // "kind" lands here and must still be the code "r", because code names were not asked for.
      EXPECT_EQ(ole::FromUtf8(feature->GetFieldAsString(i)), Text(value)) << name;
    }
  }
  const Variant& shape = properties.at(ole::FromUtf8(layer->GetGeometryColumn()));
  ASSERT_EQ(VT_UNKNOWN, shape.vt);
  // The temporary ComPtr takes its own reference, so the variant keeps the one it releases later.
  ComPtr<IPoint> point = ComPtr<IUnknown>(shape.punkVal).As<IPoint>();
  ASSERT_TRUE(point);
  double x = 0, y = 0;
  point->get_X(&x), point->get_Y(&y);
  const OGRPoint* expected = feature->GetGeometryRef()->toPoint();
  EXPECT_EQ(expected->getX(), x);
  EXPECT_EQ(expected->getY(), y);
}

// Each flag changes the set as documented, checked against OGR's domain.
TEST_F(AttributeUtilTest, EachFlagChangesTheSet) {
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR));
  ASSERT_TRUE(dataset);
  OGRLayer* layer = dataset->GetLayerByName("parcels");
  const OGRFieldDefn* kind = layer->GetLayerDefn()->GetFieldDefn(layer->GetLayerDefn()->GetFieldIndex("kind"));
  const auto* domain = dynamic_cast<const OGRCodedFieldDomain*>(dataset->GetFieldDomain(kind->GetDomainName()));
  // Covers two failures at once: the cast gives null for a missing domain and for one that is not
  // a coded-value domain.
  ASSERT_TRUE(domain);
  std::wstring residential;
  // The enumeration has no count; an entry with a null code ends it.
  for (const OGRCodedValue* code = domain->GetEnumeration(); code->pszCode; ++code)
    if (std::string(code->pszCode) == "r") residential = ole::FromUtf8(code->pszValue);
  const std::wstring shape = ole::FromUtf8(layer->GetGeometryColumn());

  // The expected name is looked up in the domain, so the test does not repeat the literal from the
  // fixture.
  EXPECT_EQ(residential, Text(Query(1, layer_.get(), true, true, true, false, true).at(L"kind")));
  // A value outside the domain comes through unchanged instead of being dropped or emptied.
  EXPECT_EQ(L"x", Text(Query(2, layer_.get(), true, true, true, false, true).at(L"kind")));  // no code of it
  // For a layer, switching the shape flag off removes the geometry property altogether.
  EXPECT_FALSE(Query(1, layer_.get(), true, false, false, false, true).count(shape));
  // The description hides "area" only because visibleOnly is set; the first test, without that
  // flag, finds the field.
  EXPECT_FALSE(Query(1, layer_.get(), true, false, true, true, true).count(L"area"));

  // A standalone table's definition: no field is the shape; its descriptions hide fields.
  ComPtr<ICIMDisplayTableDefinition> display;
  ASSERT_EQ(S_OK, definition_.As<ICIMFeatureLayerDefinition>()->get_FeatureTable(&display));
  // Shape is off here as well, but the last flag says the source is a table, so the geometry stays
  // in as an ordinary field.
  auto table = Query(1, display.get(), true, false, false, true, false);
  EXPECT_TRUE(table.count(shape));
  EXPECT_FALSE(table.count(L"area"));
  // Without a source there are no descriptions to hide anything, so "area" remains although
  // visibleOnly is set.
  EXPECT_TRUE(Query(1, nullptr, true, false, false, true, false).count(L"area"));

  // A source of the other kind is refused.
  EXPECT_TRUE(Query(1, display.get(), true, false, true, false, true, E_INVALIDARG).empty());
  // The mirror case: a layer passed with the flag for a table. Both refusals must also leave the
  // set empty.
  EXPECT_TRUE(Query(1, layer_.get(), true, false, true, false, false, E_INVALIDARG).empty());
}

// Aliases name the properties in place of the field names (a field without one keeps its
// name); two fields of one alias are refused.
TEST(AttributeUtil, AliasesNameTheProperties) {
  // In memory, because the aliases have to be kept and the GeoPackage of the fixture would lose
  // them.
  auto factory = Make<IWorkspaceFactory>(tabulon::CLSID_InMemoryWorkspaceFactory);
  BString path;
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->Create(nullptr, BString(L"attribute-aliases"), &path));
  ASSERT_EQ(S_OK, factory->OpenFromFile(path, &workspace));
  // Creates a table of string columns, stores one row with "r" in the first column, and returns
  // the row as read back from the table.
  auto makeTable = [&](const wchar_t* name, std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> columns) {
    auto fields = Make<IFieldsEdit>(tabulon::CLSID_Fields);
    for (auto [field, alias] : columns) {
      auto edit = Make<IFieldEdit>(tabulon::CLSID_Field);
      edit->put_Name(BString(field));
      edit->put_AliasName(BString(alias));
      edit->put_Type(tabulon::kFieldString);
      fields->AddField(edit.As<IField>());
    }
    ComPtr<ITable> table;
    // These checks do not stop the lambda; the tests assert the returned row instead.
    EXPECT_EQ(S_OK, workspace->CreateTable(BString(name), fields.As<IFields>(), &table));
    ComPtr<IRow> row;
    EXPECT_EQ(S_OK, table->CreateRow(&row));
    LONG index = -1;
    table->FindField(BString(columns.begin()->first), &index);
    row->put_Value(index, Variant(L"r"));
    EXPECT_EQ(S_OK, row->Store());
    LONGLONG oid = -1;
    row->get_OID(&oid);
    ComPtr<IRow> stored;
    // Fetched again by its id, so the query works on the stored row and not on the one just
    // edited.
    EXPECT_EQ(S_OK, table->GetRow(oid, &stored));
    return stored;
  };
  // "kind" has an alias of its own and "note" an empty one, which covers both the renaming and the
  // fallback to the field name.
  ComPtr<IRow> row = makeTable(L"aliased", {{L"kind", L"Kind of parcel"}, {L"note", L""}});
  ASSERT_TRUE(row);
  ComPtr<IPropertySet2> set = Make<IPropertySet2>(CLSID_PropertySet);
  // With fieldNames false the aliases are used. No source is given, so there is no layer or
  // definition to consult.
  ASSERT_EQ(S_OK, AttributeUtil::QueryPropertySet(row, nullptr, false, false, true, set, false, false));
  Variant value;
  EXPECT_EQ(S_OK, set->GetProperty(BString(L"Kind of parcel"), &value));
  EXPECT_EQ(std::wstring(L"r"), value.bstrVal ? value.bstrVal : L"");
  LONG index = -1;
  set->IndexOf(BString(L"kind"), &index);
  // The alias replaces the field name; the value is not listed under both.
  EXPECT_EQ(-1, index);
  set->IndexOf(BString(L"note"), &index);
  EXPECT_NE(-1, index);
  // The same set again is refused: it is no longer empty.
  EXPECT_EQ(E_INVALIDARG, AttributeUtil::QueryPropertySet(row, nullptr, false, false, true, set, false, false));

  // The aliases differ only in case, so the refusal below shows that names are compared without
  // regard to it.
  ComPtr<IRow> twice = makeTable(L"twice", {{L"a", L"Size"}, {L"b", L"SIZE"}});
  ASSERT_TRUE(twice);
  ComPtr<IPropertySet> other = Make<IPropertySet>(CLSID_PropertySet);
  EXPECT_EQ(E_INVALIDARG, AttributeUtil::QueryPropertySet(twice, nullptr, false, false, true, other, false, false));
  // Starts at -1 so that a count that was not written cannot pass for zero.
  LONG left = -1;
  other->get_Count(&left);
  EXPECT_EQ(0, left);
  // The refused call left the set empty, so it can be used again. By field name the columns are
  // "a" and "b", which do not clash.
  EXPECT_EQ(S_OK, AttributeUtil::QueryPropertySet(twice, nullptr, true, false, true, other, false, false));
}

}  // namespace
