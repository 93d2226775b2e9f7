#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/T_map.h"
#include "base/T_mapK2.h"
#include "base/T_string.h"
#include "support/log_capture.h"

namespace {

std::vector<std::string> Keys(const TCArray<TCArrayPair<TCString, int>>& index) {
  std::vector<std::string> out;
  for (int i = 0; i < index.m_count; ++i) out.push_back(index[i].key.c_str());
  return out;
}

typedef std::vector<std::string> Names;

TEST(TCMap, IndexKeepsNewestPairLastUntilNextChange) {
  TCMap<TCString, int> m;
  for (const char* k : {"b", "c", "a"}) EXPECT_TRUE(m.Insert(k, int(k[0])));
  EXPECT_EQ(Keys(m.m_index), (Names{"b", "c", "a"}));
  EXPECT_TRUE(m.Insert("d", 'd'));
  EXPECT_EQ(Keys(m.m_index), (Names{"a", "b", "c", "d"}));
  for (const char* k : {"a", "b", "c", "d"}) EXPECT_EQ(*m.Get(k), int(k[0]));
}

TEST(TCMap, RemovalMovesLastPairIntoTheHole) {
  TCMap<TCString, int> m;
  for (const char* k : {"a", "b", "c", "d", "e"}) m.Insert(k, 0);
  EXPECT_TRUE(m.Remove("b"));
  EXPECT_EQ(Keys(m.m_index), (Names{"a", "c", "e", "d"}));
  EXPECT_TRUE(m.Remove("E"));  // keys fold A-Z
  EXPECT_EQ(Keys(m.m_index), (Names{"a", "c", "d"}));
  EXPECT_EQ(m.m_list.GetCount(), 3);
  EXPECT_TRUE(m.Remove("a"));
  EXPECT_TRUE(m.Remove("d"));
  EXPECT_TRUE(m.Remove("c"));
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.m_list.GetCount(), 0);
}

TEST(TCMap, KeyDifferingOnlyInCaseIsRefused) {
  TCMap<TCString, int> m;
  EXPECT_TRUE(m.Insert("Texture", 1));
  EXPECT_FALSE(m.Insert("TEXTURE", 2));
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(*m.Get("texture"), 1);
  EXPECT_EQ(m.Get("_texture"), nullptr);
}

