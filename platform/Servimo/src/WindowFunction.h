// One analytic of a request over the answer's rows: partitions, their order, the frame
// of each row, and the column of values it adds.
#pragma once

#include <string>
#include <vector>

#include <Servimo/AnalyticRequest.h>

#include "ResultRows.h"

namespace servimo {

class WindowFunction {
 public:
  // Checks the part against the columns of `rows`; refusals fill `result`.
  HRESULT Prepare(const AnalyticRequestPart& part, const ResultRows& rows, QueryResult& result);
  // Adds the part's column to `rows`.
  void Apply(ResultRows& rows) const;

 private:
  struct OrderKey {
    long column;
    bool descending;
  };
  bool Before(const ResultRows& rows, size_t a, size_t b) const;
  bool Peers(const ResultRows& rows, size_t a, size_t b) const;
  // `peers` holds, for each position, the first and last position of its peer group.
  void Frame(const ResultRows& rows, const std::vector<size_t>& order, const std::vector<std::pair<size_t, size_t>>& peers,
             size_t begin, size_t end, size_t at, size_t* first, size_t* last) const;

  int type_ = -1;
  std::wstring outName_;
  long outType_ = 0;
  long value_ = -1;  // the value column; -1 counts rows
  std::vector<long> partition_;
  std::vector<OrderKey> order_;
  long tiles_ = 0, offset_ = 1;
  double percentile_ = 0;
  bool descending_ = false;  // percentiles
  int frameType_ = 0, startKind_ = 0, endKind_ = 2;
  long startValue_ = 0, endValue_ = 0;
};

}  // namespace servimo
