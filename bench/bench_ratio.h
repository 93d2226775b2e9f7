// Ratios against a baseline measured in the same run. A benchmark named "<group>/base/<case>" is the
// baseline of "<group>/<anything else>/<case>"; after the run every such pair prints one line
//   ratio <group>/<subject>/<case> = <subject time per unit> / <baseline time per unit>
// A benchmark may set the counter "per" (units per iteration: sprites of a turn, tables of a loop)
// so that times compare per unit. Times are CPU times; with repetitions, medians.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class Reporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // With repetitions the median stands for the benchmark; else its one run.
      std::string name;
      if (r.run_type == Run::RT_Iteration) {
        name = r.benchmark_name();
      } else if (r.aggregate_name == "median") {
        name = r.run_name.str();
      } else {
        continue;
      }
      // CPU time in seconds: the machine may be shared, and every benchmark here is one thread.
      double t = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      // A benchmark that runs its work in a child process reports the child's CPU time per unit.
      auto child = r.counters.find("child_cpu");
      if (child != r.counters.end() && child->second.value > 0) t = child->second.value;
      auto it = r.counters.find("per");
      if (it != r.counters.end() && it->second.value > 0) t /= it->second.value;
      if (!times_.count(name)) order_.push_back(name);
      times_[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& name : order_) {
      const size_t a = name.find('/');
      if (a == std::string::npos) continue;
      const size_t b = name.find('/', a + 1);
      const std::string subject = name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
      if (subject == "base") continue;
      const std::string rest = b == std::string::npos ? "" : name.substr(b);
      auto base = times_.find(name.substr(0, a) + "/base" + rest);
      if (base == times_.end() || base->second <= 0) continue;
      std::printf("ratio %-50s = %6.2f\n", name.c_str(), times_[name] / base->second);
    }
    std::fflush(stdout);
  }

 private:
  std::map<std::string, double> times_;
  std::vector<std::string> order_;
};

inline int Main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Reporter reporter(benchmark::ConsoleReporter::OO_Tabular);  // no colours: the output is often a file
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio

#define BENCH_RATIO_MAIN() \
  int main(int argc, char** argv) { return benchratio::Main(argc, argv); }
