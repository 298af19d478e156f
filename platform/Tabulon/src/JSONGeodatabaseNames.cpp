#include "Tabulon/JSONGeodatabaseNames.h"

namespace JSONGeodatabaseNames {

const wchar_t* const gExceededTransferLimitName = L"exceededTransferLimit";

}  // namespace JSONGeodatabaseNames
