// Label angle expressions: field references and constant angles, never evaluated.
#include "Mervel/LabelAngleExpressions.h"

#include <ole/numbers.h>

#include "Mervel/FieldExpression.h"

namespace Kesh {

std::wstring BuildLabelAngleExpression(const wchar_t* fieldName, double angle) {
  const bool hasField = fieldName && *fieldName;
  const std::wstring number = angle == 0 ? std::wstring() : ole::FormatDoubleW(angle, 'g', 15);
  if (!hasField) return number;
  std::wstring expression = FieldExpression::Tolvexify(fieldName);
  if (angle > 0) expression += L"+";
  return expression + number;
}

HRESULT GetRotationExpression(ICIMCorvaneRotationProperties* rotation, BString& title, BString& expression) {
  title = BString(L"");
  expression = BString(L"");
  if (!rotation) return E_POINTER;
  BString field;
  rotation->get_RotationField(field.Out());
  expression = BString(BuildLabelAngleExpression(field.c_str(), 0).c_str());
  return S_OK;
}

}  // namespace Kesh
