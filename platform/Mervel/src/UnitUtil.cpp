#include "Mervel/UnitUtil.h"

namespace UnitUtil {

LONG GetUnits(ISpatialReference* sr) {
  LONG code = 0;
  if (!sr || FAILED(sr->get_UnitCode(&code))) return 0;
  switch (code) {
    case 3: return 9002;   // feet
    case 5: return 9093;   // miles
    case 6: return 9030;   // nautical miles
    case 9: return 9001;   // meters
    case 10: return 9036;  // kilometers
    case 11: return 9102;  // decimal degrees
    default: return 0;
  }
}

}  // namespace UnitUtil