TEST(TCMap, RemovingMissingKeyIsLoggedAndChangesNothing) {
  testsupport::LogCapture log;
  TCMap<TCString, int> m;
  m.Insert("only", 1);
  EXPECT_FALSE(m.Remove("other"));
  EXPECT_EQ(m.Count(), 1);
  const std::string text = log.Text();
  EXPECT_EQ(text.rfind("eRR:l:", 0), 0u) << text;
  EXPECT_NE(text.find("::Remove file:d:\\prj\\src\\base\\T_map \n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.find('\n') + 1), "eRR:map single error remove\n");
  EXPECT_TRUE(m.Remove("only"));
  EXPECT_EQ(m.Count(), 0);
}

TEST(TCMap, ValuesLiveInTheListAndAreFoundByAddress) {
  TCMap<unsigned long, TCString> m;
  m.Insert(30, "thirty");
  m.Insert(10, "ten");
  m.Insert(20, "twenty");
  TCString* ten = m.Get(10);
  ASSERT_NE(ten, nullptr);
  EXPECT_STREQ(ten->c_str(), "ten");
  EXPECT_EQ(m.m_index[m.FindIdxByValue(ten)].key, 10ul);
  EXPECT_EQ(m.FindIdxByValue(nullptr), -1);
  // Walking the list gives insertion order.
  std::vector<std::string> order;
  for (TCString* v = m.m_list.GetHead(); v; v = m.m_list.GetNext()) order.push_back(v->c_str());
  EXPECT_EQ(order, (Names{"thirty", "ten", "twenty"}));
}

TEST(TCMap, NumericKeysOrderUnsignedAndPointerKeysByAddress) {
  TCMap<unsigned int, int> m;
  for (unsigned k : {0xFFFFFFF0u, 5u, 0x80000000u, 1u}) m.Insert(k, 0);
  m.Insert(2u, 0);
  const unsigned expect[] = {1u, 5u, 0x80000000u, 0xFFFFFFF0u, 2u};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m.m_index[i].key, expect[i]);
  static const char names[] = "b\0a";
  TCMap<char const*, int> e;
  e.Insert(names + 2, 1);
  e.Insert(names, 2);
  e.Insert(names + 1, 3);
  EXPECT_EQ(e.m_index[0].key, names);
  EXPECT_EQ(*e.Get(names + 2), 1);
}

// Takes the cross-check's reports in place of the test programs' own (which fail the test), for a
// test that breaks an index on purpose.
struct MismatchesSeen {
  static inline int count = 0, answer = 0, scan = 0;
  tc_map::MismatchReport before;
  MismatchesSeen() : before(tc_map::SetMismatchReport(&Take)) { count = 0; }
  ~MismatchesSeen() { tc_map::SetMismatchReport(before); }
  static void Take(const char*, int a, int s) {
    ++count;
    answer = a;
    scan = s;
  }
};

// A broken order makes the binary search miss what a scan finds: the lookup gives the search's own
// answer in every build; the build that cross-checks logs and reports the disagreement.
TEST(TCMap, LookupMismatchIsReportedAndTheSearchAnswers) {
  testsupport::LogCapture log;
  MismatchesSeen seen;
  TCMap<unsigned int, int> m;
  for (unsigned k : {1u, 2u, 3u, 4u}) m.Insert(k, int(k));
  std::swap(m.m_index.m_data[0], m.m_index.m_data[2]);
  EXPECT_EQ(m.Find(1), -1);
  EXPECT_EQ(m.Find(4), 3);  // the last pair is found on its own
  const std::string text = log.Text();
  if constexpr (TC_MAP_CROSSCHECK) {
    EXPECT_EQ(text.substr(text.find('\n') + 1), "eRR:4 MAP size:2 i:-1\n");
    EXPECT_NE(text.find("::Find file:d:\\prj\\src\\base\\T_map \n"), std::string::npos);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.answer, -1);
    EXPECT_EQ(seen.scan, 2);
  } else {
    EXPECT_EQ(text, "");
    EXPECT_EQ(seen.count, 0);
  }
}

// In the test programs a disagreement fails the test that met it, whichever map it is in.
TEST(TCMap, ACrossCheckDisagreementFailsTheTest) {
  if constexpr (!TC_MAP_CROSSCHECK) GTEST_SKIP() << "this build does not cross-check lookups";
  testsupport::LogCapture log;
  TCMap<unsigned int, int> oneKey;
  TCMapK2<unsigned int, TCString, int> twoKeys;
  for (unsigned k : {1u, 2u, 3u, 4u}) {
    oneKey.Insert(k, int(k));
    twoKeys.Insert(k, TCString(std::string(1, char('a' + k - 1)).c_str()), int(k));
  }
  std::swap(oneKey.m_index.m_data[0], oneKey.m_index.m_data[2]);
  std::swap(twoKeys.m_index1.m_data[0], twoKeys.m_index1.m_data[2]);
  std::swap(twoKeys.m_index2.m_data[0], twoKeys.m_index2.m_data[2]);
  static TCMap<unsigned int, int>* one;
  static TCMapK2<unsigned int, TCString, int>* two;
  one = &oneKey;
  two = &twoKeys;
  EXPECT_NONFATAL_FAILURE(one->Find(1), "::Find: the lookup answered -1, the scan 2");
  EXPECT_NONFATAL_FAILURE(two->FindK1(1), "::FindK1: the lookup answered -1, the scan 2");
  EXPECT_NONFATAL_FAILURE(two->GetK2("a"), "::FindK2: the lookup answered -1, the scan 2");
}

