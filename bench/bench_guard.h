// The one way every benchmark notices that the engine refused its work: an error line logged while
// the benchmark ran (every refusal of the engine logs one). A benchmark that times refusals measures
// the cost of refusing and logging, not of the work it names, so it stops with a message instead of
// reporting a figure.
//
// Put one guard right before the timed loop; when it goes (at the end of the benchmark function) it
// stops the benchmark if the engine logged an error line since it was made.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "base/dbg_console.h"

namespace benchguard {

class EngineErrors {
 public:
  explicit EngineErrors(benchmark::State& state) : state_(state), start_(S_ConsoleErrorCount()) {}
  EngineErrors(const EngineErrors&) = delete;
  EngineErrors& operator=(const EngineErrors&) = delete;
  ~EngineErrors() { Check(); }

  // Stops the benchmark when an error line came since the guard began; true when it did.
  bool Check() {
    const unsigned long n = S_ConsoleErrorCount() - start_;
    if (n == 0 || state_.error_occurred()) return n != 0;
    Stop(std::to_string(n) + " error line(s) from the engine inside the timed loop: its calls were refused");
    return true;
  }
  // Stops the benchmark with a message of its own (a call the engine refused without a log line).
  void Stop(const std::string& why) {
    if (!state_.error_occurred()) state_.SkipWithError(why.c_str());
  }

 private:
  benchmark::State& state_;
  unsigned long start_;
};

}  // namespace benchguard
