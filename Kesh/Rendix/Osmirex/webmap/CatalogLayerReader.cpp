/*
 * Builds a catalog layer from web map JSON together with the two layers it depends on, and later
 * applies JSON to those two again. ConvertCatalogLayer makes the data connection, reads the
 * properties onto the catalog layer, has the footprint and the dynamic group layer created, and
 * wraps all three in one layer document. The catalog layer refers to its companions only by URI,
 * so ReadCatalogLayerProperties finds them by looking those URIs up in the document being built.
 * In both paths the drawing order and the display filters of the footprint come from the catalog
 * layer and its JSON, not from "footprintLayer".
 */
#include "webmap/CatalogLayerReader.h"

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/CatalogLayerUtil.h>
#include <Mervel/DataConnectionData.h>
#include <Mervel/LayerUtil.h>
#include <Mervel/ServiceURLInfo.h>
#include <Mervel/WebMapConstants.h>
#include <Qzbase/IClone.h>

#include "frame/TypedCreators.h"
#include "webmap/CommonLayerProperties.h"
#include "webmap/ConverterCurrentMap.h"
#include "webmap/DisplayFiltersAndScales.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/OperationalLayerDispatcher.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

constexpr LONG kServiceWorkspaceFactory = ovraCIMWorkspaceFactoryFeatureService;
constexpr LONG kFeatureClassDatasetType = 5;
constexpr LONG kDefaultMaximumVisibleSublayers = 10;

// Empty for a null layer, so a companion that was not made leaves an empty URI behind.
std::wstring URIOf(ICIMLayerDefinition* layer) {
  BString uri;
  if (layer) layer->get_URI(uri.Out());
  return uri.str();
}

// A copy of the catalog layer's feature table; null when it has none or it does not copy.
ComPtr<ICIMDisplayTableDefinition> CopyOfFeatureTable(ICIMFeatureLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  // Success codes other than S_OK, such as S_FALSE, also count as having no table.
  if (layer->get_FeatureTable(&table) != S_OK || !table) return nullptr;
  auto clone = Kesh::As<IClone>(table.get());
  ComPtr<IClone> copy;
  if (!clone || FAILED(clone->Clone(copy.GetAddressOf())) || !copy) return nullptr;
  return Kesh::As<ICIMDisplayTableDefinition>(copy.get());
}

// The footprint layer takes the catalog layer's drawing order and its display filters.
void ShareWithFootprint(const JSONObj& catalogJSON, ICIMFeatureLayerDefinition* catalog,
                        ICIMLayerDefinition* footprint) {
  // A footprint that is not a feature layer takes neither the order nor the filters.
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(footprint);
  if (!feature) return;
  ComPtr<IArrayOfCIMOrderByInfo> order;
  // With no order on the catalog layer, the footprint keeps the one it has.
  if (catalog->get_OrderBy(&order) == S_OK && order) feature->putref_OrderBy(order.get());
  ReadDisplayFilters(catalogJSON, footprint);
}

}  // namespace

