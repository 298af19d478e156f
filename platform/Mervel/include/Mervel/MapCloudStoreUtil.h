// Where the process runs, as the cloud stores of map caches need to know it.
#pragma once

namespace MapCloudStoreUtil {

// True when the process runs as a pod of a quarnel cluster: the cluster gives every pod
// the variable QUARNEL_SERVICE_HOST (a host name or address, not empty).
bool IsQuarnel();

}  // namespace MapCloudStoreUtil
