// The statistics a query asks for: one part per output value, optionally grouped,
// filtered by a having clause and ordered.
#pragma once

#include <cstdint>
#include <vector>

#include <Qzbase/String.h>

struct StatisticsRequestPart {
  String field;        // a field name ("*" counts rows); "Y,X" for the regression codes
  int32_t type = -1;   // 0 count .. 8 percentile_disc, 9 exceeds limit, 20 slope, 21 intercept, 22 R2
  String outName;      // the output field; a name of its own when empty
  double percentile = 0.0;  // 0..1, percentiles only
  String order;        // "ASC" or "DESC", percentiles only
};

struct StatisticsRequest {
  std::vector<StatisticsRequestPart> parts;
  String groupBy;  // field names, comma separated
  String having;   // on the where-clause grammar, over output names and aggregates
  String orderBy;  // "name [ASC|DESC], ..." over group fields and output names
  bool returnDistinctValues = false;
};
