// The two per-definition entries of the export: every layer and standalone table of a document reaches its
// writer through them, and what they write is remembered on the converter under the definition.
#pragma once

#include <functional>

#include <ole/comptr.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// The layer's JSON written into a new object; empty (no object) for a null layer, a utility network layer
// (those go under "utilityNetworks") or a layer the writer could not write. A written layer is remembered
// under its definition and its (URI, "id") pair joins the converter's Tolvex paths.
Kesh::JSONWrapper::JSONObj WriteLayerEntry(JSONWebConverter& converter, ICIMLayerDefinition* layer,
                                           IUnknown* mapResolver);

// The warning naming a layer the writer left out, with its CIM type and the reason (the mobile writers give
// raster data a form of its own).
void ReportSkippedLayer(JSONWebConverter& converter, ICIMLayerDefinition* layer, bool mobile = false);

// The standalone table's JSON; empty when the table writer wrote nothing. Remembered like a layer.
Kesh::JSONWrapper::JSONObj WriteTableEntry(JSONWebConverter& converter, ICIMStandaloneTableDefinition* table);

// The writers behind the two entries. The defaults are the operational layer and table writers; a scope
// may put others in their place for its life (one thread per converter, so no lock).
using LayerJSONWriterFunction =
    std::function<bool(JSONWebConverter&, ICIMLayerDefinition*, IUnknown*, const Kesh::JSONWrapper::JSONObj&)>;
using TableJSONWriterFunction =
    std::function<void(JSONWebConverter&, ICIMStandaloneTableDefinition*, const Kesh::JSONWrapper::JSONObj&)>;

class ScopedLayerEntryWriters {
 public:
  // An empty function keeps the writer in place.
  ScopedLayerEntryWriters(LayerJSONWriterFunction layerWriter, TableJSONWriterFunction tableWriter = {});
  ~ScopedLayerEntryWriters();
  ScopedLayerEntryWriters(const ScopedLayerEntryWriters&) = delete;
  ScopedLayerEntryWriters& operator=(const ScopedLayerEntryWriters&) = delete;

 private:
  LayerJSONWriterFunction savedLayerWriter_;
  TableJSONWriterFunction savedTableWriter_;
};

}  // namespace ovra
