// Label angles as expressions of the Tolvex expression language.
#pragma once

#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>

namespace Kesh {

// `$feature["field"]` plus a non-zero angle ("+25", "-20"); without a field the angle
// alone ("25", "1.23"); an empty text for neither.
std::wstring BuildLabelAngleExpression(const wchar_t* fieldName, double angle);

// The rotation of Corvane rotation properties: the field reference of their rotation
// field, or an empty expression when they name none. The title is empty for field
// rotations. E_POINTER without properties.
HRESULT GetRotationExpression(ICIMCorvaneRotationProperties* rotation, BString& title, BString& expression);

}  // namespace Kesh
