// A console report of Google Benchmark runs that keeps each run's time, for the ratios a
// benchmark prints at its end.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `sides` names the two sides of each ratio ("component / RapidJSON").
  explicit RatioReporter(const char* sides) : sides_(sides) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& ours, const std::string& peer) {
    if (times_.count(ours) && times_.count(peer) && times_[peer] > 0)
      std::printf("%s, %s: %.2f\n", what, sides_, times_[ours] / times_[peer]);
  }

 private:
  const char* sides_;
  std::map<std::string, double> times_;
};

}  // namespace bench
