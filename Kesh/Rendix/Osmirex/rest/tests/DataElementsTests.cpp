// queryDataElements on the sample map (0 cities, 1 the group "Boundaries", 2 countries,
// 3 the table "Country facts"), compared with OGR; the utility network and parcel fabric
// branches and a failing data element on stand-in layers.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <Qzbase/PropertySet.h>
#include <Qzbase/QzObject.h>
#include <Qzbase/Variant.h>
#include <Servimo/DynamicMapService.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/DataElement.h>
#include <Tabulon/RelQueryTable.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "rest/LayerDataElement.h"
#include "rest/QueryDataElements.h"
#include <Qzbase/GdalDrivers.h>

namespace ovra {
namespace {

// The JSON object of a byte-array answer (tagged 27), or null.
ComPtr<IJSONObject> BodyOf(const RESTAnswer& answer) {
  // Another tag or a null array gives null. The helpers below accept null, so a missing body ends
  // as an empty id list or a failed assertion and not as a crash.
  if (answer.response.vt != 27 || !answer.response.parray) return nullptr;
  LONG upper = -1;
  void* data = nullptr;
  SafeArrayGetUBound(answer.response.parray, 1, &upper);
  SafeArrayAccessData(answer.response.parray, &data);
  // The upper bound is inclusive, so with a lower bound of 0 the length is one more: bound 9 means
  // 10 bytes, and -1 means an empty array.
  const std::string text(static_cast<const char*>(data), static_cast<size_t>(upper + 1));
  SafeArrayUnaccessData(answer.response.parray);
  return JsonOf(ole::FromUtf8(text).c_str());
}

// Null in gives null out, so calls can be chained and the caller needs one check at the end.
ComPtr<IJSONArray> ArrayOf(IJSONObject* object, const wchar_t* name) {
  ComPtr<IJSONArray> array;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetArray(BString(name), &array, &found);
  return array;
}

std::vector<LONG> LayerIdsOf(IJSONObject* body) {
  std::vector<LONG> ids;
  ComPtr<IJSONArray> elements = ArrayOf(body, L"layerDataElements");
  LONG count = 0;
  if (elements) elements->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IJSONObject> element;
    VARIANT_BOOL found = VARIANT_FALSE;
    // An element without a layerId is listed as -1 and not skipped, so it shows up when the ids
    // are compared.
    LONG id = -1;
    elements->GetObject(i, &element, &found);
    if (element) element->GetLong(BString(L"layerId"), &id, &found);
    ids.push_back(id);
  }
  return ids;
}

class QueryDataElementsTest : public SampleMapFixture {
 protected:
  RESTAnswer Ask(const wchar_t* input) {
    // The path is empty because the operation belongs to the service itself and not to a layer
    // below it.
    return Dispatch(service_, L"Map", L"", L"queryDataElements", input, L"json");
  }
};

TEST_F(QueryDataElementsTest, RequestedIdsInFirstOrderElseEveryLayerAndTable) {
  // A list without entries and a value that is no list both mean everything, which leaves out
  // group layer 1. A list whose ids fit nothing, such as 999 or the group, answers an empty array
  // instead. Repeats and entries that are not numbers are skipped: [3,0,3] gives 3, 0.
  const struct {
    const wchar_t* input;
    std::vector<LONG> ids;
  } cases[] = {
      {LR"({"layers":[3,0,3]})", {3, 0}}, {LR"({"layers":[]})", {0, 2, 3}}, {LR"({"layers":[999]})", {}},
      {LR"({"layers":"x"})", {0, 2, 3}},  {LR"({"layers":["a",2]})", {2}},  {LR"({"layers":[1]})", {}},
      {L"", {0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ole::ToUtf8(c.input));
    const RESTAnswer answer = Ask(c.input);
    ASSERT_EQ(S_OK, answer.hr);
    EXPECT_EQ(L"text/plain", answer.ContentType());
    EXPECT_EQ(c.ids, LayerIdsOf(BodyOf(answer)));
  }
  // Input that cannot be parsed is refused, whereas absent input in the last row above means every
  // layer and table.
  EXPECT_EQ(400, Ask(LR"({"layers":)").ErrorCode());
}

std::wstring TextOf(IJSONObject* object, const wchar_t* name) {
  BString text;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetString(BString(name), text.Out(), &found);
  return text.str();
}

// Integers and reals are split by their OGR subtype, so a 16-bit field must not be reported as a
// plain integer. Other OGR types have no expected name here, and their empty text differs from any
// type name the service writes.
const wchar_t* ExpectedType(const OGRFieldDefn& field) {
  switch (field.GetType()) {
    case OFTString: return L"ovraFieldTypeString";
    case OFTInteger: return field.GetSubType() == OFSTInt16 ? L"ovraFieldTypeSmallInteger" : L"ovraFieldTypeInteger";
    case OFTInteger64: return L"ovraFieldTypeBigInteger";
    case OFTReal: return field.GetSubType() == OFSTFloat32 ? L"ovraFieldTypeSingle" : L"ovraFieldTypeDouble";
    default: return L"";
  }
}

TEST_F(QueryDataElementsTest, FieldsAndTypesAreOGRs) {
  const RESTAnswer answer = Ask(LR"({"layers":[2,3]})");
  ComPtr<IJSONArray> elements = ArrayOf(BodyOf(answer), L"layerDataElements");
  ASSERT_TRUE(elements);
  // GDAL opens a file through its registered drivers, so this has to come before the Open below.
  QzRegisterGdalDrivers();
  GDALDataset* gpkg = GDALDataset::Open(ole::ToUtf8(SamplePath("naturalearth.gpkg").c_str()).c_str(), GDAL_OF_VECTOR);
  ASSERT_TRUE(gpkg);
  for (LONG i = 0; i < 2; ++i) {
    ComPtr<IJSONObject> element, dataElement;
    VARIANT_BOOL found = VARIANT_FALSE;
    elements->GetObject(i, &element, &found);
    ASSERT_TRUE(element);
    element->GetChild(BString(L"dataElement"), &dataElement, &found);
    const std::wstring name = TextOf(dataElement, L"name");
    SCOPED_TRACE(ole::ToUtf8(name.c_str()));
    // The data element's name is used to look up the table in the file, so it has to be the name
    // of the table and not a title shown in the map.
    OGRLayer* layer = gpkg->GetLayerByName(ole::ToUtf8(name.c_str()).c_str());
    ASSERT_TRUE(layer);
    std::map<std::wstring, std::wstring> written;
    ComPtr<IJSONArray> fields = ArrayOf(dataElement, L"fields");
    LONG count = 0;
    if (fields) fields->GetCount(&count);
    for (LONG f = 0; f < count; ++f) {
      ComPtr<IJSONObject> field;
      fields->GetObject(f, &field, &found);
      written[TextOf(field, L"name")] = TextOf(field, L"type");
    }
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    for (int f = 0; f < defn->GetFieldCount(); ++f) {
      const OGRFieldDefn& field = *defn->GetFieldDefn(f);
      const std::wstring fieldName = ole::FromUtf8(field.GetNameRef());
      // Checked first because operator[] would insert a missing name, which would also upset the
      // count compared after the loop.
      ASSERT_TRUE(written.count(fieldName)) << field.GetNameRef();
      EXPECT_EQ(ExpectedType(field), written[fieldName]) << field.GetNameRef();
    }
    // OGR keeps the id column and the geometry apart from the attribute fields, while the data
    // element lists them together. With 10 attributes and one geometry, 12 names are expected; for
    // a table without geometry, 11.
    EXPECT_EQ(static_cast<size_t>(defn->GetFieldCount() + 1 + defn->GetGeomFieldCount()), written.size());
    if (defn->GetGeomFieldCount() > 0) {
      EXPECT_EQ(L"ovraDTFeatureClass", TextOf(dataElement, L"datasetType"));
      EXPECT_TRUE(written.count(TextOf(dataElement, L"shapeFieldName")));
    } else {
      EXPECT_EQ(L"ovraDTTable", TextOf(dataElement, L"datasetType"));
    }
  }
  GDALClose(gpkg);
}

// --- stand-in layers and datasets

// A dataset with a data element whose write succeeds or fails, and parcel types.
class FakeDataset : public QzObject<IDataElement, ICIMJSONSerializable, IParcelFabricDataset> {
 public:
  HRESULT get_Name(BSTR* name) override { return BString(L"fabric").CopyTo(name); }
  HRESULT get_DatasetType(LONG* type) override { return *type = 0, S_OK; }
  // The name is added before the result is chosen, so a failing write leaves a half-filled object
  // behind. The test of failing elements relies on this to show that such an object is not put in
  // the answer.
  HRESULT WriteJSON(IUnknown*, IUnknown* target) override {
    ComPtr<IJSONObject> json;
    target->QueryInterface(IID_IJSONObject, json.OutVoid());
    json->AddString(BString(L"name"), BString(L"partial"));
    return failWrite_ ? E_FAIL : S_OK;
  }
  HRESULT GetParcelTypes(ILongArray** first, ILongArray** second) override {
    if (failTypes_) return E_FAIL;
    return Pair(types_, first, second);
  }
  // Hands out two empty arrays and succeeds, so the pairs a test sets in types_ are the only
  // parcel types there are.
  HRESULT GetLargeParcelTypes(ILongArray** first, ILongArray** second) override { return Pair({}, first, second); }
  // Records what the code under test hands back, replacing an earlier list. The values stay flat,
  // two in a row for each pair.
  HRESULT put_ParcelTypeLayerIds(ILongArray* pairs) override {
    LONG count = 0;
    pairs->get_Count(&count);
    received_.clear();
    for (LONG i = 0; i < count; ++i) {
      LONG value = 0;
      pairs->get_Element(i, &value);
      received_.push_back(value);
    }
    return S_OK;
  }
  bool failWrite_ = false;
  bool failTypes_ = false;
  // Pairs of class ids, handed out by GetParcelTypes as two arrays of equal length in which the
  // same index belongs together.
  std::vector<std::pair<LONG, LONG>> types_;
  std::vector<LONG> received_;

 private:
  // Splits the pairs into two parallel arrays. Detaching gives the references to the caller, who
  // has to release them.
  static HRESULT Pair(const std::vector<std::pair<LONG, LONG>>& types, ILongArray** first, ILongArray** second) {
    ComPtr<ILongArray> a = CreateLongArray(), b = CreateLongArray();
    for (const auto& [p, q] : types) {
      a->Add(p);
      b->Add(q);
    }
    *first = a.Detach();
    *second = b.Detach();
    return S_OK;
  }
};

// A layer that is a utility network layer, a parcel fabric layer, both or neither, over a
// dataset that may be missing, or a feature layer of a class.
class FakeLayer : public QzObject<IMELayer, IUtilityNetworkLayer, IParcelFabricLayer> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if ((iid == IID_IUtilityNetworkLayer && !network_) || (iid == IID_IParcelFabricLayer && !fabric_)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return QzObject::QueryInterface(iid, out);
  }
  HRESULT get_UtilityNetwork(IUnknown** network) override { return Hand(network); }
  HRESULT get_ParcelFabric(IUnknown** dataset) override { return Hand(dataset); }
  HRESULT get_Name(BSTR* name) override { return BString(L"fake").CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return *valid = VARIANT_TRUE, S_OK; }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override { return *definition = nullptr, S_FALSE; }
  HRESULT get_TypeText(BSTR* text) override { return BString(L"Fake Layer").CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override { return *flags = 1, S_OK; }
  HRESULT get_Extent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  // A layer without a class answers null and S_FALSE, which is a success code, so callers have to
  // look at the pointer too.
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    featureClass_.CopyTo(featureClass);
    return featureClass_ ? S_OK : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override { return *type = 0, S_OK; }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override { return *connection = nullptr, S_FALSE; }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }
  bool network_ = false;
  bool fabric_ = false;
  // Several layers may share one dataset, so its switches act on all of them.
  ComPtr<FakeDataset> dataset_;
  ComPtr<IFeatureClass> featureClass_;

 private:
  // Goes through IDataElement because the dataset reaches IUnknown by several bases and a direct
  // conversion would be ambiguous. The extra AddRef is the reference the caller receives. Without
  // a dataset the answer is null with S_FALSE.
  HRESULT Hand(IUnknown** out) {
    *out = dataset_ ? static_cast<IDataElement*>(dataset_.get()) : nullptr;
    if (*out) (*out)->AddRef();
    return dataset_ ? S_OK : S_FALSE;
  }
};

// Ids of stand-in layers, listed in the order added.
class FakeLayerIds : public MapLayerIDs {
 public:
  // The list keeps its own reference while the local pointer lets go on return. The raw pointer
  // therefore stays valid as long as this object lives and must not be released by the caller.
  FakeLayer* Add(long id) {
    ComPtr<FakeLayer> layer;
    layer.Attach(new FakeLayer());
    layers_.emplace_back(id, ComPtr<IMELayer>(static_cast<IMELayer*>(layer.get())));
    return layer.get();
  }
  void AddClassLayer(long id, IFeatureClass* featureClass) { Add(id)->featureClass_ = featureClass; }
};

class LayerDataElementTest : public SampleMapFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first because the map is taken from the instance it sets up.
    SampleMapFixture::SetUp();
    map_ = instance_->engine->GetMap();
    dataset_.Attach(new FakeDataset());
  }
  // The feature class of a sample layer, whose class id the parcel types name.
  IFeatureClass* SampleClass(long id, LONG* classId) {
    IFeatureClass* featureClass = nullptr;
    instance_->engine->Layer(id)->get_FeatureClass(&featureClass);
    ComPtr<IFeatureClass> owned;
    // Takes over the reference that get_FeatureClass gave out. Storing it in classes_ keeps the
    // class alive until the fixture ends, so the returned raw pointer needs no release.
    owned.Attach(featureClass);
    owned.As<IObjectClass>()->get_ObjectClassID(classId);
    classes_.push_back(owned);
    return featureClass;
  }
  // Success becomes empty text, so a table of cases can hold L"" where no error is expected.
  static std::wstring Message(const RESTErrorPtr& error) { return error ? error->Message() : L""; }
  IMEMap* map_ = nullptr;
  ComPtr<FakeDataset> dataset_;
  std::vector<ComPtr<IFeatureClass>> classes_;
};

