#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/T_list.h"
#include "base/T_string.h"
#include "support/log_capture.h"

namespace {

const char kHmmm2[] = "eRR:2TCList<T>::Remove()#####################################hmmm\n";
const char kHmmm3[] = "eRR:3TCList<T>::Remove()#####################################hmmm\n";

std::vector<int> Walk(TCList<int>& l) {
  std::vector<int> out;
  for (int* v = l.GetHead(); v; v = l.GetNext()) out.push_back(*v);
  return out;
}

TEST(TCList, AddTailKeepsOrderAndCount) {
  TCList<int> l;
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(l.AddTail(i));
  EXPECT_EQ(l.GetCount(), 4);
  EXPECT_EQ(Walk(l), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(*l.GetTail(), 4);
  EXPECT_EQ(l.GetNext(), nullptr);  // GetTail ends a walk
}

TEST(TCList, AddTailSetsCursorOnlyWhenNone) {
  TCList<int> l;
  l.AddTail(1);  // cursor on the first node: a walk started by GetNext sees it
  l.AddTail(2);
  EXPECT_EQ(*l.GetNext(), 1);
  EXPECT_EQ(*l.GetNext(), 2);
  EXPECT_EQ(l.GetNext(), nullptr);
  l.AddTail(3);  // the walk had ended: the new node becomes the cursor
  EXPECT_EQ(*l.GetNext(), 3);
}

TEST(TCList, AddNewReturnsDefaultValueWithoutMovingCursor) {
  TCList<TCString> l;
  l.AddTail("a");
  l.GetHead();
  TCString* n = l.AddNew();
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(n->IsEmpty());
  n->Set("b");
  EXPECT_EQ(l.GetNext(), nullptr);  // the walk had ended and AddNew does not restart it
  EXPECT_EQ(l.GetTail(), n);
}

TEST(TCList, RemovalDuringWalkVisitsEveryOtherValueOnce) {
  // Remove every even value as it is returned, by each of the two removal calls.
  for (bool byAddress : {false, true}) {
    TCList<int> l;
    for (int i = 0; i < 10; ++i) l.AddTail(i);
    std::vector<int> seen;
    for (int* v = l.GetHead(); v; v = l.GetNext()) {
      seen.push_back(*v);
      if (*v % 2 == 0 || *v == 9) {  // 9: the last value returned
        if (byAddress) {
          EXPECT_TRUE(l.Remove(v));
        } else {
          EXPECT_TRUE(l.RemoveCurrent());
        }
      }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Walk(l), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(l.GetCount(), 4);
  }
}

TEST(TCList, RemovingTheCursorNodeMovesCursorOn) {
  TCList<int> l;
  for (int i = 0; i < 3; ++i) l.AddTail(i);
  int* first = l.GetHead();  // cursor on node 1
  int* second = l.GetNext();  // cursor on node 2
  l.GetHead();                // cursor back on node 1 (the second value)
  EXPECT_TRUE(l.Remove(second));
  EXPECT_EQ(*l.GetNext(), 2);
  EXPECT_EQ(*first, 0);
}

// A value's own address unlinks its node without a walk, first, middle and last alike, and a cursor
// on that node moves on, as Remove does.
TEST(TCList, RemoveOwnedUnlinksTheValuesNodeAndMovesTheCursorOn) {
  TCList<std::string> l;
  for (const char* v : {"a", "b", "c", "d"}) l.AddTail(v);
  std::string* a = l.GetHead();  // cursor on "b"
  std::string* b = l.GetNext();  // cursor on "c"
  l.GetHead();                   // cursor back on "b"
  EXPECT_TRUE(l.RemoveOwned(b));
  EXPECT_EQ(*l.GetNext(), "c");
  std::string* d = l.GetNext();
  EXPECT_TRUE(l.RemoveOwned(d));
  EXPECT_TRUE(l.RemoveOwned(a));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(*l.GetHead(), "c");
  EXPECT_EQ(*l.GetTail(), "c");
  EXPECT_FALSE(l.RemoveOwned(nullptr));
  EXPECT_TRUE(l.RemoveOwned(l.GetHead()));
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.GetHead(), nullptr);
}

TEST(TCList, RemoveCurrentAfterGetTailRemovesLast) {
  TCList<int> l;
  for (int i = 0; i < 3; ++i) l.AddTail(i);
  l.GetTail();
  EXPECT_TRUE(l.RemoveCurrent());
  EXPECT_EQ(Walk(l), (std::vector<int>{0, 1}));
}

TEST(TCList, UnknownAddressIsLoggedAndListUnchanged) {
  testsupport::LogCapture log;
  TCList<int> l;
  l.AddTail(1);
  int other = 1;
  EXPECT_FALSE(l.Remove(&other));  // equal value, different address
  EXPECT_EQ(log.Text(), kHmmm2);
  EXPECT_EQ(l.GetCount(), 1);
}

TEST(TCList, RemoveCurrentWithoutReturnedElementIsLogged) {
  testsupport::LogCapture log;
  TCList<int> empty;
  EXPECT_FALSE(empty.RemoveCurrent());
  TCList<int> l;
  l.AddTail(1);  // cursor on the first node, nothing returned before it
  EXPECT_FALSE(l.RemoveCurrent());
  EXPECT_EQ(log.Text(), std::string(kHmmm3) + kHmmm3);
  EXPECT_EQ(l.GetCount(), 1);
}

TEST(TCList, ClearRunsValueDestructors) {
  TCList<TCString> l;
  l.AddTail("one");
  l.AddTail("two");
  l.Clear();
  EXPECT_EQ(l.GetCount(), 0);
  EXPECT_EQ(l.GetHead(), nullptr);
  EXPECT_EQ(l.GetNext(), nullptr);
  EXPECT_TRUE(l.AddTail("three"));
  EXPECT_STREQ(l.GetHead()->c_str(), "three");
}

}  // namespace
