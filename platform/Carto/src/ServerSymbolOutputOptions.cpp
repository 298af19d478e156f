/*
 * Holds the options for symbol output as a plain set of stored properties.
 */
#include "Carto/ServerSymbolOutputOptions.h"

#include "CartoRegistration.h"

namespace {

class ServerSymbolOutputOptions : public QzObject<IServerSymbolOutputOptions> {
  CARTO_SYMBOL_OUTPUT_OPTIONS_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(ServerSymbolOutputOptions);