TEST_F(LayerDataElementTest, UtilityNetworkAndParcelFabricLayers) {
  // A missing dataset is an error for either special kind, each with its own message. A layer of
  // neither kind without a class gives no error and no element, so a null element alone does not
  // mean failure.
  const struct {
    bool network, fabric, dataset, failTypes;
    const wchar_t* error;
    bool element;
  } cases[] = {
      {true, false, true, false, L"", true},
      {true, true, true, true, L"", true},  // a network first, its parcel types never read
      {true, false, false, false, L"Invalid utilitynetwork layer encountered.", false},
      {false, true, false, false, L"Invalid parcel fabric layer encountered.", false},
      {false, true, true, true, L"Invalid parcel fabric Parcel types.", false},
      {false, true, true, false, L"", true},
      {false, false, true, false, L"", false},  // neither kind, no class, no table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.network << c.fabric << c.dataset << c.failTypes);
    FakeLayerIds ids;
    FakeLayer* layer = ids.Add(7);
    layer->network_ = c.network;
    layer->fabric_ = c.fabric;
    if (c.dataset) layer->dataset_ = dataset_;
    // Set for each row because the dataset is shared by all of them and would otherwise keep the
    // value of the row before.
    dataset_->failTypes_ = c.failTypes;
    ComPtr<IDataElement> element;
    RESTErrorPtr error = GetLayerDataElement(&ids, map_, 7, element);
    EXPECT_EQ(c.error, Message(error));
    if (error) {
      EXPECT_EQ(400, error->Code());
    }
    EXPECT_EQ(c.element, element != nullptr);
  }
}