TEST(TCMap, EmptyKeysNeverFail) {
  TCMap<TCString, int> m;
  m.Insert("a", 1);
  EXPECT_EQ(m.Find(""), -1);
  EXPECT_TRUE(m.Insert("", 2));
  m.Insert("b", 3);
  EXPECT_GE(m.Find(""), 0);
  EXPECT_TRUE(m.Remove(""));
}

// An empty key is a key of its own: stored first, it neither refuses later keys nor answers for
// them, and it sorts before every other key.
TEST(TCMap, EmptyKeyCapturesNoOtherKey) {
  testsupport::LogCapture log;
  TCMap<TCString, int> m;
  EXPECT_TRUE(m.Insert("", 1));
  EXPECT_TRUE(m.Insert("zzz", 2));
  EXPECT_TRUE(m.Insert("abc", 3));
  EXPECT_TRUE(m.Insert("mid", 4));
  EXPECT_FALSE(m.Insert("", 5));
  EXPECT_EQ(m.Count(), 4);
  EXPECT_EQ(Keys(m.m_index), (Names{"", "abc", "zzz", "mid"}));
  EXPECT_EQ(*m.Get(""), 1);
  EXPECT_EQ(*m.Get("ZZZ"), 2);
  EXPECT_EQ(*m.Get(TCString("abc")), 3);
  EXPECT_EQ(m.Get("other"), nullptr);
  EXPECT_EQ(m.Get(TCString("other")), nullptr);
  EXPECT_TRUE(m.Remove("abc"));
  EXPECT_EQ(m.Get("abc"), nullptr);
  EXPECT_EQ(*m.Get(""), 1);
  EXPECT_TRUE(m.Remove(""));
  EXPECT_EQ(m.Get(""), nullptr);
  EXPECT_EQ(*m.Get("mid"), 4);
  EXPECT_EQ(log.Text().find("MAP size"), std::string::npos) << log.Text();
}

TEST(TCMapK2, EmptySecondKeyCapturesNoOtherName) {
  testsupport::LogCapture log;
  TCMapK2<unsigned int, TCString, int> m;
  EXPECT_TRUE(m.Insert(1, "", 10));
  EXPECT_TRUE(m.Insert(2, "solid", 20));
  EXPECT_TRUE(m.Insert(3, "alpha", 30));
  EXPECT_EQ(*m.GetK2(""), 10);
  EXPECT_EQ(*m.GetK2("SOLID"), 20);
  EXPECT_EQ(*m.GetK2(TCString("alpha")), 30);
  EXPECT_EQ(m.GetK2("zzz"), nullptr);
  EXPECT_EQ(m.FindK2("zzz"), -1);
  EXPECT_TRUE(m.RemoveIdxK2(m.FindK2("")));
  EXPECT_EQ(m.GetK2(""), nullptr);
  EXPECT_EQ(*m.GetK1(3), 30);
  EXPECT_EQ(log.Text().find("size:"), std::string::npos) << log.Text();
}

