// The viewer's search of a web map ("applicationProperties.viewing.search") as the map's search
// settings and the searchable fields of the converted layers and tables.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>

namespace ovra {

class JSONWebConverter;

// Elements whose "id" names no converted feature layer (for "layers") or standalone table (for
// "tables"), or whose "field.name" names none of its fields, are skipped. Nothing without
// "applicationProperties" or without "layers" and "tables".
void ReadSearchConfiguration(JSONWebConverter& converter, IJSONObject* applicationProperties, ICIMMap* map);

}  // namespace ovra