TEST_F(LayerDataElementTest, ParcelTypesNameTheServiceIdsOfTheirClasses) {
  LONG cities = -1, countries = -1;
  FakeLayerIds ids;
  FakeLayer* fabric = ids.Add(9);
  fabric->fabric_ = true;
  fabric->dataset_ = dataset_;
  ids.AddClassLayer(4, SampleClass(0, &cities));
  ids.AddClassLayer(5, SampleClass(2, &countries));
  // Both classes in the service; the second only; neither.
  dataset_->types_ = {{cities, countries}, {900, countries}, {900, 901}};
  ComPtr<IDataElement> element;
  ASSERT_FALSE(GetLayerDataElement(&ids, map_, 9, element));
  EXPECT_TRUE(element);
  // The list pairs the first class of a type with its service id. Cities is layer 4, giving
  // {cities, 4}. Class 900 has no layer but its partner countries has one, so the pair is kept as
  // {900, -1}. For 900 and 901 neither class has a layer, and the pair is dropped.
  EXPECT_EQ((std::vector<LONG>{cities, 4, 900, -1}), dataset_->received_);
  long serviceId = 0;
  // Without a map the search is refused with a message; it does not answer that the class was not
  // found.
  EXPECT_EQ(L"Invalid argument in parsing parcel fabric layer definition.",
            Message(FindServiceIdOfClass(&ids, nullptr, cities, &serviceId)));
}

