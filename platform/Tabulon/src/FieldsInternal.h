// Field descriptions shared by the table and field objects.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>

#include <Qzbase/Variant.h>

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
  ComPtr<ISpatialReference> sr;
};

// Case-insensitive; a qualified "table.field" matches its field part.
bool SameFieldName(const std::wstring& fieldName, const std::wstring& wanted);
ComPtr<IFields> MakeFields(const std::vector<FieldInfo>& infos);
bool ReadFieldInfo(IField* field, FieldInfo* info);

}  // namespace tabulon