// Removing a selection at once leaves the map as removing its values one by one would: both
// indices keep their order (the unsorted last pair too, when it stays), the list its order, and
// every lookup of what stays finds it; the cases remove the unsorted last pair, none, all, some.
TEST(TCMapK2, RemovingASelectionAtOnceKeepsBothIndicesAndTheList) {
  struct Case {
    const char* what;
    bool (*gone)(int value);
  };
  const Case cases[] = {
      {"the odd ones", [](int v) { return v % 2 == 1; }},
      {"the last one declared", [](int v) { return v == 7; }},
      {"none", [](int) { return false; }},
      {"all", [](int) { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    TCMapK2<unsigned int, TCString, int> m, one;
    // Ids and names in other orders; the last pair of each index is not in its sorted place.
    const std::pair<unsigned, const char*> decl[] = {{40, "d"}, {10, "h"}, {30, "b"}, {20, "f"},
                                                     {60, "a"}, {50, "g"}, {70, "e"}, {5, "c"}};
    for (int v = 0; v < 8; ++v) {
      ASSERT_TRUE(m.Insert(decl[v].first, decl[v].second, v));
      ASSERT_TRUE(one.Insert(decl[v].first, decl[v].second, v));
    }
    int want = 0;
    for (int v = 0; v < 8; ++v) {
      if (!c.gone(v)) continue;
      ASSERT_TRUE(one.RemoveIdxK1(one.FindK1(decl[v].first)));
      ++want;
    }
    EXPECT_EQ(m.RemoveIf([&](int v) { return c.gone(v); }), want);
    ASSERT_EQ(m.Count(), one.Count());
    ASSERT_EQ(m.m_list.Count(), one.Count());
    std::vector<int> list;
    for (const int* v = m.m_list.GetHead(); v; v = m.m_list.GetNext()) list.push_back(*v);
    std::vector<int> kept;
    for (int v = 0; v < 8; ++v)
      if (!c.gone(v)) kept.push_back(v);
    EXPECT_EQ(list, kept);
    for (int v : kept) {
      ASSERT_NE(m.GetK1(decl[v].first), nullptr);
      EXPECT_EQ(*m.GetK1(decl[v].first), v);
      ASSERT_NE(m.GetK2(decl[v].second), nullptr);
      EXPECT_EQ(*m.GetK2(decl[v].second), v);
    }
    for (int v = 0; v < 8; ++v) {
      if (!c.gone(v)) continue;
      EXPECT_EQ(m.GetK1(decl[v].first), nullptr);
      EXPECT_EQ(m.GetK2(decl[v].second), nullptr);
    }
    EXPECT_EQ(log.Text(), "");
  }
}

// Large maps keep the same index rules as small ones: every lookup finds its key, inserts and
// removals leave all pairs but the last sorted and the last pair in place.
TEST(TCMap, LargeMapsKeepTheIndexRules) {
  testsupport::LogCapture log;
  std::mt19937 rng(11);
  TCMap<TCString, int> m;
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "Res_%05u", unsigned(rng() % 100000));
    if (m.Insert(k, i)) {
      keys.push_back(k);
      ASSERT_STREQ(m.m_index[m.Count() - 1].key.c_str(), k);
    }
  }
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(m.Remove(keys[size_t(i) * 2].c_str()));
  }
  for (int i = 2; i < m.Count(); ++i) ASSERT_LT(m.m_index[i - 2].key.Compare(m.m_index[i - 1].key), 0);
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool removed = i % 2 == 0 && i < 2000;
    EXPECT_EQ(m.Get(keys[i].c_str()) == nullptr, removed) << keys[i];
  }
  EXPECT_EQ(log.Text().find("MAP size"), std::string::npos);
}

// Random inserts and removals against a reference, checking the order invariant every step.
TEST(TCMap, RandomSequencesKeepInvariantAndAgreeWithReference) {
  testsupport::LogCapture log;
  std::mt19937 rng(7);
  TCMap<TCString, int> m;
  std::map<std::string, int> ref;  // keys in lower case
  for (int step = 0; step < 3000; ++step) {
    char key[8];
    const int n = int(rng() % 120);
    std::snprintf(key, sizeof key, "%c%02d", (rng() % 2) ? 'K' : 'k', n);
    std::string low = key;
    low[0] = 'k';
    if (rng() % 3) {
      const bool fresh = ref.find(low) == ref.end();
      EXPECT_EQ(m.Insert(key, step), fresh);
      if (fresh) ref[low] = step;
    } else {
      const bool present = ref.erase(low) > 0;
      log.Mark();
      EXPECT_EQ(m.Remove(key), present);
      if (!present) {
        EXPECT_NE(log.Text().find("map single error remove"), std::string::npos);
      }
    }
    ASSERT_EQ(m.Count(), int(ref.size()));
    for (int i = 2; i < m.Count(); ++i) ASSERT_LE(m.m_index[i - 2].key.Compare(m.m_index[i - 1].key), 0);
  }
  for (const auto& kv : ref) {
    int* v = m.Get(kv.first.c_str());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, kv.second);
  }
  EXPECT_EQ(log.Text().find("MAP size"), std::string::npos);
}