TEST_F(LayerDataElementTest, AFailingDataElementIsLeftOutAndLogged) {
  FakeLayerIds ids;
  for (long id : {1L, 2L}) {
    FakeLayer* layer = ids.Add(id);
    layer->network_ = true;
    layer->dataset_ = dataset_;
  }
  // A dataset of its own, so that the write fails for layer 3 and not for the two layers sharing
  // dataset_.
  ComPtr<FakeDataset> failing;
  failing.Attach(new FakeDataset());
  failing->failWrite_ = true;
  FakeLayer* bad = ids.Add(3);
  bad->network_ = true;
  bad->dataset_ = failing;
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  ComPtr<IJSONArray> elements = CreateJSONArray();
  ComPtr<IJSONObject> root = CreateJSONObject();
  LogCapture log;
  // The failing layer stands in the middle of the requested ids, so layer 2 shows that the work
  // goes on after it. The call itself reports no error.
  ASSERT_FALSE(WriteLayerDataElements(&ids, map_, {1, 3, 2}, {}, options, elements, ServerLogger()));
  // LayerIdsOf reads the array as a member of a body, so it is wrapped in an object of that shape.
  root->AddArray(BString(L"layerDataElements"), elements);
  EXPECT_EQ((std::vector<LONG>{1, 2}), LayerIdsOf(root));
  bool logged = false;
  // Other records may be logged as well, so the loop looks for one of level 2 that names the layer
  // left out.
  for (const QzLogRecord& record : log.sink->Records())
    logged = logged || (record.level == 2 && record.text.find(L"layer 3") != std::wstring::npos);
  EXPECT_TRUE(logged);
}