void ReadCatalogLayerProperties(JSONWebConverter& converter, const JSONObj& layer, ICIMCatalogLayerDefinition* catalog) {
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(catalog);
  if (!feature) return;
  // Runs before the footprint is handled, because ShareWithFootprint takes the drawing order from
  // this feature layer and not from the JSON.
  ReadFeatureLayerProperties(converter, layer, feature.get());

  BString footprintURI, groupURI;
  catalog->get_FootprintLayerURI(footprintURI.Out());
  // The lookup result must be both a geo feature layer and a common layer; otherwise the footprint
  // is skipped and the dynamic group is still read.
  if (ComPtr<ICIMDefinition> found = FindDocumentLayerDefinition(converter, footprintURI.c_str()))
    if (auto footprint = Kesh::As<ICIMGeoFeatureLayerDefinition>(found.get()))
      if (auto common = Kesh::As<ICIMLayerDefinition>(found.get())) {
        ReadCommonLayerProperties(converter, layer.GetChild(L"footprintLayer"), common.get());
        // Takes the whole catalog JSON, since the display filters are read from there and not from
        // "footprintLayer".
        ShareWithFootprint(layer, feature.get(), common.get());
      }

  const JSONObj dynamicGroup = layer.GetChild(L"dynamicGroupLayer");
  // Without "dynamicGroupLayer" the sublayer limit keeps its present value; the default of 10
  // stands in only when the object is there but lacks the number.
  if (!dynamicGroup) return;
  catalog->put_MaximumVisibleSublayers(
      dynamicGroup.GetLong(L"maximumVisibleSublayers").value_or(kDefaultMaximumVisibleSublayers));
  catalog->get_DynamicGroupLayerURI(groupURI.Out());
  if (ComPtr<ICIMDefinition> found = FindDocumentLayerDefinition(converter, groupURI.c_str()))
    if (auto group = Kesh::As<ICIMLayerDefinition>(found.get())) ReadCommonLayerProperties(converter, dynamicGroup, group.get());
}

