#include <cmath>

#include "Mervel/JSONDeserializerRendix.h"

namespace Kesh {

void JSONDeserializerRendix::ClearnBookmarkExtent(IEnvelope* envelope) {
  if (!envelope) return;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(envelope->get_IsEmpty(&empty)) || empty) return;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  if (FAILED(envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax)) || !std::isfinite(xmin) || !std::isfinite(ymin) ||
      !std::isfinite(xmax) || !std::isfinite(ymax)) {
    envelope->SetEmpty();
    return;
  }
  // PutCoords orders the bounds.
  if (FAILED(envelope->PutCoords(xmin, ymin, xmax, ymax))) envelope->SetEmpty();
}

}  // namespace Kesh