// A layer whose class is a join gives the data element of the join's source table, which
// names the same table OGR reads.
TEST_F(LayerDataElementTest, AJoinGivesItsSourceTablesElement) {
  LONG classId = -1;
  // The join works on tables, so the feature class is asked for its ITable side.
  ComPtr<ITable> countries = ComPtr<IFeatureClass>(SampleClass(2, &classId)).As<ITable>();
  ComPtr<ITable> facts(instance_->engine->Table(3));
  ASSERT_TRUE(countries && facts);
  ComPtr<IMemoryRelationshipClassFactory> relationships;
  ComPtr<IRelQueryTableFactory> joins;
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_MemoryRelationshipClassFactory, nullptr, CLSCTX_ALL,
                                   IID_IMemoryRelationshipClassFactory, relationships.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(tabulon::CLSID_RelQueryTableFactory, nullptr, CLSCTX_ALL, IID_IRelQueryTableFactory,
                                   joins.OutVoid()));
  ComPtr<IUnknown> relationship;
  ComPtr<ITable> joined;
  // The relationship exists in memory and ties both tables by equal iso_a3 values, countries being
  // the origin. The join below is opened on it.
  ASSERT_EQ(S_OK, relationships->Open(BString(L"facts"), countries.get(), BString(L"iso_a3"), facts.get(),
                                      BString(L"iso_a3"), BString(L"to"), BString(L"from"), 1, &relationship));
  ASSERT_EQ(S_OK, joins->Open(relationship.get(), VARIANT_TRUE, nullptr, nullptr, BString(L"*"), VARIANT_FALSE,
                              VARIANT_TRUE, &joined));
  ASSERT_TRUE(joined);

  FakeLayerIds ids;
  // The joined table is itself a feature class, so it can stand in as the class of layer 4.
  ids.AddClassLayer(4, joined.As<IFeatureClass>().get());
  ComPtr<IDataElement> element;
  ASSERT_FALSE(GetLayerDataElement(&ids, map_, 4, element));
  ASSERT_TRUE(element);
  BString name;
  ASSERT_EQ(S_OK, element->get_Name(name.Out()));
  GDALDataset* gpkg = GDALDataset::Open(ole::ToUtf8(SamplePath("naturalearth.gpkg").c_str()).c_str(), GDAL_OF_VECTOR);
  ASSERT_TRUE(gpkg);
  // OGR knows the tables stored in the file and not the join, so the lookup succeeds if the
  // element carries the name of a stored table.
  EXPECT_TRUE(gpkg->GetLayerByName(ole::ToUtf8(name.str()).c_str())) << ole::ToUtf8(name.str());
  GDALClose(gpkg);
}

}  // namespace
}  // namespace ovra