struct Layer {
  int id;
};

TEST(TCMapK2, FirstKeyDecidesRefusalSecondKeyIsNotLookedUp) {
  testsupport::LogCapture log;
  TCMapK2<unsigned int, TCString, Layer> m;
  EXPECT_TRUE(m.Insert(1, "solid", Layer{1}));
  EXPECT_FALSE(m.Insert(1, "other", Layer{2}));
  EXPECT_TRUE(m.Insert(2, "SOLID", Layer{3}));
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(m.m_list.GetCount(), 2);
  const int pos = m.FindK2("solid");
  EXPECT_EQ(pos, 0);  // the first matching position
  EXPECT_EQ(m.GetK2("solid")->id, 1);
  EXPECT_EQ(m.GetK1(2)->id, 3);
  EXPECT_EQ(m.GetK2("none"), nullptr);
}

TEST(TCMapK2, RemoveByEitherIndexTakesValueFromBoth) {
  TCMapK2<unsigned long, TCString, Layer*> m;
  Layer a{1}, b{2}, c{3};
  m.Insert(10, "c", &c);
  m.Insert(20, "a", &a);
  m.Insert(30, "b", &b);
  EXPECT_TRUE(m.RemoveIdxK1(m.FindK1(20)));
  EXPECT_EQ(m.FindK2("a"), -1);
  EXPECT_EQ(m.m_index2.m_count, 2);
  EXPECT_EQ(m.m_list.GetCount(), 2);
  EXPECT_TRUE(m.RemoveIdxK2(m.FindK2("b")));
  EXPECT_EQ(m.FindK1(30), -1);
  ASSERT_EQ(m.Count(), 1);
  EXPECT_EQ(*m.GetK2("C"), &c);
}

// Removal by both keys takes the value filed under them: of values sharing a second key, the one of
// the first key given, from both indices and the list, leaving the indices as a removal by position
// leaves them. An unknown first key is logged and removes nothing.
TEST(TCMapK2, RemoveByBothKeysTakesThatValueOfASharedName) {
  std::mt19937 rng(11);
  TCMapK2<unsigned int, TCString, Layer> byKeys, byPlace;
  std::map<unsigned, std::string> names;
  for (unsigned id = 1; id <= 300; ++id) {
    const std::string name = std::string(rng() % 2 ? "N" : "n") + std::to_string(rng() % 25);
    names[id] = name;
    byKeys.Insert(id, name.c_str(), Layer{int(id)});
    byPlace.Insert(id, name.c_str(), Layer{int(id)});
  }
  std::vector<unsigned> order;
  for (const auto& kv : names) order.push_back(kv.first);
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t n = 0; n < order.size(); ++n) {
    const unsigned id = order[n];
    ASSERT_TRUE(byKeys.RemoveK1(id, names[id].c_str())) << id;
    ASSERT_TRUE(byPlace.RemoveIdxK1(byPlace.FindK1(id))) << id;
    ASSERT_EQ(byKeys.Count(), int(order.size() - n - 1));
    ASSERT_EQ(byKeys.m_list.GetCount(), byKeys.Count());
    if (n % 37 != 0) continue;
    // Both maps hold the same values in the same places of both indices.
    const auto& i2 = byKeys.Index2();
    const auto& p2 = byPlace.Index2();
    for (int i = 0; i < byKeys.Count(); ++i) {
      ASSERT_EQ(byKeys.m_index1[i].key, byPlace.m_index1[i].key) << i;
      ASSERT_EQ(byKeys.m_index1[i].value->id, int(byKeys.m_index1[i].key)) << i;
      ASSERT_EQ(i2[i].value->id, p2[i].value->id) << i;
      ASSERT_EQ(names[unsigned(i2[i].value->id)], i2[i].key.c_str()) << i;
    }
  }
  testsupport::LogCapture log;
  byKeys.Insert(1, "solid", Layer{1});
  EXPECT_FALSE(byKeys.RemoveK1(2, "solid"));
  EXPECT_NE(log.Text().find("T_mapK2 \neRR:mperemovek1\n"), std::string::npos) << log.Text();
  EXPECT_EQ(byKeys.Count(), 1);
}

