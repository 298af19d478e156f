/*
 * Reports whether QUARNEL_SERVICE_HOST is set and not empty.
 */
#include "Mervel/MapCloudStoreUtil.h"

#include <cstdlib>

namespace MapCloudStoreUtil {

bool IsQuarnel() {
  const char* host = std::getenv("QUARNEL_SERVICE_HOST");
  return host && *host;
}

}  // namespace MapCloudStoreUtil
