// One CIM layer as one web map layer object: the keys every layer has, the keys that locate its data,
// and the writer of its kind.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/PropertySet.h>

namespace ovra {

class JSONWebConverter;

// Writes the layer into `json`; false when the layer cannot be represented (the caller drops `json`).
bool WriteLayerJSON(JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* mapResolver,
                    Kesh::JSONWrapper::JSONObj json);
// The connection's custom parameters as "customParameters"; nothing without a holder or parameters.
void WriteCustomParameters(IUnknown* holder, Kesh::JSONWrapper::JSONObj json);
// Every property of the set as a member of `target`, in the set's order.
void WritePropertySetMembers(IPropertySet* properties, Kesh::JSONWrapper::JSONObj target);

// A refresh interval in its time unit as minutes; false for a unit without a fixed length or a span the
// duration cannot hold.
bool RefreshIntervalMinutes(double interval, LONG unit, double& minutes);

}  // namespace ovra
