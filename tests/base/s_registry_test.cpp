/*
 * Tests the registry helpers from s_registry.h (string, DWORD and float values), text conversions
 * between 8-bit and UTF-16, and GUID text. The registry layer keeps its data under the folder
 * named by ENGINE_REGISTRY_DIR. The fixture points that variable at a new temporary folder,
 * reloads the store and opens one key under HKEY_CURRENT_USER. Tests write values either through
 * the helpers or as raw bytes with RegSetValueExW, then read them back. String and DWORD reads
 * return 0 when the stored value is used and 1 when they fall back to the default; a null output
 * pointer gives E_INVALIDARG.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/s_registry.h"
#include "platform/win32/registry.h"

namespace fs = std::filesystem;

namespace {

class RegHelpers : public ::testing::Test {
 protected:
  // The variable is set before RegistryReload, so the store loads from the empty folder and no
  // values from earlier runs are visible.
  void SetUp() override {
    char tmpl[] = "/tmp/s_registry_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ENGINE_REGISTRY_DIR", dir_.c_str(), 1);
    plat::RegistryReload();
    key_ = Open();
  }
  // The key is closed before remove_all deletes the folder and everything the store wrote into it.
  void TearDown() override {
    RegCloseKey(key_);
    fs::remove_all(dir_);
  }
  // Opens or creates the same key path on every call; a failure is reported through EXPECT_EQ and
  // does not stop the test.
  static HKEY Open(REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Studio\\Game", 0, nullptr, 0, access, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    return k;
  }
  // Stores the bytes exactly as given, with any type and size, to set up values the helpers would
  // never write: no terminator, the wrong type, or a short DWORD.
  void SetRaw(const char16_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  }

  std::string dir_;
  HKEY key_ = nullptr;
};

// Closing the key and reloading the store shows that helper writes persist; they are read back
// through a read-only key.
TEST_F(RegHelpers, ValuesSurviveARestartOfTheStore) {
  EXPECT_EQ(SYS_RegWriteString(key_, u"Player", u"Zoë"), 0);
  EXPECT_EQ(SYS_RegWriteDword(key_, u"Lives", 0xFFFFFFFFu), 0);
  EXPECT_EQ(SYS_RegWriteFloat(key_, u"Gamma", 0.1234567f), 0);
  RegCloseKey(key_);
  plat::RegistryReload();
  key_ = Open(KEY_READ);

  WCHAR buf[33];
  // The lowercase "player" finds "Player", so value names match without regard to case.
  EXPECT_EQ(SYS_RegReadString(key_, u"player", buf, 33, u"?"), 0);
  EXPECT_EQ(std::u16string(buf), u"Zoë");
  DWORD lives = 0;
  EXPECT_EQ(SYS_RegReadDword(key_, u"Lives", &lives, 3), 0);
  EXPECT_EQ(lives, 4294967295u);
  // The float was stored as text, so reading it as a string gives its six-decimal form, and
  // reading it back as a float gives 0.123457f rather than the value written.
  EXPECT_EQ(SYS_RegReadString(key_, u"Gamma", buf, 33, u"?"), 0);
  EXPECT_EQ(std::u16string(buf), u"0.123457");
  float gamma = 0;
  EXPECT_EQ(SYS_RegReadFloat(key_, u"Gamma", &gamma, 1.0f), 0);
  EXPECT_EQ(gamma, 0.123457f);

  DWORD size = 0, type = 0;
  ASSERT_EQ(RegQueryValueExW(key_, u"Player", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 8u);  // three characters and the terminator
}

// The default is used when 40 characters cannot fit 33 slots, when the value is a REG_DWORD, and
// when the name is missing. Passing buf as its own default must leave its pre-filled zeros intact.
TEST_F(RegHelpers, StringReadsFallBackToTheDefault) {
  SetRaw(u"Long", REG_SZ, std::u16string(40, u'x').c_str(), 41 * 2);
  DWORD num = 7;
  SetRaw(u"Number", REG_DWORD, &num, 4);
  std::u16string fits(32, u'y');
  // 32 characters plus the terminator fill exactly 33 slots, so this is the longest string a
  // 33-slot buffer accepts.
  SetRaw(u"Fits", REG_SZ, fits.c_str(), 33 * 2);

  const std::u16string zeros(32, u'0');
  for (const char16_t* name : {u"Long", u"Number", u"Missing"}) {
    // The pattern of a caller whose default is the pre-filled buffer itself.
    WCHAR buf[33];
    for (WCHAR& c : buf) c = u'0';
    EXPECT_EQ(SYS_RegReadString(key_, name, buf, 33, buf), 1);
    EXPECT_EQ(std::u16string(buf), zeros);
  }
  WCHAR buf[33];
  EXPECT_EQ(SYS_RegReadString(key_, u"Fits", buf, 33, u"d"), 0);
  EXPECT_EQ(std::u16string(buf), fits);
  // The default is cut to fit as well: 4 slots hold "def" and the terminator. A null default
  // leaves an empty string.
  EXPECT_EQ(SYS_RegReadString(key_, u"Missing", buf, 4, u"default"), 1);
  EXPECT_EQ(std::u16string(buf), u"def");
  EXPECT_EQ(SYS_RegReadString(key_, u"Missing", buf, 4, nullptr), 1);
  EXPECT_EQ(std::u16string(buf), u"");
  // The Bytes variant takes its size in bytes: 66 bytes are 33 slots and fit, while 64 bytes are
  // 32 slots and leave no room for the terminator.
  EXPECT_EQ(SYS_RegReadStringBytes(key_, u"Fits", buf, 66, u"d"), 0);
  EXPECT_EQ(SYS_RegReadStringBytes(key_, u"Fits", buf, 64, u"d"), 1);  // 32 characters: no room
  EXPECT_EQ(SYS_RegReadString(key_, u"Fits", nullptr, 33, u"d"), E_INVALIDARG);
  // A null key counts as a failed read rather than a bad argument: it returns 1 and copies the
  // default.
  EXPECT_EQ(SYS_RegReadString(nullptr, u"Fits", buf, 33, u"bad key"), 1);
  EXPECT_EQ(std::u16string(buf), u"bad key");
}

TEST_F(RegHelpers, StringsStoredWithoutTerminatorComeBackTerminated) {
  SetRaw(u"Exact", REG_SZ, u"abcd", 8);  // 4 characters, no terminator
  SetRaw(u"Short", REG_SZ, u"ab", 4);
  WCHAR buf[5];
  for (WCHAR& c : buf) c = u'#';
  // The '#' fill shows that a terminator is written after the two stored characters.
  EXPECT_EQ(SYS_RegReadString(key_, u"Short", buf, 5, u"d"), 0);
  EXPECT_EQ(std::u16string(buf), u"ab");
  WCHAR four[4];
  EXPECT_EQ(SYS_RegReadString(key_, u"Exact", four, 4, u"d"), 1);  // it needs 5 slots with its terminator
  EXPECT_EQ(std::u16string(four), u"d");
  EXPECT_EQ(SYS_RegReadString(key_, u"Exact", buf, 5, u"d"), 0);
  EXPECT_EQ(std::u16string(buf), u"abcd");
}

// A missing float returns 0, but its default passes through six-decimal text, so 1/3 comes back as
// 0.333333f. Stored text is read from its start: leading blanks and a sign are accepted, reading
// stops at "xyz" or at an 'e' with no digits, and text with no number returns 1 and the default.
TEST_F(RegHelpers, FloatsAreSixDecimalText) {
  float v = 0;
  EXPECT_EQ(SYS_RegReadFloat(key_, u"Missing", &v, 2.5f), 0);
  EXPECT_EQ(v, 2.5f);
  EXPECT_EQ(SYS_RegReadFloat(key_, u"Missing", &v, 1.0f / 3.0f), 0);
  EXPECT_EQ(v, 0.333333f);  // the default went through its text
  struct Case {
    const char16_t* text;
    HRESULT result;
    float value;
  } cases[] = {
      {u"abc", 1, 9.0f}, {u"", 1, 9.0f},         {u"  -1.5e2xyz", 0, -150.0f}, {u"+.25", 0, 0.25f},
      {u"7", 0, 7.0f},   {u"1e", 0, 1.0f},       {u"-", 1, 9.0f},              {u".", 1, 9.0f},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SYS_RegWriteString(key_, u"F", c.text), 0);
    EXPECT_EQ(SYS_RegReadFloat(key_, u"F", &v, 9.0f), c.result) << std::string(c.text, c.text + 1);
    EXPECT_EQ(v, c.value);
  }
  EXPECT_EQ(SYS_RegReadFloat(key_, u"F", nullptr, 1.0f), E_INVALIDARG);
  // A large value also survives its trip through text exactly.
  ASSERT_EQ(SYS_RegWriteFloat(key_, u"Big", 1e30f), 0);
  EXPECT_EQ(SYS_RegReadFloat(key_, u"Big", &v, 0.0f), 0);
  EXPECT_EQ(v, 1e30f);
}

// DWORD reads fall back to the default with result 1 for a missing name, a string value, and a
// REG_DWORD only two bytes long.
TEST_F(RegHelpers, DwordsAndRefusedWrites) {
  DWORD out = 0;
  EXPECT_EQ(SYS_RegReadDword(key_, u"Missing", &out, 12), 1);
  EXPECT_EQ(out, 12u);
  SYS_RegWriteString(key_, u"Text", u"abc");
  EXPECT_EQ(SYS_RegReadDword(key_, u"Text", &out, 5), 1);
  EXPECT_EQ(out, 5u);
  WORD half = 0x1234;
  SetRaw(u"Half", REG_DWORD, &half, 2);
  EXPECT_EQ(SYS_RegReadDword(key_, u"Half", &out, 6), 1);
  EXPECT_EQ(out, 6u);
  EXPECT_EQ(SYS_RegReadDword(key_, u"Half", nullptr, 6), E_INVALIDARG);

  // A key opened with KEY_READ refuses every write helper with E_FAIL; a null string to write
  // gives E_INVALIDARG instead.
  HKEY ro = Open(KEY_READ);
  EXPECT_EQ(SYS_RegWriteDword(ro, u"X", 1), E_FAIL);
  EXPECT_EQ(SYS_RegWriteString(ro, u"X", u"a"), E_FAIL);
  EXPECT_EQ(SYS_RegWriteFloat(ro, u"X", 1.0f), E_FAIL);
  EXPECT_EQ(SYS_RegWriteString(key_, u"X", nullptr), E_INVALIDARG);
  RegCloseKey(ro);
}

// SYS_AnsiToWide writes at most capacity UTF-16 units, terminator included. When the text does not
// fit, it keeps what fits, terminates it and returns E_FAIL: "abcd" into 4 gives "abc", and in the
// last case only "a" survives a capacity of 3.
TEST(Conversions, BoundedAndAlwaysTerminated) {
  struct Case {
    const char* src;
    int capacity;
    HRESULT result;
    std::u16string expect;
  } cases[] = {
      {"", 1, 0, u""},          {"a", 1, E_FAIL, u""},          {"abc", 4, 0, u"abc"},
      {"abcd", 4, E_FAIL, u"abc"}, {"zażółć", 7, 0, u"zażółć"},   {"a\xF0\x9F\x98\x80", 3, E_FAIL, u"a"},
  };
  for (const Case& c : cases) {
    WCHAR buf[16];
    for (WCHAR& ch : buf) ch = u'#';
    EXPECT_EQ(SYS_AnsiToWide(buf, c.src, c.capacity), c.result) << c.src;
    EXPECT_EQ(std::u16string(buf), c.expect) << c.src;
  }
  WCHAR w[4];
  EXPECT_EQ(SYS_AnsiToWide(w, "x", 0), E_INVALIDARG);
  EXPECT_EQ(SYS_AnsiToWide(nullptr, "x", 4), E_INVALIDARG);
  EXPECT_EQ(SYS_AnsiToWide(w, nullptr, 4), E_INVALIDARG);
  // The test never writes w, so the zero in w[0] comes from the refused calls above.
  EXPECT_EQ(w[0], 0);

  char n[8];
  // The size is counted in bytes of 8-bit text: the four letters need 2+2+2+1 = 7 bytes plus the
  // terminator, which fills exactly 8.
  EXPECT_EQ(SYS_WideToAnsi(n, u"żółw", 8), 0);
  EXPECT_EQ(std::string(n), "żółw");
  EXPECT_EQ(SYS_WideToAnsi(n, u"aż", 3), E_FAIL);  // "ż" needs two bytes
  EXPECT_EQ(std::string(n), "a");
  EXPECT_EQ(SYS_WideToAnsiCch(n, u"abc", 8), 0);
  EXPECT_EQ(SYS_WideToAnsiCb(n, u"abc", 2), E_FAIL);
  EXPECT_EQ(std::string(n), "a");
  EXPECT_EQ(SYS_WideToAnsiCb(n, nullptr, 2), E_INVALIDARG);

  WCHAR c[4];
  // Unlike the conversions, SYS_WcsCopy returns 0 when it cuts the text to capacity minus one;
  // only a zero capacity is refused.
  EXPECT_EQ(SYS_WcsCopy(c, u"abcdef", 4), 0);
  EXPECT_EQ(std::u16string(c), u"abc");
  EXPECT_EQ(SYS_WcsCopy(c, u"", 4), 0);
  EXPECT_EQ(std::u16string(c), u"");
  EXPECT_EQ(SYS_WcsCopy(c, u"x", 0), E_INVALIDARG);
}

// SYS_GuidToString writes the braced 38-character form in uppercase hex and needs 39 slots with
// the terminator; 38 slots give E_FAIL and an empty string. SYS_GuidFromString accepts either
// case, and on any rejected text it clears the output GUID.
TEST(GuidText, RoundTripsAndRefusals) {
  WCHAR text[39];
  ASSERT_EQ(SYS_GuidToString(GUID{}, text, 39), 0);
  EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-0000-000000000000}");
  GUID g{0xDEADBEEF, 0x0102, 0xA0B0, {0, 1, 2, 3, 0xAB, 0xCD, 0xEF, 0xFF}};
  ASSERT_EQ(SYS_GuidToString(g, text, 39), 0);
  EXPECT_EQ(std::u16string(text), u"{DEADBEEF-0102-A0B0-0001-0203ABCDEFFF}");
  GUID back{};
  EXPECT_EQ(SYS_GuidFromString(text, &back), 0);
  EXPECT_TRUE(back == g);
  EXPECT_EQ(SYS_GuidFromString(u"{deadbeef-0102-a0b0-0001-0203abcdefff}", &back), 0);
  EXPECT_TRUE(back == g);
  EXPECT_EQ(SYS_GuidFromString(u"{00000000-0000-0000-0000-000000000000}", &back), 0);
  EXPECT_TRUE(back == GUID{});

  const char16_t* bad[] = {u"DEADBEEF-0102-A0B0-0001-0203ABCDEFFF", u"{DEADBEEF-0102-A0B0-0001-0203ABCDEF}",
                           u"{DEADBEEF:0102-A0B0-0001-0203ABCDEFFF}", u"{XYZ}", u""};
  for (const char16_t* t : bad) {
    back = g;
    EXPECT_EQ(SYS_GuidFromString(t, &back), E_FAIL);
    EXPECT_TRUE(back == GUID{});
  }
  // As the scanf pattern reads it: short numbers and blanks before a number are accepted.
  EXPECT_EQ(SYS_GuidFromString(u"{1-2- 3-0405-060708090A0B}", &back), 0);
  EXPECT_EQ(back.Data1, 1u);
  EXPECT_EQ(back.Data3, 3u);
  EXPECT_EQ(back.Data4[7], 0x0B);

  EXPECT_EQ(SYS_GuidToString(g, text, 38), E_FAIL);
  EXPECT_EQ(text[0], 0);
}

}  // namespace
