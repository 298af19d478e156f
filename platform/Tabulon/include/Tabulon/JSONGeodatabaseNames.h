// Member names shared by the geodatabase JSON writers and their callers.
#pragma once

namespace JSONGeodatabaseNames {

// Set to true after a result list that stopped at the record limit.
extern const wchar_t* const gExceededTransferLimitName;

}  // namespace JSONGeodatabaseNames
