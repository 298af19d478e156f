#include "Carto/NumberFormat.h"

#include "CartoRegistration.h"
#include "XMLProperties.h"

namespace {

// Writes and reads itself as XML (XMLProperties.h), so renderers holding it can be sent.
class NumericFormat : public QzObject<INumberFormat, IXMLSerialize> {
 public:
  NumericFormat() { RoundingValue_.v = 6; }
  CARTO_NUMBER_FORMAT_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_XML_SERIALIZE(NumericFormat, CARTO_NUMBER_FORMAT_PROPERTIES)
};

}  // namespace

CARTO_REGISTER(NumericFormat);
