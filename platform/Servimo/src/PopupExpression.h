// The expressions of popups, evaluated on one row: an optional "return", then numbers,
// texts in single or double quotes, the row's fields ($feature.NAME, $feature["NAME"],
// $feature['NAME'], [NAME]), parentheses, unary minus, + (a sum of numbers, else the texts
// joined), -, * and /, and an optional closing ";". Anything else is refused.
#pragma once

#include <string>

#include <Tabulon/Row.h>

namespace servimo {

// The expression's value as a popup shows it; false (and `text` empty) for an
// expression outside the forms above. A field the row lacks or a null value reads as
// null: null in arithmetic gives null, null in a join the empty text; dividing by 0
// gives null.
bool EvaluatePopupExpression(const std::wstring& expression, IRow* row, std::wstring* text);

}  // namespace servimo
