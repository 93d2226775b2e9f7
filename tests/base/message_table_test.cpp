// The message table of the engine's own texts: which entries a language file may set.
#include "base/message_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MessageTableTest, OnlyEntriesZeroToEightyFiveCanBeSet) {
  MessageTable t;
  struct Case {
    int index;
    bool accepted;
  } cases[] = {{-1, false}, {0, true}, {11, true}, {85, true}, {86, false}, {99, false}, {100, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(t.Set(c.index, u"text"), c.accepted) << c.index;
    EXPECT_EQ(std::u16string(t.Get(c.index)), c.accepted ? u"text" : u"") << c.index;
  }
  EXPECT_TRUE(t.Set(0, u""));  // an empty text empties the entry
  EXPECT_EQ(std::u16string(t.Get(0)), u"");
  EXPECT_TRUE(t.Set(11, nullptr));
  EXPECT_EQ(std::u16string(t.Get(11)), u"");
  EXPECT_EQ(std::u16string(t.Get(1000)), u"");
  EXPECT_EQ(std::u16string(GetMessageTable().Get(0)), u"");  // the process-wide table starts empty
}

}  // namespace
