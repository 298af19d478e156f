/*
 * Finds the data element that belongs to a layer or table id of a map. GetLayerDataElement tries a
 * utility network layer first, then a parcel fabric layer, a feature layer and a standalone table.
 * For a parcel fabric, the class ids of its parcel types are first matched to service ids, and
 * that list is set on the dataset. A null error together with a null element means that no element
 * could be had for the id; a non-null error is a 400.
 */
#include "rest/LayerDataElement.h"

#include <Tabulon/RelQueryTable.h>

#include "frame/TypedCreators.h"
#include "json/TableSchema.h"

namespace ovra {
namespace {

RESTErrorPtr Bad(const wchar_t* message) { return std::make_unique<RESTSupport::RESTError>(400, message); }

// The result is -1 for a null object, for one that is not an object class, and when its id cannot
// be read.
long ClassIdOf(IUnknown* object) {
  ComPtr<IObjectClass> objectClass;
  LONG id = -1;
  if (object && SUCCEEDED(object->QueryInterface(IID_IObjectClass, objectClass.OutVoid())) && objectClass &&
      FAILED(objectClass->get_ObjectClassID(&id)))
    id = -1;
  return objectClass ? id : -1;
}

// Only S_OK counts, so a success code such as S_FALSE also means that there is no feature class.
ComPtr<IFeatureClass> FeatureClassOf(IMELayer* layer) {
  ComPtr<IFeatureClass> featureClass;
  if (layer && layer->get_FeatureClass(&featureClass) != S_OK) featureClass = nullptr;
  return featureClass;
}

// The table a feature layer displays: its join when it has one; null without a definition.
ComPtr<ITable> DisplayTableOf(IMELayer* layer) {
  ComPtr<ICIMLayerDefinition> definition;
  ComPtr<ICIMDisplayTableDefinition> table;
  if (SUCCEEDED(layer->get_LayerDefinition(&definition)) && definition)
    if (ComPtr<ICIMFeatureLayerDefinition> feature = definition.As<ICIMFeatureLayerDefinition>())
      feature->get_FeatureTable(&table);
  return table ? schema::DataTableOf(table.get()) : nullptr;
}

}  // namespace

ComPtr<ITable> InnerTableOf(ITable* table) {
  ComPtr<ITableWrapper> wrapper = table ? ComPtr<ITable>(table).As<ITableWrapper>() : nullptr;
  ComPtr<ITable> inner;
  if (!wrapper || FAILED(wrapper->get_InnerTable(&inner)) || !inner) return nullptr;
  // COM guarantees a stable pointer only for IUnknown, so both tables are asked for it before they
  // are compared. A wrapper that names itself as its inner table counts as having none.
  ComPtr<IUnknown> a, b;
  table->QueryInterface(IID_IUnknown, a.OutVoid());
  inner->QueryInterface(IID_IUnknown, b.OutVoid());
  return a.get() == b.get() ? nullptr : inner;
}

// Layers come before tables, and the first matching layer ends the search. When nothing matches,
// the error is null and `*serviceId` is -1, so the caller has to test the id.
RESTErrorPtr FindServiceIdOfClass(const MapLayerIDs* ids, IMEMap* map, long classId, long* serviceId) {
  *serviceId = -1;
  if (!ids || !map) return Bad(L"Invalid argument in parsing parcel fabric layer definition.");
  for (long id : ids->LayerIds()) {
    ComPtr<IFeatureClass> featureClass = FeatureClassOf(ids->Layer(id));
    if (featureClass && ClassIdOf(featureClass.get()) == classId) {
      *serviceId = id;
      return nullptr;
    }
  }
  // Every table is visited: the last one with the class wins.
  for (long id : ids->TableIds())
    if (ITable* table = ids->Table(id); table && ClassIdOf(table) == classId) *serviceId = id;
  return nullptr;
}

RESTErrorPtr CollectParcelTypeLayerIds(const MapLayerIDs* ids, IMEMap* map, IParcelFabricDataset* dataset,
                                       ILongArray* list) {
  // A null dataset is no error here; GetLayerDataElement reports it after this call.
  if (!ids || !dataset || !list) return nullptr;
  ComPtr<ILongArray> first[2], second[2];
  if (FAILED(dataset->GetParcelTypes(&first[0], &second[0]))) return Bad(L"Invalid parcel fabric Parcel types.");
  if (FAILED(dataset->GetLargeParcelTypes(&first[1], &second[1])))
    return Bad(L"Invalid parcel fabric Large Parcel types.");
  for (int pair = 0; pair < 2; ++pair) {
    LONG count = 0;
    if (!first[pair] || FAILED(first[pair]->get_Count(&count))) continue;
    for (LONG i = 0; i < count; ++i) {
      LONG p = -1, q = -1;
      first[pair]->get_Element(i, &p);
      if (!second[pair] || FAILED(second[pair]->get_Element(i, &q))) q = -1;
      long lp = -1, lq = -1;
      if (RESTErrorPtr error = FindServiceIdOfClass(ids, map, p, &lp)) return error;
      if (RESTErrorPtr error = FindServiceIdOfClass(ids, map, q, &lq)) return error;
      // The list grows by two entries per parcel type, the class id and then the service id: class
      // 12 served as layer 3 adds 12 and 3. Types with neither class in the map are left out.
      if (lp != -1 || lq != -1) {
        list->Add(p);
        list->Add(lp);
      }
    }
  }
  return nullptr;
}

RESTErrorPtr GetLayerDataElement(const MapLayerIDs* ids, IMEMap* map, long id, ComPtr<IDataElement>& element) {
  element = nullptr;
  if (!ids) return nullptr;
  IMELayer* layer = ids->Layer(id);
  if (ComPtr<IUtilityNetworkLayer> network = layer ? ComPtr<IMELayer>(layer).As<IUtilityNetworkLayer>() : nullptr) {
    ComPtr<IUnknown> dataset;
    if (FAILED(network->get_UtilityNetwork(&dataset)) || !dataset) return Bad(L"Invalid utilitynetwork layer encountered.");
    element = dataset.As<IDataElement>();
    return nullptr;
  }
  if (ComPtr<IParcelFabricLayer> fabric = layer ? ComPtr<IMELayer>(layer).As<IParcelFabricLayer>() : nullptr) {
    ComPtr<IUnknown> dataset;
    if (FAILED(fabric->get_ParcelFabric(&dataset)) || !dataset) return Bad(L"Invalid parcel fabric layer encountered.");
    ComPtr<ILongArray> parcelTypes = CreateLongArray();
    ComPtr<IParcelFabricDataset> parcels = dataset.As<IParcelFabricDataset>();
    if (RESTErrorPtr error = CollectParcelTypeLayerIds(ids, map, parcels.get(), parcelTypes)) return error;
    if (!parcels) return Bad(L"Invalid parcel fabric layer encountered.");
    // The ids are set on the same dataset object that is returned as the element just below.
    parcels->put_ParcelTypeLayerIds(parcelTypes);
    element = dataset.As<IDataElement>();
    return nullptr;
  }
  // A feature layer reads its display table (a join when it has one), else its class.
  ComPtr<ITable> table;
  // For an id that is not a layer, `layer` is null and FeatureClassOf gives null, so the
  // standalone tables are tried next.
  if (ComPtr<IFeatureClass> featureClass = FeatureClassOf(layer)) {
    table = DisplayTableOf(layer);
    if (!table) table = featureClass.As<ITable>();
  } else if (IMEStandaloneTable* standalone = ids->StandaloneTable(id)) {
    if (standalone->get_DataSource(&table) != S_OK) table = nullptr;
  }
  if (!table) return nullptr;
  // A table over another (a join over its source) gives the inner table's element; an inner
  // table that is a join again has none here.
  if (ComPtr<ITable> inner = InnerTableOf(table.get())) {
    if (inner.As<IRelQueryTable>()) return nullptr;
    table = inner;
  }
  ComPtr<IDatasetComponent> component = table.As<IDatasetComponent>();
  if (!component) return Bad(L"Invalid table encountered.");
  // A failed read is not reported as an error; the caller gets a null element instead.
  if (FAILED(component->get_DataElement(&element))) element = nullptr;
  return nullptr;
}

}  // namespace ovra
