/*
 * Exercises the instance list of the map service, the record limits it reports, the scope objects
 * that undo temporary changes, and the lookup of the table a layer is queried through. Tests that
 * need a service object call ProcessAttach, create an Osmirex through its class factory, then cast
 * the interface back to reach its state. Tests that need a map engine build one from the sample
 * document and pass the document out beside it. The table lookup runs against a stub layer whose
 * contents decide which interfaces it offers, with real feature classes behind it.
 */
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include <Modelra/ProjectDocument.h>
#include <Qzbase/TimeObjects.h>
#include <Servimo/DynamicMapService.h>
#include <Servimo/LayerData.h>
#include <Servimo/MEMap.h>
#include <Qzbase/QzObject.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/Workspace.h>

#include "frame/ClassFactory.h"
#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"
#include "service/MapServerInitInterfaces.h"
#include "service/OsmirexInternal.h"
#include "service/Osmirex.h"
#include "service/RestoreScopes.h"
#include "service/ServiceInstance.h"
#include "TestSupport.h"

namespace ovra {
namespace {

namespace fs = std::filesystem;

// The map engine of the sample document, with `output` as its output directory.
std::shared_ptr<DynamicMapService> SampleEngine(ComPtr<IProjectDocument>& document, const wchar_t* output) {
  // Each step that fails ends in a null engine, so callers must check the result before using it.
  // The document comes back through the reference parameter, and the engine is given that same
  // document as its repository.
  const fs::path path = ovra::test::SamplesDir() / "countries.msd";
  document = CreateProjectDocument();
  if (!document || FAILED(document->Open(path.wstring().c_str(), 0))) return nullptr;
  ComPtr<IEnumCIMItems> maps;
  ComPtr<IUnknown> item;
  // Next answers S_FALSE when nothing is left, which FAILED would let through; comparing with S_OK
  // also turns away a document without maps. Only the first map is used.
  if (FAILED(document->GetItems(ovraProjectItemMap, &maps)) || !maps || maps->Next(&item) != S_OK) return nullptr;
  ComPtr<ICIMMapDefinition> definition = item.As<ICIMMapDefinition>();
  ComPtr<IMEMap> map;
  if (!definition || FAILED(CreateMEMap(definition, document.As<ICIMRepository>(), &map))) return nullptr;
  auto engine = std::make_shared<DynamicMapService>(map, ConfigurationParameters{}, document.As<ICIMRepository>(), false);
  engine->SetPhysicalOutputDirectory(output);
  return engine;
}

TEST(ServiceInstanceRoads, RecordLimitThroughTheServiceObject) {
  ProcessAttach();
  ComPtr<IClassFactory> factory;
  // Attach takes over the reference that comes with the new object instead of adding another, so
  // the factory goes away with this pointer.
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IMapServerInit4> init;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapServerInit4, init.OutVoid()));
  // The cast holds because this factory creates Osmirex objects. A new service already has one
  // instance in its list, and the limits set on that instance are the ones the queries below
  // report. The raw pointer is good only while `init` keeps the service alive.
  ServiceInstance* first = static_cast<Osmirex*>(init.get())->instances.instances.front();
  first->MaxRecordCount = 2000;
  SetDefaultRecordLimits(first, 2000);
  first->MaxRecordCountFactor = 2.5f;
  // With MaxRecordCount at 2000 and the factor at 2.5, the last row shows that asking for the
  // factor is not enough to get it: kind 3 stays at 2000 rather than 2000 x 2.5 = 5000. The third
  // row asks for it with kind 1 and gets 80000, which is 2.5 x 32000.
  struct {
    LONG geometry, kind;
    VARIANT_BOOL factor;
    LONG expected;
  } cases[] = {{9, 1, VARIANT_FALSE, 4000}, {0, 2, VARIANT_FALSE, 2000}, {1, 1, VARIANT_TRUE, 80000},
               {1, 3, VARIANT_TRUE, 2000}};
  for (const auto& c : cases) {
    // Starts at a value no row expects, so a call that returns S_OK without writing the limit
    // still fails the comparison.
    LONG limit = -5;
    EXPECT_EQ(S_OK, init->QueryRecordLimit(c.geometry, c.kind, c.factor, &limit));
    EXPECT_EQ(c.expected, limit) << c.geometry << "/" << c.kind;
  }
  EXPECT_EQ(E_POINTER, init->QueryRecordLimit(0, 1, VARIANT_FALSE, nullptr));
}

