// The visual variables of a renderer (colour, size, transparency and rotation, and the
// sizes of a proportional symbols renderer), turned into what each feature's values change
// of the symbol it is drawn with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <Krgapi/KRGColor.h>
#include <Mervel/CIMSymbolPainter.h>
#include <Modelra/CIM.h>

#include "FeatureExpression.h"

namespace servimo {

class SymbolVariables {
 public:
  // Reads the renderer's variables; Status() tells why they cannot be drawn.
  explicit SymbolVariables(ICIMRenderer* renderer);
  HRESULT Status() const { return status_; }
  const std::wstring& Error() const { return error_; }
  bool Active() const { return !color_.empty() || !sizes_.empty() || !opacity_.empty() || rotation_.field >= 0 ||
                         rotation_.expression;
  }
  // The fields the variables read, in the order Vary takes their values.
  const std::vector<std::wstring>& Fields() const { return fields_; }
  // The variation of a feature whose values of Fields() are `values`; sizes in real-world
  // units are drawn at `pointsPerMetre` (0: not drawn).
  Kesh::CIMSymbolPainter::Variation Vary(const std::vector<VARIANT>& values, double pointsPerMetre) const;

  // For a legend: what each colour, size and transparency variable draws at some of its
  // values (a colour variable at its least, middle and greatest value, the others at their
  // stops; sizes in real-world units are left out), in the renderer's order.
  struct LegendStop {
    double value;
    Kesh::CIMSymbolPainter::Variation variation;
  };
  struct LegendVariable {
    int order;  // its place among the renderer's visual variables (-1: none)
    bool proportional;  // a proportional renderer's sizes
    std::vector<LegendStop> stops;
  };
  std::vector<LegendVariable> LegendVariables() const;

 private:
  // A value read from a field or evaluated from an expression of fields, divided by
  // another field when normalized; NaN without one.
  struct Input {
    int field = -1, normalization = -1;
    std::shared_ptr<const FeatureExpression> expression;
    std::vector<int> expressionFields;  // the expression's fields among Fields()
    double Read(const std::vector<VARIANT>& values) const;
  };
  // A piecewise linear map of values to numbers, held at its ends.
  struct Stops {
    std::vector<double> values, results;
    double At(double value) const;
  };
  struct Sized {
    Input input;
    Stops stops;
    bool outline = false;  // the width of an area's outline
    double metresPerUnit = 0;  // real-world sizes: the value is the size in its unit
    int order = -1;
    bool proportional = false;
  };

  int FieldIndex(const std::wstring& name);
  bool ReadInput(const std::wstring& field, ICIMExpressionInfo* expression, const std::wstring& normalization, Input* out);
  void ReadColor(ICIMColorVisualVariable* variable);
  void ReadSize(ICIMSizeVisualVariable* variable);
  void ReadTransparency(ICIMTransparencyVisualVariable* variable);
  void ReadRotation(ICIMRotationVisualVariable* variable);
  void ReadProportional(ICIMProportionalRenderer* renderer, ICIMSizeVisualVariable* own);
  void Fail(HRESULT hr, const std::wstring& error);

  std::vector<std::wstring> fields_;
  // The colour variable: its input, value range and the ramp's colours along it.
  struct Colored {
    Input input;
    double min = 0, max = 0;
    std::vector<KRG::RGBA> colors;
    int order = -1;
    KRG::RGBA At(double value) const;
  };
  std::vector<Colored> color_;
  std::vector<Sized> sizes_;
  // A transparency variable: transparency percent by value.
  struct Faded {
    Input input;
    Stops stops;
    int order = -1;
  };
  std::vector<Faded> opacity_;
  struct Turned : Input {
    bool geographic = true;
  } rotation_;
  HRESULT status_ = S_OK;
  std::wstring error_;
};

}  // namespace servimo
