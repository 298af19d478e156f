#include "Carto/NumberFormat.h"

#include "CartoRegistration.h"

namespace {

class NumericFormat : public QzObject<INumberFormat> {
 public:
  NumericFormat() { RoundingValue_.v = 6; }
  CARTO_NUMBER_FORMAT_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(NumericFormat);