TEST(ServiceInstanceRoads, OnDemandInstanceTakesTheFirstInstancesSettings) {
  ServiceInstanceList list;
  ServerLogger logger;
  auto* first = new ServiceInstance();
  ResetServiceInstanceList(&list, &logger, nullptr, first);
  first->ownershipBasedAccessControl = true;
  first->StandardizedQueries = true;
  first->imageReturnType = 1;
  // The two relationship flags get opposite values, so a copy that mixed them up would show in the
  // checks below.
  first->ensureUniqueRelationshipIds = VARIANT_FALSE;
  first->useGdbRelationshipIds = VARIANT_TRUE;
  first->serviceName = L"Jobs";
  first->dateFieldsRespectsDaylightSaving = true;
  first->DatesInUnknownTimezone = true;
  first->ExifInfoEnabled = true;
  first->MaxScale = 5000.0;
  first->dateFieldTimeReference = CreateTimeReference().As<IUnknown>();
  // Must hold before going on: with a null reference here, the later check for a separate copy
  // would prove nothing.
  ASSERT_TRUE(first->dateFieldTimeReference);

  ComPtr<IProjectDocument> document;
  std::shared_ptr<DynamicMapService> engine = SampleEngine(document, L"/tmp/jobs/out/");
  ASSERT_TRUE(engine);
  ServiceInstance* made = AddOnDemandInstance(&list, engine, L"j1234");
  ASSERT_TRUE(made);
  ASSERT_EQ(2u, list.instances.size());
  EXPECT_EQ(made, list.instances.back());
  // The instance was added as "j1234" and is found as "J1234", so the lookup by map name ignores
  // case.
  EXPECT_EQ(made, FindServiceInstanceByMapName(&list, L"J1234"));
  EXPECT_TRUE(made->createdOnDemand);
  EXPECT_EQ(engine.get(), made->engine.get());
  EXPECT_TRUE(made->ownershipBasedAccessControl);
  EXPECT_TRUE(made->StandardizedQueries);
  EXPECT_EQ(1, made->imageReturnType);
  EXPECT_EQ(VARIANT_FALSE, made->ensureUniqueRelationshipIds);
  EXPECT_EQ(VARIANT_TRUE, made->useGdbRelationshipIds);
  EXPECT_EQ(L"Jobs", made->serviceName.str());
  EXPECT_TRUE(made->dateFieldsRespectsDaylightSaving);
  EXPECT_TRUE(made->DatesInUnknownTimezone);
  EXPECT_TRUE(made->ExifInfoEnabled);
  // Not every setting is taken over: the first instance has 5000.0 here, yet the new one stays at
  // 0.0.
  EXPECT_EQ(0.0, made->MaxScale);
  // This comes from the engine, which SampleEngine gave the directory; the first instance was
  // never given one in this test.
  EXPECT_EQ(L"/tmp/jobs/out/", made->physicalOutputDirectory.str());
  // Its own copy of the time reference; none where the first has none.
  ASSERT_TRUE(made->dateFieldTimeReference);
  EXPECT_NE(first->dateFieldTimeReference.get(), made->dateFieldTimeReference.get());
  EXPECT_TRUE(made->dateFieldTimeReference.As<ITimeReference>());
  EXPECT_FALSE(made->preferredTimeReference);

  // The last lease deletes it; the first instance stays.
  {
    // Locals are destroyed in reverse order, so `b` ends first and the instance must outlive it
    // for `a`. When `a` ends, the list drops from two entries to one and `made` dangles, so it
    // must not be used after this block.
    ServiceInstanceLease a(made, &list), b(made, &list);
  }
  ASSERT_EQ(1u, list.instances.size());
  EXPECT_EQ(first, list.instances.front());

  // Nothing is made without an engine or in dynamic-services mode.
  EXPECT_EQ(nullptr, AddOnDemandInstance(&list, nullptr, L"j"));
  list.dynamicServices = true;
  EXPECT_EQ(nullptr, AddOnDemandInstance(&list, engine, L"j"));
  EXPECT_EQ(1u, list.instances.size());
  list.dynamicServices = false;
}

