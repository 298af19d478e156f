// Field descriptions shared by the table and field objects.
#pragma once

#include <string>
#include <vector>

#include <ogr_core.h>
#include <ole/comptr.h>

#include <Qzbase/Variant.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Fields.h"

namespace tabulon {

struct FieldInfo {
  std::wstring name;
  std::wstring alias;
  LONG type = kFieldString;
  LONG length = 0;
  LONG precision = 0;
  LONG scale = 0;
  bool nullable = true;
  bool editable = true;
  Variant defaultValue;
  LONG geometryType = 0;
  bool hasZ = false, hasM = false;  // geometry fields
  ComPtr<ISpatialReference> sr;
  ComPtr<IDomain> domain;
};

// Case-insensitive; a qualified "table.field" matches its field part.
bool SameFieldName(const std::wstring& fieldName, const std::wstring& wanted);
ComPtr<IFields> MakeFields(const std::vector<FieldInfo>& infos);
bool ReadFieldInfo(IField* field, FieldInfo* info);
// The geometry type, spatial reference, heights and measures of a geometry definition
// (GeometryDef.cpp) into a geometry field's description.
HRESULT ApplyGeometryDef(IGeometryDef* definition, FieldInfo* info);

// Field type codes and OGR types, both ways, and the VARIANT type of a field's values.
LONG FieldTypeOfOgr(OGRFieldType type, OGRFieldSubType subType);
OGRFieldType OgrTypeOf(LONG fieldType, OGRFieldSubType* subType);
VARTYPE VarTypeOf(LONG fieldType);

}  // namespace tabulon
