#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/win32/com_base.h"
#include "platform/win32/com_ref.h"

namespace {

// A made-up object that counts its references and writes every AddRef and Release into a shared
// log, so a test sees both the counts and the order in which objects went.
struct Fake : IUnknown {
  Fake(std::string* log, char name) : log(log), name(name) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    AddRef();
    *out = this;
    return S_OK;
  }
  ULONG AddRef() override {
    *log += '+';
    *log += name;
    return ULONG(++refs);
  }
  ULONG Release() override {
    *log += '-';
    *log += name;
    return ULONG(--refs);  // the test owns the object: it is not freed at zero
  }
  std::string* log;
  char name;
  int refs = 1;  // the creator's reference
};

// A creation function: writes a new reference into the out-parameter.
HRESULT Create(Fake* made, Fake** out) {
  made->AddRef();
  *out = made;
  return S_OK;
}

TEST(ComRef, AdoptTakesTheCreatorsReferenceAndTheEndReleasesIt) {
  std::string log;
  Fake a(&log, 'a');
  {
    ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
    EXPECT_EQ(r.get(), &a);
    EXPECT_TRUE(r);
    EXPECT_EQ(log, "");
  }
  EXPECT_EQ(log, "-a");
  EXPECT_EQ(a.refs, 0);
}

TEST(ComRef, ShareTakesAReferenceOfItsOwn) {
  std::string log;
  Fake a(&log, 'a');
  { ComRef<Fake> r = ComRef<Fake>::Share(&a); }
  EXPECT_EQ(log, "+a-a");
  EXPECT_EQ(a.refs, 1);
}

TEST(ComRef, ACopyAddsAReferenceAndAMoveHandsItOver) {
  std::string log;
  Fake a(&log, 'a');
  {
    ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
    ComRef<Fake> copy = r;
    EXPECT_EQ(log, "+a");
    ComRef<Fake> moved = std::move(r);
    EXPECT_FALSE(r);  // NOLINT(bugprone-use-after-move): the moved-from holder reads empty
    EXPECT_EQ(moved.get(), &a);
    EXPECT_EQ(log, "+a");
    EXPECT_EQ(a.refs, 2);
  }
  EXPECT_EQ(log, "+a-a-a");
  EXPECT_EQ(a.refs, 0);
}

TEST(ComRef, AssignmentTakesTheNewReferenceBeforeTheOldOneGoes) {
  std::string log;
  Fake a(&log, 'a'), b(&log, 'b');
  ComRef<Fake> ra = ComRef<Fake>::Adopt(&a);
  ComRef<Fake> rb = ComRef<Fake>::Adopt(&b);
  ra = rb;  // copy
  EXPECT_EQ(log, "+b-a");
  EXPECT_EQ(ra.get(), &b);
  log.clear();
  ComRef<Fake> rc;
  rc = std::move(ra);  // move: no count changes, the empty one had nothing to release
  EXPECT_EQ(log, "");
  EXPECT_EQ(b.refs, 2);
}

TEST(ComRef, SelfAssignmentKeepsTheReference) {
  std::string log;
  Fake a(&log, 'a');
  ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
  ComRef<Fake>& same = r;
  r = same;
  EXPECT_EQ(r.get(), &a);
  EXPECT_EQ(a.refs, 1);
  r = std::move(same);
  EXPECT_EQ(r.get(), &a);
  EXPECT_EQ(a.refs, 1);
}

TEST(ComRef, ResetReleasesOnceAndDetachReleasesNothing) {
  std::string log;
  Fake a(&log, 'a'), b(&log, 'b');
  ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
  r.Reset();
  r.Reset();
  r = nullptr;
  EXPECT_EQ(log, "-a");
  EXPECT_TRUE(r == nullptr);

  r = ComRef<Fake>::Adopt(&b);
  Fake* handed = r.Detach();
  EXPECT_EQ(handed, &b);
  EXPECT_FALSE(r);
  EXPECT_EQ(log, "-a");
  EXPECT_EQ(b.refs, 1);  // the caller's now
}

TEST(ComRef, PutReleasesTheHeldReferenceBeforeTheCreationFillsIt) {
  std::string log;
  Fake a(&log, 'a'), b(&log, 'b');
  ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
  Create(&b, r.Put());
  EXPECT_EQ(log, "-a+b");
  EXPECT_EQ(r.get(), &b);
  EXPECT_EQ(a.refs, 0);
  EXPECT_EQ(b.refs, 2);

  log.clear();
  ComRef<IUnknown> q;
  ASSERT_EQ(r->QueryInterface(IID_IUnknown, q.PutVoid()), S_OK);
  EXPECT_EQ(q.get(), static_cast<IUnknown*>(&b));
  EXPECT_EQ(log, "+b");
}

TEST(ComRef, TheSlotReadsTheHeldPointerAndNullOnceReleased) {
  std::string log;
  Fake a(&log, 'a');
  ComRef<Fake> r = ComRef<Fake>::Adopt(&a);
  Fake* const* slot = r.Slot();
  EXPECT_EQ(*slot, &a);
  r.Reset();
  EXPECT_EQ(*slot, nullptr);
}

// An object whose release reaches back into its holder (a device that empties the engine's state on
// its last release) finds the holder already empty, so nothing is released twice.
struct Reentrant : IUnknown {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override {
    --refs;
    if (holder) holder->Reset();
    return ULONG(refs);
  }
  int refs = 1;
  ComRef<Reentrant>* holder = nullptr;
};

TEST(ComRef, AReleaseThatReachesBackFindsTheHolderEmpty) {
  Reentrant o;
  ComRef<Reentrant> r = ComRef<Reentrant>::Adopt(&o);
  o.holder = &r;
  r.Reset();
  EXPECT_EQ(o.refs, 0);
  EXPECT_FALSE(r);
}

}  // namespace
