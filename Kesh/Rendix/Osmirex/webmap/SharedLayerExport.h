// Operations the web map and mobile map layer writers share: range infos, the spatial reference of a
// layer's data and the Mode2 feature service layer paths.
#pragma once

#include <Formix/SpatialReference.h>
#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// "rangeInfos" with one object per range the layer offers (`Kesh::GetLayerRanges` of a layer or table
// definition), in range order, in place of any written before; nothing without ranges.
void WriteLayerRangeInfos(IUnknown* definition, Kesh::JSONWrapper::JSONObj json);
// The spatial reference of the layer's data; for a group, of the first member (at any depth) that has one.
// Null when none is found.
void GetLayerDataSpatialReference(JSONWebConverter& converter, ISpatialReference** reference,
                                  ICIMLayerDefinition* layer);
// Whether `path` is one of the converter's Mode2 feature service layer paths, ignoring case.
bool IsMode2FeatureServiceLayerPath(JSONWebConverter& converter, const wchar_t* path);
// The warning for a layer written with neither a service URL nor a data path, or a table written with an
// empty "url": a reader of the JSON cannot find its data.
void ReportNoDataLocation(JSONWebConverter& converter, IUnknown* definition);

}  // namespace ovra
