// Conversions between OLE dates (days since 1899-12-30; the fraction is the time of day,
// also for dates before 1899-12-30) and JavaScript times (milliseconds since 1970-01-01
// UTC).
#pragma once

// JavaScript time to OLE date.
double ConvertFromJStime(double jsTime);
// OLE date to JavaScript time, rounded to whole milliseconds.
double ConvertToJStime(double oleDate);
