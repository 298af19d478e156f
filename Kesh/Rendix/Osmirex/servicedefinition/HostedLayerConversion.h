// Layers and tables of a hosted feature service description as CIM definitions over
// query-layer connections to their hosted tables.
#pragma once

#include <string>
#include <vector>

#include <Modelra/CIM.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/IJSONObject.h>
#include <ole/comptr.h>

#include "servicedefinition/ServiceDatabaseConnection.h"

namespace ovra {

// The generator's settings that outlive one conversion, and the per-call ones.
struct HostedConversionSettings {
  bool saveLayerIds = false;
  std::wstring openingQuote;  // both empty: the workspace's double quotes
  std::wstring closingQuote;
  bool preserveViewExtent = false;
  bool exportFieldDefinitions = false;
  bool databaseConnection = false;
  LONG spatialStorageType = 0;
};

class HostedLayerConversion {
 public:
  // The field type number of an "ovraFieldType..." name (exact match); -1 for any other.
  static LONG FieldTypeFromName(const std::wstring& name);

  // "SELECT " + the quoted geometry field and field names + " FROM " + the quoted table;
  // empty names are left out and no names at all select "*". E_INVALIDARG for a name
  // that cannot be quoted.
  static HRESULT SelectQuery(const std::wstring& geometryField, const std::vector<std::wstring>& fields,
                             const std::wstring& table, const HostedConversionSettings& settings, std::wstring* query);

  // A "Feature Layer" element as a CIM feature layer in the document, with its editing
  // templates and, for a view ("isView") when the view extent is kept, its view filter.
  // E_INVALIDARG for a null document or element, a missing "adminLayerInfo" or
  // "tableName", an unknown field type, or a name that cannot be quoted; the view filter's
  // failure is returned.
  static HRESULT AddFeatureLayerDefinition(ICIMRepository* document, IJSONObject* element,
                                           const DatabaseConnectionInfo& service, const std::wstring& serviceName,
                                           const HostedConversionSettings& settings, std::wstring* uri,
                                           ComPtr<ICIMLayerDefinition>& layer);
  // The view filter of a view layer element: "adminLayerInfo" / "viewLayerDefinition" /
  // "table" / "filter" with its "operator" (a spatial relation name) and "value" with its
  // "geometryType" and "geometry". `relation` starts as 1. S_OK with the geometry JSON (as
  // the geometry converter reads it) and the relation; S_FALSE, no geometry, when any of
  // "viewLayerDefinition", "table", "filter" or "value" is missing; E_POINTER for null
  // arguments; E_UNEXPECTED without "adminLayerInfo"; E_FAIL for an empty "geometryType"
  // or "operator" or a "geometry" that is no object; the reader's failure for a geometry
  // it refuses and for an unknown relation.
  static HRESULT ApplyViewLayerDefinition(IJSONObject* element, std::wstring* geometry, LONG* relation);

  // A "Catalog Layer" element as a CIM catalog layer in the document, over the polygon
  // footprints of its "tableName" through a standard data connection. E_INVALIDARG for a
  // null document, element or map, or a missing "adminLayerInfo" or "tableName"; the
  // failure of opening the dataset or of making the layer is returned.
  static HRESULT AddCatalogLayerDefinition(ICIMRepository* document, IJSONObject* element,
                                           const DatabaseConnectionInfo& service, ICIMMap* map,
                                           const std::wstring& serviceName, std::wstring* uri,
                                           ComPtr<ICIMLayerDefinition>& layer);
  // A "Table" element as a CIM standalone table in the document; same refusals.
  static HRESULT AddStandaloneTableDefinition(ICIMRepository* document, IJSONObject* element,
                                              const DatabaseConnectionInfo& service, const std::wstring& serviceName,
                                              const HostedConversionSettings& settings, std::wstring* uri,
                                              ComPtr<ICIMStandaloneTableDefinition>& table);

  // Replaces the feature table of `layer` by one over the hosted table of `info`; the
  // layer's name, renderer and labels stay.
  static HRESULT RewriteFeatureLayer(const DatabaseConnectionInfo& service, IJSONObject* info,
                                     const HostedConversionSettings& settings, ICIMFeatureLayerDefinition* layer);
  // Replaces the data connection of `table` by one over the hosted table of `info`.
  static HRESULT RewriteStandaloneTable(const DatabaseConnectionInfo& service, IJSONObject* info,
                                        const HostedConversionSettings& settings, ICIMStandaloneTableDefinition* table);
};

}  // namespace ovra
