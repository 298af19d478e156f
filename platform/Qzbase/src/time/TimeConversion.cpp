#include "Qzbase/TimeConversion.h"

#include <cmath>

namespace {

constexpr double kMillisecondsPerDay = 86400000.0;
constexpr double kUnixEpochOleDate = 25569.0;  // 1970-01-01 as an OLE date

}  // namespace

double ConvertFromJStime(double jsTime) {
  double days = jsTime / kMillisecondsPerDay + kUnixEpochOleDate;
  if (days >= 0) return days;
  // Before the OLE epoch the whole part counts back while the fraction still counts forward.
  double whole = std::floor(days);
  double fraction = days - whole;
  return fraction == 0 ? whole : whole - fraction;
}

double ConvertToJStime(double oleDate) {
  double days = oleDate;
  if (oleDate < 0) {
    double whole = std::trunc(oleDate);
    days = whole + (whole - oleDate);
  }
  return std::round((days - kUnixEpochOleDate) * kMillisecondsPerDay);
}