TEST(ServiceInstanceRoads, ScopesUndoTheirChange) {
  int32_t number = 7;
  {
    RestoreIntScope scope(&number);
    number = 9;
  }
  EXPECT_EQ(7, number);

  ComPtr<IUnknown> saved = CreateTimeReference().As<IUnknown>();
  ComPtr<IUnknown> field = saved;
  {
    // The assignment below drops the field's reference to the first object, so the scope needs one
    // of its own to put it back. `saved` also keeps that object alive, which makes the address
    // comparison afterwards meaningful.
    RestoreComPointerScope<IUnknown> scope(field);
    field = CreateTimeReference().As<IUnknown>();
  }
  EXPECT_EQ(saved.get(), field.get());
  // The scope's own reference is gone: only `saved` and `field` hold the object.
  saved->AddRef();
  // Release returns the count left after it, so the AddRef and Release pair reads the count
  // without changing it: 2, then 3, then 2 again. A reference leaked by the scope would give 3.
  EXPECT_EQ(2u, saved->Release());

  ProcessAttach();
  ComPtr<IClassFactory> factory;
  factory.Attach(new ClassFactory<Osmirex>());
  ComPtr<IMapServerInit4> init;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IMapServerInit4, init.OutVoid()));
  Osmirex* service = static_cast<Osmirex*>(init.get());
  // Unlike the two scopes above, this one does not bring a value back: merely entering and leaving
  // it must empty the text.
  service->request.methodName = BString(L"MapServer.Query");
  { ClearRequestTextScope scope(service); }
  EXPECT_TRUE(service->request.methodName.IsEmpty());

  ServiceInstance instance;
  ComPtr<IProjectDocument> document;
  instance.engine = SampleEngine(document, L"/tmp/");
  ASSERT_TRUE(instance.engine);
  const long layer = instance.engine->LayerIds().front();
  LayerDescription original;
  ASSERT_TRUE(instance.engine->QueryLayerDescription(layer, original));
  {
    // The scope is opened before the filter changes, so it can return the view to its earlier
    // state on leaving. The description is queried afresh afterwards, because `original` is only a
    // local copy and would not show what the engine holds. A null instance is accepted too, as the
    // last line of the test exercises.
    ResetViewScope scope(&instance);
    LayerDescription changed = original;
    changed.definitionExpression = L"1 = 0";
    ASSERT_EQ(S_OK, instance.engine->ApplyLayerDescription(changed));
  }
  LayerDescription after;
  ASSERT_TRUE(instance.engine->QueryLayerDescription(layer, after));
  EXPECT_EQ(original.definitionExpression, after.definitionExpression);
  { ResetViewScope none(nullptr); }
}

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A layer of a name with a feature class or none; composite with members, or exposing a
// data object, when given them.
class StubLayer : public QzObject<IMELayer>, public IMELayerContainer, public IMECompositeLayer, public IMELayerDataObject {
 public:
  StubLayer(const wchar_t* name, ComPtr<IFeatureClass> featureClass) : name_(name), featureClass_(featureClass) {}
  // Every interface base brings its own IUnknown methods. Forwarding all three to QzObject gives
  // the object a single reference count and a single identity, whichever interface a caller holds.
  HRESULT QueryInterface(REFIID iid, void** out) override { return QzObject::QueryInterface(iid, out); }
  ULONG AddRef() override { return QzObject::AddRef(); }
  ULONG Release() override { return QzObject::Release(); }
  HRESULT get_Name(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT get_Valid(VARIANT_BOOL* valid) override { return *valid = VARIANT_TRUE, S_OK; }
  HRESULT get_LayerDefinition(ICIMLayerDefinition** definition) override { return *definition = nullptr, S_FALSE; }
  HRESULT get_TypeText(BSTR* text) override { return BString(L"Layer").CopyTo(text); }
  HRESULT get_Capabilities(LONG* flags) override { return *flags = 0, S_OK; }
  HRESULT get_Extent(IEnvelope** extent) override { return *extent = nullptr, S_FALSE; }
  HRESULT get_FeatureClass(IFeatureClass** featureClass) override {
    featureClass_.CopyTo(featureClass);
    // A layer without a feature class answers S_FALSE with a null pointer, which FAILED does not
    // catch; callers have to test the pointer or compare with S_OK.
    return featureClass_ ? S_OK : S_FALSE;
  }
  HRESULT get_GeometryType(LONG* type) override { return *type = 0, S_FALSE; }
  HRESULT get_TimeDimension(ICIMTimeDimension** time) override { return *time = nullptr, S_FALSE; }
  HRESULT get_DataConnection(ICIMDataConnection** connection) override { return *connection = nullptr, S_FALSE; }
  HRESULT get_ConnectionError(BSTR* text) override { return BString(L"").CopyTo(text); }
  HRESULT get_LayerCount(LONG* count) override { return *count = LONG(members_.size()), S_OK; }
  // An index out of range makes `at` throw instead of returning an error code, so callers must
  // stay below get_LayerCount.
  HRESULT get_Layer(LONG index, IMELayer** layer) override { return members_.at(size_t(index)).CopyTo(layer); }
  // Enumeration is refused, so code under test can reach the members only by count and index.
  HRESULT GetLayers(const IID*, VARIANT_BOOL, IEnumMELayer**) override { return E_NOTIMPL; }
  HRESULT get_FirstMemberName(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT get_SecondMemberName(BSTR* name) override { return name_.CopyTo(name); }
  HRESULT get_DataObject(IUnknown** object) override { return dataObject_.CopyTo(object); }

  // Public so that tests can fill them after creation. Their contents also steer QueryOther:
  // without members the layer is not composite, and without a data object it does not offer one.
  std::vector<ComPtr<IMELayer>> members_;
  ComPtr<IUnknown> dataObject_;

 protected:
  // Each interface lies at its own address inside the object, so the pointer is cast to the exact
  // base before it becomes void*; casting `this` directly would hand out the wrong vtable. The
  // AddRef at the end covers the pointer handed out, while the fallback to QzObject returns early
  // and leaves counting to the base.
  HRESULT QueryOther(REFIID iid, void** out) override {
    if ((iid == IID_IMELayerContainer || iid == IID_IMECompositeLayer) && !members_.empty()) {
      *out = iid == IID_IMELayerContainer ? static_cast<void*>(static_cast<IMELayerContainer*>(this))
                                          : static_cast<void*>(static_cast<IMECompositeLayer*>(this));
    } else if (iid == IID_IMELayerDataObject && dataObject_) {
      *out = static_cast<IMELayerDataObject*>(this);
    } else {
      return QzObject::QueryOther(iid, out);
    }
    AddRef();
    return S_OK;
  }

 private:
  BString name_;
  ComPtr<IFeatureClass> featureClass_;
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The table a layer is queried through: a composite layer's last member of its name wins;
// a layer's own data object counts when it is a table.
TEST(QueryTable, CompositeLayersTakeTheirLastMemberOfTheirNameAndDataObjectsTheirTable) {
  ComPtr<IWorkspaceFactory> factory = CreateAs<IWorkspaceFactory>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  ComPtr<IWorkspace> workspace;
  ASSERT_EQ(S_OK, factory->OpenFromFile(BString((ovra::test::SamplesDir() / "naturalearth.gpkg").wstring()), &workspace));
  ComPtr<IFeatureClass> countries, cities, boundaries;
  ASSERT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"countries"), &countries));
  ASSERT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"cities"), &cities));
  ASSERT_EQ(S_OK, workspace->OpenFeatureClass(BString(L"boundaries"), &boundaries));
  auto layer = [](const wchar_t* name, IFeatureClass* featureClass) {
    return QzMakeObject<StubLayer, IMELayer>(name, ComPtr<IFeatureClass>(featureClass));
  };

  ComPtr<IMELayer> composite = layer(L"Places", nullptr);
  auto* stub = static_cast<StubLayer*>(composite.get());
  // Two members match "Places" without regard to case, at positions 0 and 2, and the later one,
  // cities, must win. The last member of all is named "Other", so simply taking the end of the
  // list would wrongly give countries.
  stub->members_ = {layer(L"places", countries), layer(L"Other", boundaries), layer(L"PLACES", cities),
                    layer(L"Other", countries)};
  EXPECT_EQ(cities.As<ITable>().get(), LayerQueryTable(composite).get());
  // Leaves "places" and "Other", so the only match is now countries, although boundaries comes
  // after it.
  stub->members_.resize(2);
  EXPECT_EQ(countries.As<ITable>().get(), LayerQueryTable(composite).get());

  ComPtr<IMELayer> plain = layer(L"Roads", boundaries);
  EXPECT_EQ(boundaries.As<ITable>().get(), LayerQueryTable(plain).get());
  ComPtr<IMELayer> holder = layer(L"Holder", nullptr);
  static_cast<StubLayer*>(holder.get())->dataObject_ = countries.As<IUnknown>();
  EXPECT_EQ(countries.As<ITable>().get(), LayerQueryTable(holder).get());
  // A workspace factory is an object but not a table, so the lookup must give null rather than
  // fail or return something unusable.
  static_cast<StubLayer*>(holder.get())->dataObject_ = CreateAs<IUnknown>(tabulon::CLSID_GeoPackageWorkspaceFactory);
  EXPECT_FALSE(LayerQueryTable(holder));
  EXPECT_FALSE(LayerQueryTable(layer(L"Empty", nullptr)));
}

}  // namespace
}  // namespace ovra
