// One dynamic layer or table of a request: its definition JSON turned into a layer or
// table of the instance's map engine and a filled layer description. Errors are 400s
// owned by the caller; the description may be partly filled after one.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Qzbase/ServerLogger.h>
#include <Servimo/EngineRecords.h>

#include "rest/DynamicLayerSources.h"

class CXMapView;
class DynamicMapService;
namespace Kesh {
class JSONDeserializerRendix;
}

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Registers the layer or table `definition` describes (source "mapLayer", "dataLayer" or
// "workspaceLayer") and fills `description`; without `view` the description is applied
// to the engine. `isTable`: it resolved to a standalone table; `hasTransparency`: a
// transparency of at least 0 was applied.
RESTErrorPtr ParseDynamicLayerDefinition(Osmirex* service, ServiceInstance* instance, CXMapView* view,
                                         IJSONObject* definition, const wchar_t* method, const ServerLogger& logger,
                                         LayerDescription& description, bool* isTable = nullptr,
                                         bool* hasTransparency = nullptr);

// A dynamic layer on `dataSource` when it has geometry, else a dynamic standalone table;
// `created` is the engine's layer or table object. The renderer and feature reduction are
// read with `reader` (the request's, set up once for its target CIM version).
RESTErrorPtr CreateDynamicLayerFromSource(const Kesh::JSONDeserializerRendix& reader, DynamicMapService& engine,
                                          long dynamicId, IUnknown* dataSource, IJSONObject* renderer,
                                          IJSONObject* featureReduction, LayerDescription& description,
                                          ComPtr<IUnknown>& created);

// Has `deserializer` read the request's CIM JSON as written in `targetVersion` (the
// request's target CIM version): its version translator, prepared for that version and its
// build, goes into its conversion options under "Translator". Nothing for an empty text.
void SetDeserializerTranslator(Kesh::JSONDeserializerRendix& deserializer, const wchar_t* targetVersion);

// Shows the listed fields of `table` (a display table definition) in the order given,
// with their aliases, and hides all others; names the table lacks are logged (level 2).
void ApplyDynamicLayerFields(IUnknown* table, IJSONArray* fields, const ServerLogger& logger, const wchar_t* method);

}  // namespace ovra
