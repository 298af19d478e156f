// One output statistic of one group: the values it has seen and its value.
#pragma once

#include <vector>

#include <Qzbase/Variant.h>

namespace servimo {

// The statistic codes of the requests.
enum StatisticCode {
  kStatCount = 0,
  kStatSum = 1,
  kStatMin = 2,
  kStatMax = 3,
  kStatAvg = 4,
  kStatStddev = 5,
  kStatVar = 6,
  kStatPercentileCont = 7,
  kStatPercentileDisc = 8,
  kStatExceedsLimit = 9,
  kStatSlope = 20,
  kStatIntercept = 21,
  kStatR2 = 22,
};

// Orders values: nulls first, numbers by value, then texts.
bool LessValue(const Variant& a, const Variant& b);
// The value as a double; false for nulls and texts that are no numbers.
bool AsDouble(const Variant& v, double* out);

class StatisticAccumulator {
 public:
  StatisticAccumulator(int type, double percentile, bool descending)
      : type_(type), percentile_(percentile), descending_(descending) {}
  // One row's value (and, for the regression codes, its x); nulls are skipped.
  void Add(const Variant& value, const Variant& x = Variant());
  // Counts a row for COUNT(*) and the exceeds-limit flag.
  void AddRow() { ++count_; }
  // The statistic; null without values (count gives 0).
  Variant Value() const;

 private:
  int type_;
  double percentile_;
  bool descending_;
  long long count_ = 0;
  double mean_ = 0, m2_ = 0, sum_ = 0;  // Welford's running mean and squared deviations
  double meanX_ = 0, sxx_ = 0, sxy_ = 0;  // the regression's co-moments (y in mean_, m2_)
  Variant min_, max_;
  std::vector<Variant> values_;  // percentiles
};

}  // namespace servimo
