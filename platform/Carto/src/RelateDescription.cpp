/*
 * Describes a relate request; its relationship ID is -1 until one is set.
 */
#include "Carto/RelateDescription.h"

#include "CartoRegistration.h"

namespace {

class RelateDescription : public QzObject<IRelateDescription> {
 public:
  RelateDescription() { RelationshipID_.v = -1; }
  CARTO_RELATE_DESCRIPTION_PROPERTIES(CARTO_IMPLEMENT)
};

}  // namespace

CARTO_REGISTER(RelateDescription);