TEST(TCMapK2, BrokenLinkIsLoggedAndNothingRemoved) {
  testsupport::LogCapture log;
  TCMapK2<unsigned int, unsigned int, int> m;
  m.Insert(1, 100, 7);
  m.Insert(2, 200, 8);
  m.m_index2.m_data[0].value = nullptr;  // the second index loses its link to the first value
  m.m_index2.m_data[1].value = nullptr;
  EXPECT_FALSE(m.RemoveIdxK1(0));
  EXPECT_FALSE(m.RemoveIdxK2(0));
  const std::string text = log.Text();
  EXPECT_NE(text.find("T_mapK2 \neRR:mperemovek1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("T_mapK2 \neRR:mperemoveidxk2\n"), std::string::npos) << text;
  EXPECT_EQ(m.Count(), 2);
  EXPECT_EQ(m.m_list.GetCount(), 2);
}

TEST(TCMapK2, IndicesStaySortedButForLastPair) {
  TCMapK2<unsigned int, TCString, int> m;
  const struct {
    unsigned k1;
    const char* k2;
  } items[] = {{5, "e"}, {3, "c"}, {9, "a"}, {1, "d"}};
  for (const auto& it : items) m.Insert(it.k1, it.k2, 0);
  const unsigned k1[] = {3, 5, 9, 1};
  const char* k2[] = {"a", "c", "e", "d"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.m_index1[i].key, k1[i]);
    EXPECT_STREQ(m.m_index2[i].key.c_str(), k2[i]);
  }
}

// Of values under one second key a lookup finds the one inserted first among those left, whatever
// was removed in between: here the newer "b" must not overtake the older one when the pair before
// both goes, nor in a long run of insertions and removals by either key (small and large maps,
// names in either case).
TEST(TCMapK2, OfEqualSecondKeysTheFirstInsertedIsFound) {
  {
    TCMapK2<unsigned, TCString, int> m;
    m.Insert(1, "a", 1);
    m.Insert(2, "b", 2);
    m.Insert(3, "B", 3);
    ASSERT_TRUE(m.RemoveIdxK1(m.FindK1(1)));
    EXPECT_EQ(*m.GetK2("b"), 2);
    m.Insert(4, "c", 4);
    EXPECT_EQ(*m.GetK2("b"), 2);
    EXPECT_EQ(*m.Index2()[m.FindK2("b")].value, 2);
  }
  std::mt19937 rng(56);
  for (const int names : {5, 40, 400}) {
    SCOPED_TRACE(names);
    TCMapK2<unsigned, TCString, int> m;
    std::map<std::string, std::vector<int>> live;  // by folded name, in insertion order
    std::vector<std::pair<int, std::string>> ids;  // id and folded name of each live value
    int next = 0;
    for (int step = 0; step < 4000; ++step) {
      const unsigned what = rng() % 10;
      if (what < 5 || ids.empty()) {
        std::string n = "n" + std::to_string(rng() % unsigned(names));
        const std::string folded = n;
        if (rng() % 2) n[0] = 'N';
        ASSERT_TRUE(m.Insert(unsigned(++next), n.c_str(), next, 16));
        live[folded].push_back(next);
        ids.push_back({next, folded});
      } else if (what < 7) {
        const size_t at = rng() % ids.size();
        const auto [id, folded] = ids[at];
        if (rng() % 2) {
          ASSERT_TRUE(m.RemoveIdxK1(m.FindK1(unsigned(id))));
          auto& same = live[folded];
          same.erase(std::find(same.begin(), same.end(), id));
          ids.erase(ids.begin() + ptrdiff_t(at));
        } else {
          // By name: the value found goes.
          const int i = m.FindK2(folded.c_str());
          ASSERT_GE(i, 0);
          const int found = *m.Index2()[i].value;
          ASSERT_EQ(found, live[folded].front()) << folded;
          ASSERT_TRUE(m.RemoveIdxK2(i));
          live[folded].erase(live[folded].begin());
          ids.erase(std::find_if(ids.begin(), ids.end(), [&](const auto& e) { return e.first == found; }));
        }
      } else {
        const std::string folded = "n" + std::to_string(rng() % unsigned(names));
        const int* got = m.GetK2(folded.c_str());
        const auto it = live.find(folded);
        if (it == live.end() || it->second.empty()) {
          ASSERT_EQ(got, nullptr) << folded;
        } else {
          ASSERT_NE(got, nullptr) << folded;
          ASSERT_EQ(*got, it->second.front()) << folded << " at step " << step;
        }
      }
    }
  }
}

// A text second index of many pairs places new pairs late, when its positions are read: every
// lookup, position and removal must still be what placing each pair at its insertion gives. The
// reference is an index kept by that rule (each insertion settles the pair that was last); names
// repeat (in other cases too), so which of equal names a lookup finds is checked as well.
TEST(TCMapK2, LatePlacedNamesAnswerAsPlacedAtOnce) {
  struct Ref {
    TCArray<TCArrayPair<TCString, int>> index;
    int Find(const char* k) const { return tc_map::Scan(index, k); }
  } ref;
  TCMapK2<unsigned, TCString, int> m;
  std::mt19937 rng(17);
  std::vector<std::string> used;
  std::vector<int> values;  // the value behind each list address, for the reference's pointers
  values.reserve(5000);
  unsigned id = 0;
  auto name = [&] {
    std::string n = "n" + std::to_string(rng() % 700);
    if (rng() % 3 == 0) n[0] = 'N';  // the same name in another case
    return n;
  };
  auto check = [&](const char* k) {
    const int r = ref.Find(k);
    int* got = m.GetK2(k);
    ASSERT_EQ(got == nullptr, r == -1) << k;
    if (got) {
      EXPECT_EQ(*got, *ref.index[r].value) << k;
    }
  };
  for (int step = 0; step < 3000; ++step) {
    const unsigned what = rng() % 100;
    if (what < 70 || m.Count() == 0) {
      const std::string n = name();
      values.push_back(int(++id));
      ASSERT_TRUE(m.Insert(id, n.c_str(), int(id), 16));
      ref.index.Add({TCString(n.c_str()), &values.back()});
      tc_map::Settle(ref.index, ref.index.m_count - 1, ref.index.m_count - 2);
      used.push_back(n);
    } else if (what < 95) {
      check(used[rng() % used.size()].c_str());
      check("absent");
    } else {
      // A removal by name: what FindK2 finds goes from both.
      const std::string& n = used[rng() % used.size()];
      const int r = ref.Find(n.c_str());
      const int i = m.FindK2(n.c_str());
      ASSERT_EQ(i, r) << n;
      if (i == -1) continue;
      EXPECT_EQ(*m.Index2()[i].value, *ref.index[r].value);
      ASSERT_TRUE(m.RemoveIdxK2(i));
      tc_map::ErasePair(ref.index, r);
    }
  }
  ASSERT_GT(m.Count(), 500);
  // The placed index is the reference, position by position.
  TCArray<TCArrayPair<TCString, int>>& placed = m.Index2();
  ASSERT_EQ(placed.m_count, ref.index.m_count);
  for (int i = 0; i < placed.m_count; ++i) {
    EXPECT_STREQ(placed[i].key.c_str(), ref.index[i].key.c_str()) << i;
    EXPECT_EQ(*placed[i].value, *ref.index[i].value) << i;
  }
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.GetK2(used[0].c_str()), nullptr);
}

}  // namespace
