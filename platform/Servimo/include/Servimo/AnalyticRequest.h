// The window functions a query asks for, over the filtered rows (or over the rows of its
// statistics when it has them).
#pragma once

#include <cstdint>
#include <vector>

#include <Qzbase/String.h>

struct AnalyticRequestPart {
  String field;        // the value field; for NTILE the number of tiles
  int32_t type = -1;   // the statistic codes: 0-8 aggregates, 10-19 window functions
  String outName;
  double value = 0.0;  // the percentile (0..1)
  String orderBy;      // "name [ASC|DESC], ..."; for percentiles "ASC" or "DESC"
  String partitionBy;  // field names, comma separated
  int32_t offset = -1;  // LAG and LEAD; 1 when not given
  int32_t frameType = 0;  // 0 none, 1 ROWS, 2 RANGE
  bool boundaryForm = true;  // false: "n PRECEDING" form, the frame ends at the current row
  int32_t startKind = 0;  // 0 unbounded preceding, 1 n preceding, 2 current row
  int32_t endKind = 2;    // 2 current row, 3 unbounded following, 4 n following
  int32_t startValue = -1;
  int32_t endValue = -1;
};

struct AnalyticRequest {
  std::vector<AnalyticRequestPart> parts;
  String orderByFields;  // the order of the answer's rows
  String analyticWhere;  // filters the rows after the window functions ran
  bool hasStatistics = false;
};
