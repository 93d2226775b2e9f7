// The seed inputs of the curve fuzz target (fuzz/corpus/curves_bmf) are BMF files made here with the
// tests' BMF writer. The test checks that the committed seeds are exactly what the writer makes now
// and that each one makes curves; ENGINE_WRITE_SEEDS=1 writes them afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gfx/gs_bmf.h"
#include "gfx/g_interpolator.h"
#include "support/bmf_writer.h"
#include "support/log_capture.h"

namespace {

using testsupport::BmfWriter;

struct Track {
  std::vector<float> p, r, s;
};

void Obj(BmfWriter& w, uint32_t id, const std::string& name, const Track& t) {
  bmf_object_block_s o{};
  o.id = id;
  o.hidden = 1;
  if (!t.p.empty()) w.Raw(o.pos_keys = w.nextId++, "p", BmfWriter::Floats(t.p));
  if (!t.r.empty()) w.Raw(o.rot_keys = w.nextId++, "r", BmfWriter::Floats(t.r));
  if (!t.s.empty()) w.Raw(o.scale_keys = w.nextId++, "s", BmfWriter::Floats(t.s));
  w.Object(o, name);
}

struct Seed {
  std::string file;
  std::string bytes;
  int curves;  // what the seed makes
};

std::vector<float> Ramp(int keys, int width, float step) {
  std::vector<float> v;
  for (int k = 0; k < keys; ++k)
    for (int c = 0; c < width; ++c) v.push_back(float(k) * step + float(c));
  return v;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  {
    // One curve of every tag.
    BmfWriter w;
    Obj(w, 1, "f1_a", {{0, 0, 0, 10, 0, 0, 20, 0, 0}, {}, {}});
    Obj(w, 2, "f2_b", {{1, 2, 3, 4, 5, 6}, {}, {}});
    Obj(w, 3, "f3_c", {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {}});
    Obj(w, 4, "f4_d", {{1, 2, 3, 4, 5, 6}, {}, {0.5f, 1, 1, 0.25f, 1, 1}});
    Obj(w, 5, "col_e", {{1, 0.5f, 0, 0, 0.5f, 1}, {}, {0.01f, 1, 1}});
    Obj(w, 6, "mat_f", {{1, 2, 3, 4, 5, 6}, {0, 0.7071f, 0, 0.7071f}, {1, 1, 1, 2, 2, 2}});
    w.End();
    seeds.push_back({"all_tags.bmf", w.Str(), 6});
  }
  {
    // The edges of curve making: one key, capital tag, a tag not at the start, a duplicate, missing
    // tracks, a short rotation key.
    BmfWriter w;
    Obj(w, 1, "f1_one", {{5, 0, 0}, {}, {}});
    Obj(w, 2, "F1_capital", {{1, 2, 3}, {}, {}});
    Obj(w, 3, "x_f1", {{1, 2, 3}, {}, {}});
    Obj(w, 4, "f1_one", {{9, 9, 9}, {}, {}});
    Obj(w, 5, "f1_nokeys", {{}, {}, {1, 1, 1}});
    Obj(w, 6, "f4_noscale", {{1, 2, 3}, {}, {}});
    Obj(w, 7, "mat_rot", {{}, {0, 0, 0, 1, 0, 0, 1, 0}, {}});
    Obj(w, 8, "mat_short", {{}, {0, 0, 0}, {}});
    w.End();
    seeds.push_back({"edges.bmf", w.Str(), 2});
  }
  {
    // Longer curves, as artists make them.
    BmfWriter w;
    Obj(w, 1, "f1_long", {Ramp(64, 3, 0.5f), {}, {}});
    Obj(w, 2, "f3_long", {Ramp(32, 3, 1.f), {}, {}});
    Obj(w, 3, "col_long", {Ramp(16, 3, 0.1f), {}, Ramp(4, 3, 0.2f)});
    w.End();
    seeds.push_back({"long.bmf", w.Str(), 3});
  }
  {
    // A file damaged after its first object: an element of another type wraps the first object (only
    // its tag is taken), then a note value claims more bytes than are left. The first curve stays.
    BmfWriter inner(1.f, false);
    Obj(inner, 1, "f1_wrapped", {{1, 0, 0, 2, 0, 0}, {}, {}});
    BmfWriter w;
    w.Tag(20, uint32_t(inner.Str().size()));
    w.Bytes(inner.Str());
    w.Tag(BMF_NOTES, BMF_NOTES_SIZE);
    w.U32(1);
    w.Tag(BMF_NOTE_VALUE, 4096);
    w.F32(1.f);
    Obj(w, 2, "f1_lost", {{3, 0, 0}, {}, {}});
    w.End();
    seeds.push_back({"damaged.bmf", w.Str(), 1});
  }
  return seeds;
}

TEST(CurveSeeds, CommittedSeedsAreTheWritersAndMakeCurves) {
  testsupport::LogCapture log;
  const std::filesystem::path dir = std::filesystem::path(ENGINE_SOURCE_DIR) / "fuzz" / "corpus" / "curves_bmf";
  const bool write = std::getenv("ENGINE_WRITE_SEEDS") != nullptr;
  if (write) std::filesystem::create_directories(dir);
  for (const Seed& s : Seeds()) {
    const std::filesystem::path path = dir / s.file;
    if (write) std::ofstream(path, std::ios::binary) << s.bytes;
    EXPECT_EQ(testsupport::ReadFile(path.string()), s.bytes) << s.file << ": run with ENGINE_WRITE_SEEDS=1";

    bmf_scene_s bmf;
    CIOMemory io(s.bytes.data(), uint32_t(s.bytes.size()));
    CBmfRead reader;
    reader.Read(bmf, &io);
    G_CInterpolatorTabs tabs;
    EXPECT_EQ(tabs.LoadFromScene(bmf), s.curves) << s.file;
  }
}

}  // namespace