// Any failure gives null rather than a partly built document. The order matters: connection and
// table first, then the catalog's properties, then the footprint, which needs the opened dataset
// and copies the finished feature table, and last the URIs that tie the layers together.
ComPtr<ICIMLayerDocument> ConvertCatalogLayer(JSONWebConverter& converter, const JSONObj& layer) {
  const BString url = layer.GetString(WebMapConstants::c_url);
  if (url.IsEmpty()) return nullptr;
  ComPtr<ICIMMap> map = CurrentMap(converter);
  BString mapName;
  // The name is needed only to create the dynamic group layer; it stays empty when there is no
  // map.
  if (auto definition = Kesh::As<ICIMMapDefinition>(map.get())) definition->get_Name(mapName.Out());

  auto catalog = CreateAs<ICIMCatalogLayerDefinition>(CLSID_CIMCatalogLayer);
  auto common = Kesh::As<ICIMLayerDefinition>(catalog.get());
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(catalog.get());
  if (!catalog || !common || !feature) return nullptr;
  const JSONObj definition = layer.GetChild(WebMapConstants::c_layerDefinition);
  common->put_Name(layer.GetString(L"title").c_str());

  const Kesh::ServiceURLInfo info(url.c_str(), false);
  const std::wstring version = definition.GetString(L"gdbVersion").str();
  // Must stay ahead of the concatenation below, because ";" is the separator between the keys of
  // that text.
  if (info.GetServiceURL().find(L';') != std::wstring::npos || version.find(L';') != std::wstring::npos)
    return nullptr;
  std::wstring connectionText = L"URL=" + info.GetServiceURL();
  // For service URL S and version V the text is "URL=S;VERSION=V"; without a version it is just
  // "URL=S", with no empty key after it.
  if (!version.empty()) connectionText += L";VERSION=" + version;
  auto connection = CreateAs<ICIMDataConnection>(CLSID_CIMStandardDataConnection);
  auto table = CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  if (!connection || !table) return nullptr;
  connection->put_WorkspaceConnectionString(connectionText.c_str());
  connection->put_WorkspaceFactory(kServiceWorkspaceFactory);
  connection->put_DatasetType(kFeatureClassDatasetType);
  // The URL is split in two: the service part went into the connection text, and the layer part
  // names the dataset inside it.
  connection->put_Dataset(info.GetLayerPart().c_str());
  table->putref_DataConnection(connection.get());

  PutFixedFeatureSettings(feature.get());
  feature->putref_FeatureTable(table.get());
  // The URI is given before the property readers run, so the layer already has its identity when
  // they work on it.
  common->put_URI(NewRepositoryURI().c_str());

  ReadCommonLayerProperties(converter, layer, common.get());
  ReadFeatureLayerProperties(converter, layer, feature.get());
  EnsureLayer3DProperties(common.get());
  // Asked only now, when the layer's table and properties are in place, since the answer is worked
  // out from the layer itself.
  common->put_Expanded(Kesh::LayerUtil::GetDefaultExpansion(common.get()) ? VARIANT_TRUE : VARIANT_FALSE);
  // Put a second time so that the fixed settings hold over anything the property readers above
  // have set.
  PutFixedFeatureSettings(feature.get());

  const JSONObj footprintJSON = layer.GetChild(L"footprintLayer");
  // The catalog's dataset must open: the footprints are its features.
  ComPtr<ITable> dataset;
  if (FAILED(Kesh::GetTableFromDataConnection(connection.get(), dataset.GetAddressOf())) || !dataset) {
    // Clears the thread's COM error object: the failure is answered with null, and a stale error
    // must not surface in a later, unrelated call.
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  // Null when the dataset opens as a table without being a feature class; it is handed on as it is
  // and the footprint helper's result decides.
  ComPtr<IFeatureClass> featureClass = dataset.As<IFeatureClass>();

  ComPtr<ICIMLayerDefinition> footprint;
  if (FAILED(Kesh::CatalogLayerUtil::CreateFootprintLayerDefinition(connection.get(), featureClass.get(),
                                                                    converter.Repository().get(), map.get(),
                                                                    footprint.GetAddressOf()))) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  auto geoFootprint = Kesh::As<ICIMGeoFeatureLayerDefinition>(footprint.get());
  auto footprintFeature = Kesh::As<ICIMFeatureLayerDefinition>(footprint.get());
  if (!geoFootprint || !footprintFeature) return nullptr;
  // With a missing or empty "footprintLayer" the definition stays as the helper created it.
  if (footprintJSON && !footprintJSON.IsEmpty()) ReadGeoFeatureLayerProperties(converter, footprintJSON, geoFootprint.get());
  // The footprint draws the same features, so it takes the catalog's table, but as its own copy.
  // If no copy can be made it keeps the table it was created with.
  if (ComPtr<ICIMDisplayTableDefinition> copy = CopyOfFeatureTable(feature.get()))
    footprintFeature->putref_FeatureTable(copy.get());
  // Comes after the footprint's own properties so that the catalog layer's drawing order wins.
  ShareWithFootprint(layer, feature.get(), footprint.get());

  ComPtr<ICIMLayerDefinition> dynamicGroup;
  if (FAILED(Kesh::CatalogLayerUtil::CreateDefaultDynamicGroupLayer(converter.Repository().get(), mapName.c_str(),
                                                                    dynamicGroup.GetAddressOf())) ||
      !dynamicGroup) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  // Without this object both the group layer and the sublayer limit keep what they were created
  // with.
  if (const JSONObj groupJSON = layer.GetChild(L"dynamicGroupLayer")) {
    ReadCommonLayerProperties(converter, groupJSON, dynamicGroup.get());
    catalog->put_MaximumVisibleSublayers(
        groupJSON.GetLong(L"maximumVisibleSublayers").value_or(kDefaultMaximumVisibleSublayers));
  }
  // These two URIs are the only link from the catalog layer to its companions; without them a
  // later lookup could not find either layer.
  catalog->put_DynamicGroupLayerURI(URIOf(dynamicGroup.get()).c_str());
  catalog->put_FootprintLayerURI(URIOf(footprint.get()).c_str());

  ComPtr<IArrayOfCIMDefinition> companions = CreateCIMDefinitionArray();
  auto groupDefinition = Kesh::As<ICIMDefinition>(dynamicGroup.get());
  auto footprintDefinition = Kesh::As<ICIMDefinition>(footprint.get());
  // A companion that cannot be added fails the conversion, as the catalog layer would otherwise
  // name a URI that its document does not hold.
  if (!companions || !groupDefinition || !footprintDefinition || FAILED(companions->Add(groupDefinition.get())) ||
      FAILED(companions->Add(footprintDefinition.get())))
    return nullptr;
  return Kesh::LayerUtil::WrapInLayerDocument(common.get(), companions.get());
}

}  // namespace ovra
