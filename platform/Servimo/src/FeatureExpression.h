// The expressions of popups and visual variables, read once and evaluated on each feature:
// an optional "return", then numbers, texts in single or double quotes, the feature's
// fields ($feature.NAME, $feature["NAME"], $feature['NAME'], [NAME]), parentheses, unary
// minus, + (a sum of numbers, else the texts joined), -, * and /, and an optional closing
// ";". Anything else is refused.
#pragma once

#include <string>
#include <vector>

#include <Qzbase/Variant.h>
#include <Tabulon/Row.h>

namespace servimo {

class FeatureExpression {
 public:
  struct Value {
    enum Kind { Null, Number, Text } kind = Null;
    double number = 0.0;
    std::wstring text;
    // The value as a popup shows it (null is the empty text).
    std::wstring Shown() const;
  };

  // Reads `text`; false for an expression outside the forms above.
  bool Read(const std::wstring& text);
  // The fields the expression names, each once, in the order Evaluate takes their values.
  const std::vector<std::wstring>& Fields() const { return fields_; }
  // The index of the one field the expression is made of alone; -1 for any other.
  int SingleField() const;
  // The value for the fields' values (one for each of Fields(); null or missing reads as
  // null): null in arithmetic gives null, null in a join the empty text; dividing by 0
  // gives null.
  Value Evaluate(const std::vector<const VARIANT*>& values) const;

 private:
  struct Step {
    enum Op { Number, Text, Field, Negate, Add, Subtract, Multiply, Divide } op;
    double number = 0.0;
    std::wstring text;
    size_t field = 0;
  };
  friend class ExpressionReader;
  std::vector<Step> steps_;  // in postfix order
  std::vector<std::wstring> fields_;
};

// The popup expression's value on the row; false (and `text` empty) for an expression
// outside the forms above. A field the row lacks reads as null.
bool EvaluatePopupExpression(const std::wstring& expression, IRow* row, std::wstring* text);

}  // namespace servimo
