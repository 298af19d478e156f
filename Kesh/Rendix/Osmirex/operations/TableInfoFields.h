// The attributes of layer and table infos: the field list a client sees, reconciled from
// the document's field descriptions and the table's own fields.
#pragma once

#include <Carto/ServiceDescription.h>
#include <Carto/SubtypeInfo.h>
#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/Table.h>

namespace ovra {

// Sets the field list (and, for a layer info, the alias list) of `info` from `table`
// and the field descriptions of `display` (may be null): described fields first, in
// description order, hidden ones left out (object ids never), then the fields no
// description names, which are logged at level 100. Sets the object-id field name and
// "subtype field listed" on the way.
void CreateFieldInfos(const ServerLogger& logger, ICIMDisplayTableDefinition* display, ITable* table,
                      IMapTableInfo* info);

// The subtype field of the table (of its base table when it is a join, then qualified
// with that table's name); empty when it has no subtypes.
String SubtypeFieldName(ITable* table);

// Appends `field` to `fields` (and its alias to `aliases`, may be null), named by
// `description` when there is one.
void AddFieldInfo(IMapTableInfo* info, IField* field, ICIMFieldDescription* description, IFieldsEdit* fields,
                  IStringArray* aliases);

// Fills `info` with the subtypes of the table (of its base table when it is a join): the
// table's fields that the display table (may be null) does not hide, and per subtype
// the default value and domain of each. False when the table has no subtypes or its
// subtype field is hidden.
bool PopulateTableSubtypeInfo(ICIMDisplayTableDefinition* display, ITable* table, IMapTableSubtypeInfoImpl* info);

}  // namespace ovra
