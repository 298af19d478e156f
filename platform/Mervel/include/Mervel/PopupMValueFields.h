// The measure (M value) fields a popup of a layer may list: one per geometry field with measures.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <Modelra/CIM.h>

namespace Kesh::PopupUtils {

// For each geometry field description whose shapes carry measures, in list order: the field's name and
// the name its M values go by in popups, "<field>_M", with "_1", "_2" ... appended while that name is
// taken (by a field or an earlier M-value name, in any letter case). Empty without descriptions.
std::vector<std::pair<std::wstring, std::wstring>> CreateUniqueMValueFieldNames(IArrayOfCIMFieldDescription* descriptions);

}  // namespace Kesh::PopupUtils
