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
// field plus their additional angle, the angle alone without a field, and their rotation
// expression when they have neither; the title is that expression's, empty otherwise.
// E_POINTER without properties.
HRESULT GetRotationExpression(ICIMCorvaneRotationProperties* rotation, BString& title, BString& expression);

// What a label angle expression is made of.
enum RotationExpressionType : LONG {
  NoRotation = 0,         // empty, or "0" alone
  SimpleField = 1,        // one field reference alone
  SimpleInt = 2,          // digits alone
  ComplexExpression = 3,  // anything else
};

struct RotationExpressionParts {
  RotationExpressionParts();
  RotationExpressionParts(RotationExpressionParts&& other) noexcept;
  RotationExpressionParts& operator=(RotationExpressionParts&& other) noexcept;
  ~RotationExpressionParts();

  BString fieldName;  // the first field reference's name; empty without one
  double value;       // the first number outside quoted names, with its sign; 0 without one
  LONG rotationType;  // RotationExpressionType
};

// Splits an angle expression into its first field reference, its first number and its
// kind. Nothing is evaluated.
RotationExpressionParts AnalyzeLabelAngleExpression(const BString& expression);

}  // namespace Kesh
