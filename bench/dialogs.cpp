// What the script's dialog commands cost as the GUI grows:
// - dlg_remove: 1,000 dialogs (base) and 8,000 (long_8x) removed one by one by name (_Gfx.Dlg kind 2)
//   in a shuffled order, per dialog;
// - dlg_text: the text of every static of a dialog of 1,000 statics (base) and of 8,000 (long_8x) set
//   by its id (_Gfx.Dlg kind 117 finds the control by id), per control.
// The ratios say how a command's cost grows with the dialogs or controls there are; the goal is
// within 3x.
#include <string>
#include <vector>

#include "bench_names.h"
#include "bench_ratio.h"
#include "bench_guard.h"
#include "gfx/gs_dxdlg.h"

namespace {

void RemoveDialogs(benchmark::State& state, int dialogs) {
  std::vector<std::string> names;
  for (int i = 0; i < dialogs; ++i) names.push_back("dlg_" + std::to_string(i));
  const std::vector<std::string> removal = benchnames::Shuffled("dlg_", dialogs, 3);
  G_CDxDlgContainer& c = g_dlgContainer;
  c.RemoveAll();
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& name : names) c.AddDialog(name.c_str(), true);
    state.ResumeTiming();
    for (const std::string& name : removal) c.RemoveDialog(name.c_str());
    if (c.Count() != 0) {
      state.SkipWithError("dialogs are left");
      break;
    }
  }
  state.counters["per"] = dialogs;
}

void SetTexts(benchmark::State& state, int controls) {
  CDXUTDialog dialog;
  for (int i = 0; i < controls; ++i) dialog.AddStatic(i + 1, u"text", 0, 0, 10, 10);
  std::vector<int> ids;
  for (const std::string& s : benchnames::Shuffled("", controls, 9)) ids.push_back(std::stoi(s) + 1);
  benchguard::EngineErrors engineErrors(state);
  for (auto _ : state) {
    for (int id : ids) {
      CDXUTStatic* s = dialog.GetStatic(id);
      if (!s) {
        state.SkipWithError("a static was not found");
        break;
      }
      s->SetText(u"other");
    }
  }
  state.counters["per"] = controls;
}

const int kRegistered =
    (benchmark::RegisterBenchmark("dlg_remove/base/shuffled", [](benchmark::State& s) { RemoveDialogs(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("dlg_remove/long_8x/shuffled", [](benchmark::State& s) { RemoveDialogs(s, 8000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("dlg_text/base/by_id", [](benchmark::State& s) { SetTexts(s, 1000); })
         ->Unit(benchmark::kMicrosecond),
     benchmark::RegisterBenchmark("dlg_text/long_8x/by_id", [](benchmark::State& s) { SetTexts(s, 8000); })
         ->Unit(benchmark::kMicrosecond),
     0);

}  // namespace

BENCH_RATIO_MAIN()
