// The "item" of a mobile map or mobile scene: the document described as a portal item.
#pragma once

#include <Mervel/JSONWrapper.h>
#include <Modelra/CIM.h>
#include <Qzbase/PropertySet.h>

namespace ovra {

class JSONWebConverter;

// Fills `item` from the map and, when the map has item metadata, from that; nothing for an empty item or
// a document without map definition. `mobileMap` picks the "Mobile Map" or "Mobile Scene" type.
void WriteMobileItemDescription(JSONWebConverter& converter, ICIMMapDocument* document,
                                const Kesh::JSONWrapper::JSONObj& item, bool mobileMap);

// "tags" from the metadata's tag list (the ISO keywords without one): a text split at commas or an array
// of VARIANTs; nothing for values of other types.
void WriteMobileItemTags(const Kesh::JSONWrapper::JSONObj& item, IPropertySet* metadata);

// "type" and "typeKeywords"; "Basemap" joins the keywords when the map's map type is 2.
void WriteMobileMapItemType(const Kesh::JSONWrapper::JSONObj& item, ICIMMap* map);
void WriteMobileSceneItemType(const Kesh::JSONWrapper::JSONObj& item, ICIMMap* map);

}  // namespace ovra
