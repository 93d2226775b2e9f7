/*
 * Tests the language-file loader. LANG_SetLang reads a text file of SECTION_START/SECTION_END
 * blocks, most of them UTF-16LE. SYSTEM lines fill the language name, extension and font table,
 * INTERNAL lines fill the message table, and APP lines go to the Lua function uc_LangSet of the
 * current state. The Lang fixture writes each file as UTF-16 bytes into dir and loads it,
 * OpenState makes a current Lua state that has run a chunk, and GlobalString reads a global back.
 * Each test marks the log before a load so that only that load's lines are compared. Faulty lines
 * are logged and the parse goes on, while missing, archived or sectionless files leave the earlier
 * texts in place.
 */
#include "app/resources/lang.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <string>

#include "base/LUA_state.h"
#include "base/s_file.h"
#include "app/resources/res_scriptCalls.h"
#include "app/script/LuaF_rescalls.h"
#include "app/shell/app_callbacks.h"
#include "support/main_dir.h"
#include "support/mf_writer.h"
#include "support/utf16_file.h"
#include "base/message_table.h"
#include "platform/text.h"

namespace {

using testsupport::Utf16Bytes;
using testsupport::Utf16Form;

// The getters return wide strings, so they are turned into UTF-8 to compare them with plain
// literals.
std::string U8(const WCHAR* w) { return plat::Utf16ToUtf8(w); }

// Every test writes its files through the dir member and checks messages through the log member,
// both inherited from MainDirTest.
class Lang : public testsupport::MainDirTest {
 protected:
  // Writes a language file of this text and loads it by name.
  void Load(const std::string& text, Utf16Form form = Utf16Form::LE, bool crlf = false) {
    // The same file name is overwritten on each call, so each Load replaces the file the previous
    // one read.
    dir.Write("lang.txt", Utf16Bytes(text, form, crlf));
    // LANG_SetLang returns 1 even for missing, archived or sectionless files in the tests below,
    // so only the getters and the log show whether anything was taken.
    EXPECT_EQ(LANG_SetLang(u"lang.txt"), 1);
  }
  lua_State* OpenState(const char* chunk) {
    // The argument is the debug flag (see the test that opens with 1), and the opened state
    // becomes current, which is what CurrentLuaState then returns.
    EXPECT_TRUE(LUA_Open(0));
    lua_State* L = CurrentLuaState();
    // On failure the error string on top of the stack is appended to the test's failure message.
    EXPECT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1);
    return L;
  }
  static std::string GlobalString(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    size_t n = 0;
    // Reading with a length keeps embedded zero bytes, which the UTF-16 texts handed to uc_LangSet
    // contain, and numbers come back as their string form, such as "1".
    const char* s = lua_tolstring(L, -1, &n);
    std::string out = s ? std::string(s, n) : std::string("(nil)");
    // Popping keeps the stack balanced, since one test checks that lua_gettop is 0 after a parse.
    lua_pop(L, 1);
    return out;
  }
};

// The value of key 85 keeps its inner quotes because it runs to the line's last quote. Key 86 lies
// past what the message table stores and reads back empty, and "word" is checked but not stored.
const char* kFullFile =
    "// An English language file\n"
    "SECTION_START SYSTEM\n"
    "  lang_name \"English\"\n"
    "  lang_ext \"en\"\n"
    "  font 0 16 400 1 \"Arial Bold\"\n"
    "  font 15 -8 0 2 \"Courier\"\n"
    "  something else\n"
    "SECTION_END\n"
    "lines between sections are passed over\n"
    "SECTION_START INTERNAL\n"
    "  0 \"Remote session: no device\"\n"
    "  85 \"Say \"hi\" now\"\n"
    "  86 \"refused\"\n"
    "  word \"checked, not stored\"\n"
    "SECTION_END\n";

TEST_F(Lang, SystemAndInternalSectionsFillNameFontsAndMessages) {
  // The four passes cover LF and CRLF line ends, each with and without a byte-order mark, and each
  // pass reloads the same file.
  for (bool crlf : {false, true}) {
    for (Utf16Form form : {Utf16Form::LE, Utf16Form::LEWithMark}) {
      Load(kFullFile, form, crlf);
      EXPECT_EQ(U8(LANG_GetName()), "English");
      EXPECT_EQ(U8(LANG_GetExt()), "en");
      const lang_font_s* f0 = LANG_GetFont(0);
      ASSERT_NE(f0, nullptr);
      EXPECT_EQ(U8(f0->face), "Arial Bold");
      EXPECT_EQ(f0->value[0], 16);
      EXPECT_EQ(f0->value[1], 400);
      EXPECT_EQ(f0->value[2], 1);
      EXPECT_EQ(U8(LANG_GetFont(15)->face), "Courier");
      EXPECT_EQ(LANG_GetFont(15)->value[0], -8);
      // A slot that no line names still exists with an empty face, while slot 16 lies past the
      // last slot, 15, and yields null.
      EXPECT_EQ(U8(LANG_GetFont(1)->face), "");
      EXPECT_EQ(LANG_GetFont(16), nullptr);
      EXPECT_EQ(U8(GetMessageTable().Get(0)), "Remote session: no device");
      EXPECT_EQ(U8(GetMessageTable().Get(85)), "Say \"hi\" now");
      EXPECT_EQ(U8(GetMessageTable().Get(86)), "");
      // The unknown "something else" key and the free text between sections are not errors.
      EXPECT_FALSE(log.Contains("Error"));
    }
  }
}

TEST_F(Lang, FaultyLinesAreLoggedWithTheirLineNumberAndTheParseGoesOn) {
  struct Case {
    const char* section;
    const char* line;
    const char* message;
  } cases[] = {
      {"SYSTEM", "lang_name English", "eRR:Error reading lang name at line3\n"},
      {"SYSTEM", "lang_ext \"en", "eRR:Error reading lang name at line3\n"},
      {"SYSTEM", "font 1 2 3 \"Arial\"", "eRR:Error reading font at line3\n"},
      {"SYSTEM", "xfont 1 2 3 4 \"Arial\"", "eRR:Error reading font at line3\n"},
      {"SYSTEM", "font 1 2 3 4 \"Arial", "eRR:Error reading font name at line3\n"},
      {"INTERNAL", "5 \"no end", "eRR:Error reading value from key5 line3\n"},
      {"INTERNAL", "word no quote", "eRR:Error reading value from keyword line3\n"},
      {"APP", "KEY \"no end", "eRR:Error reading value from keyKEY line3\n"},
  };
  // With uc_LangSet returning 0, the APP case's key 3 is taken without a log line, so each case
  // logs exactly its one message.
  OpenState("function uc_LangSet() return 0 end\n");
  for (const auto& c : cases) {
    log.Mark();
    Load(std::string("SECTION_START ") + c.section + "\n// a comment line counts\n" + c.line +
         "\n  3 \"after the fault\"\nSECTION_END\n");
    EXPECT_EQ(log.Text(), c.message) << c.line;
  }
  // Key 3 was stored by the INTERNAL cases after their faulty line, which shows that the parse
  // went on; the APP case that runs last does not write to the message table.
  EXPECT_EQ(U8(GetMessageTable().Get(3)), "after the fault");
}

TEST_F(Lang, OutOfRangeEntriesAndOverlongTextsAreDroppedQuietly) {
  // This first load sets values, so that the next load can be seen to clear them instead of
  // leaving them.
  Load("SECTION_START SYSTEM\nlang_name \"Polski\"\nlang_ext \"pl\"\nfont 2 1 1 1 \"Face\"\nSECTION_END\n");
  ASSERT_EQ(U8(LANG_GetName()), "Polski");
  log.Mark();
  std::string face(128, 'f');
  // A name of 40 characters, an extension of 16 and a face of 128 are each over the limit, and
  // fonts 16 and -1 are out of range. None of them is logged.
  Load("SECTION_START SYSTEM\n"
       "lang_name \"" + std::string(40, 'n') + "\"\n"
       "lang_ext \"" + std::string(16, 'e') + "\"\n"
       "font 16 1 1 1 \"Ignored\"\n"
       "font -1 1 1 1 \"Ignored\"\n"
       "font 2 7 7 7 \"" + face + "\"\n"
       "SECTION_END\n"
       "SECTION_START INTERNAL\n86 \"x\"\n99 \"x\"\n-1 \"x\"\nSECTION_END\n");
  // An overlong value empties the field rather than keeping "Polski" or a cut copy.
  EXPECT_EQ(U8(LANG_GetName()), "");
  EXPECT_EQ(U8(LANG_GetExt()), "");
  EXPECT_EQ(U8(LANG_GetFont(2)->face), "");
  // Font 2's numbers are still stored even though its face was too long.
  EXPECT_EQ(LANG_GetFont(2)->value[0], 7);
  EXPECT_EQ(log.Text(), "");
  // The longest texts that fit.
  Load("SECTION_START SYSTEM\nlang_name \"" + std::string(31, 'n') + "\"\nlang_ext \"" + std::string(15, 'e') +
       "\"\nfont 3 0 0 0 \"" + std::string(127, 'f') + "\"\nSECTION_END\n");
  // Lengths of 31, 15 and 127 characters are kept whole, one below the lengths rejected above for
  // the extension and the face.
  EXPECT_EQ(U8(LANG_GetName()), std::string(31, 'n'));
  EXPECT_EQ(U8(LANG_GetExt()), std::string(15, 'e'));
  EXPECT_EQ(U8(LANG_GetFont(3)->face), std::string(127, 'f'));
}

TEST_F(Lang, OtherSectionTypesArePassedOverUpToTheNextStart) {
  // Lines of the OTHER section are ignored even where they look valid, and so is a line after
  // SECTION_END that stands outside any section.
  Load("SECTION_START OTHER\n"
       "lang_name \"Wrong\"\n"
       "1 \"wrong\"\n"
       "SECTION_END\n"
       "SECTION_START INTERNAL\n"
       "2 \"right\"\n"
       "SECTION_END\n"
       "2 \"outside\"\n");
  EXPECT_EQ(U8(LANG_GetName()), "");
  EXPECT_EQ(U8(GetMessageTable().Get(1)), "");
  EXPECT_EQ(U8(GetMessageTable().Get(2)), "right");
}

TEST_F(Lang, MissingFilesAndArchiveEntriesLeaveEverythingAsItWas) {
  Load("SECTION_START SYSTEM\nlang_name \"Deutsch\"\nlang_ext \"de\"\nSECTION_END\n");
  std::string other = Utf16Bytes("SECTION_START SYSTEM\nlang_name \"Packed\"\nSECTION_END\n");
  // The archive resolves packed.txt through the file search, yet the loader refuses entries that
  // live in an archive.
  ASSERT_TRUE(testsupport::MfWrite(dir.File("pack.mf"), {testsupport::MfFile(u"packed.txt", other)}));
  ASSERT_TRUE(FileSearch().AddMultiFile(plat::W(dir.File("pack.mf")).c_str()));
  log.Mark();
  EXPECT_EQ(LANG_SetLang(u"packed.txt"), 1);
  EXPECT_EQ(log.Text(), "eRR:language file packed.txt lies in an archive, and language files are read from disk only; "
                        "the texts stay as they were\n");
  log.Mark();
  EXPECT_EQ(LANG_SetLang(u"missing.txt"), 1);
  EXPECT_EQ(log.Text(), "eRR:language file missing.txt not found; the texts stay as they were\n");
  log.Mark();
  // A null name logs nothing and changes nothing.
  EXPECT_EQ(LANG_SetLang(nullptr), 1);
  EXPECT_EQ(log.Text(), "");
  EXPECT_EQ(U8(LANG_GetName()), "Deutsch");
  EXPECT_EQ(U8(LANG_GetExt()), "de");
}

// A file that is found but gives no section (another encoding read as UTF-16LE, nothing but
// comments, a read that fails) is logged, and nothing of it is taken.
TEST_F(Lang, AFileThatGivesNoSectionIsLoggedAndChangesNothing) {
  Load("SECTION_START SYSTEM\nlang_name \"Deutsch\"\nSECTION_END\nSECTION_START INTERNAL\n4 \"vier\"\nSECTION_END\n");
  const std::string other = "SECTION_START SYSTEM\nlang_name \"Other\"\nSECTION_END\nSECTION_START INTERNAL\n4 \"x\"\nSECTION_END\n";
  // Dropping the first two bytes removes the mark, giving big-endian text without one.
  std::string be = Utf16Bytes(other, Utf16Form::BEWithMark).substr(2);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-8 without a mark", other},
      {"UTF-16BE without a mark", be},
      {"an empty file", ""},
      {"only comments", Utf16Bytes("// SECTION_START SYSTEM\n# lang_name \"Other\"\n")},
  };
  for (const auto& c : cases) {
    dir.Write("other.lng", c.bytes);
    log.Mark();
    EXPECT_EQ(LANG_SetLang(u"other.lng"), 1) << c.what;
    EXPECT_NE(log.Text().find("eRR:language file "), std::string::npos) << c.what;
    EXPECT_NE(log.Text().find("other.lng holds no SECTION_START line (language files are UTF-16LE text); the texts "
                              "stay as they were\n"),
              std::string::npos)
        << c.what << ": " << log.Text();
    EXPECT_EQ(U8(LANG_GetName()), "Deutsch") << c.what;
    EXPECT_EQ(U8(GetMessageTable().Get(4)), "vier") << c.what;
  }
  // A file whose reads fail (the process's own memory file) says so too.
  log.Mark();
  // Reading this file from its start fails, so both the failed read and the missing section are
  // logged.
  EXPECT_EQ(LANG_SetLang(u"/proc/self/mem"), 1);
  EXPECT_TRUE(log.Contains("/proc/self/mem: a read failed after line 0; the rest of the file is not read\n"))
      << log.Text();
  EXPECT_TRUE(log.Contains("/proc/self/mem holds no SECTION_START line")) << log.Text();
}

// A file that begins with a byte-order mark is read in the mark's encoding.
TEST_F(Lang, AFileWithAByteOrderMarkIsReadInItsEncoding) {
  const std::string text = "SECTION_START SYSTEM\nlang_name \"Čeština\"\nSECTION_END\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-16LE with its mark", Utf16Bytes(text, Utf16Form::LEWithMark)},
      {"UTF-16BE with its mark", Utf16Bytes(text, Utf16Form::BEWithMark)},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + text},
  };
  for (const auto& c : cases) {
    // Clearing first keeps a name left over from the previous case from passing the check.
    LANG_ClearForTests();
    dir.Write("marked.lng", c.bytes);
    log.Mark();
    EXPECT_EQ(LANG_SetLang(u"marked.lng"), 1);
    EXPECT_EQ(U8(LANG_GetName()), "Čeština") << c.what;
    EXPECT_EQ(log.Text(), "") << c.what;
  }
}

// A translator's text longer than a line can hold never sets another key: the rest of the line is
// passed over and the line is logged once with its number.
TEST_F(Lang, AnOverlongTextSetsNoOtherKey) {
  // The text arrives as UTF-16 bytes, so #text / 2 is its length in characters.
  lua_State* L = OpenState(
      "seen = ''\n"
      "function uc_LangSet(key, text) seen = seen .. key .. ':' .. #text / 2 .. ';' return 0 end\n");
  const std::string a(500, 'A');
  // "start \"" is 7 characters and the 500 A's bring the line to 507, so " qui" fills it to 511
  // and the kept part holds only the opening quote.
  Load("SECTION_START APP\n"
       "start \"" + a + " quit \"INJECTED\"\"\n"
       "after \"x\"\n"
       "SECTION_END\n");
  // The line keeps its first 511 characters, which hold one quote: no text.
  EXPECT_EQ(GlobalString(L, "seen"), "after:1;");
  EXPECT_TRUE(log.Contains("lang.txt line 2: longer than 511 characters; the rest of the line is passed over\n"))
      << log.Text();
  EXPECT_TRUE(log.Contains("eRR:Error reading value from keystart line2\n")) << log.Text();
  EXPECT_FALSE(log.Contains("quit")) << log.Text();
}

TEST_F(Lang, AppKeysGoToUcLangSetOfTheCurrentState) {
  lua_State* L = OpenState(
      "seen = ''\n"
      "function uc_LangSet(key, text)\n"
      "  seen = seen .. key .. ':' .. #text .. ';'\n"
      "  if key == 'GREETING' then greeting = text end\n"
      "  if key == 'UNKNOWN' then return -1 end\n"
      "  if key == 'HALF' then return -0.5 end\n"
      "  if key == 'NONUM' then return nil end\n"
      "  return 0\n"
      "end\n");
  // Only the first 255 characters of this 300-character key reach uc_LangSet.
  std::string longKey(300, 'k');
  Load("SECTION_START APP\n"
       "GREETING \"Zażółć gęślą\"\n"
       "UNKNOWN \"x\"\n"
       "HALF \"yy\"\n"
       "NONUM \"z\"\n"
       "   \t \n"
       "EMPTY \"\"\n" +
       longKey + " \"long\"\n"
       "SECTION_END\n");
  // "Zażółć gęślą" is 12 characters, which gives 24 bytes, and "long" gives 8. The whitespace-only
  // line makes no call, while EMPTY is passed on with an empty text.
  EXPECT_EQ(GlobalString(L, "seen"),
            "GREETING:24;UNKNOWN:2;HALF:4;NONUM:2;EMPTY:0;" + std::string(255, 'k') + ":8;");
  std::u16string expected = plat::W("Zażółć gęślą");
  EXPECT_EQ(GlobalString(L, "greeting"), std::string(reinterpret_cast<const char*>(expected.data()), 24));
  // Only a result of -1 logs "not found", with the line number. -0.5 logs nothing, and a nil
  // result is reported in some other way.
  EXPECT_TRUE(log.Contains("eRR:KeyUNKNOWN not found in script [line3]\n"));
  EXPECT_FALSE(log.Contains("KeyHALF"));
  EXPECT_FALSE(log.Contains("KeyNONUM not found"));
  EXPECT_TRUE(log.Contains("NONUM"));  // a result that is not a number is reported
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Lang, WithoutUcLangSetEveryAppKeyIsReported) {
  // A uc_LangSet that is not a function is treated as absent.
  OpenState("uc_LangSet = 5\n");
  Load("SECTION_START APP\nFIRST \"a\"\nSECOND \"b\"\nSECTION_END\n");
  EXPECT_TRUE(log.Contains("eRR:KeyFIRST not found in script [line2]\n"));
  EXPECT_TRUE(log.Contains("eRR:KeySECOND not found in script [line3]\n"));
  // With every state closed, APP keys are still reported one by one.
  CloseAllLuaStates();
  log.Mark();
  Load("SECTION_START APP\nALONE \"a\"\nSECTION_END\n");  // no state at all
  EXPECT_EQ(log.Text(), "eRR:KeyALONE not found in script [line2]\n");
}

// The language file's calls into scripts are the script room's to register: while they are not,
// uc_LangSet is never called and every APP key counts as not found, as without a state.
TEST_F(Lang, WhileTheScriptCallsAreUnregisteredEveryAppKeyIsReported) {
  lua_State* L = OpenState("seen = ''\nfunction uc_LangSet(key) seen = seen .. key; return 0 end\n");
  // An empty set of script calls stands in until AppRegisterEngineHost restores the real ones.
  RES_ScriptCallsRegister(RES_ScriptCalls{});
  Load("SECTION_START APP\nFIRST \"a\"\nSECTION_END\n");
  AppRegisterEngineHost();
  EXPECT_EQ(GlobalString(L, "seen"), "");
  EXPECT_TRUE(log.Contains("eRR:KeyFIRST not found in script [line2]\n"));
  Load("SECTION_START APP\nSECOND \"b\"\nSECTION_END\n");  // registered again
  EXPECT_EQ(GlobalString(L, "seen"), "SECOND");
}

// A nil argument becomes an empty name, and SCR_Sys_PushSetLang pushes the result, the name and
// the extension.
int SetLangFromScript(lua_State* L) {
  std::u16string name = plat::W(lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
  return SCR_Sys_PushSetLang(L, name.c_str());
}

TEST_F(Lang, ScriptFaceReturnsOneNameAndExtensionAsUtf16Bytes) {
  dir.Write("pl.txt", Utf16Bytes("SECTION_START SYSTEM\nlang_name \"Polski\"\nlang_ext \"pl\"\nSECTION_END\n",
                                 Utf16Form::LEWithMark, true));
  lua_State* L = OpenState("");
  lua_register(L, "SetLang", SetLangFromScript);
  ASSERT_EQ(luaL_dostring(L,
                          "r1, n1, e1 = SetLang('pl.txt')\n"
                          "r2, n2, e2 = SetLang('missing.txt')\n"),
            0);
  std::u16string name = u"Polski", ext = u"pl";
  // "Polski" is 6 characters, which is 12 bytes in UTF-16, and "pl" is 4 bytes.
  std::string nameBytes(reinterpret_cast<const char*>(name.data()), 12);
  std::string extBytes(reinterpret_cast<const char*>(ext.data()), 4);
  EXPECT_EQ(GlobalString(L, "r1"), "1");
  EXPECT_EQ(GlobalString(L, "n1"), nameBytes);
  EXPECT_EQ(GlobalString(L, "e1"), extBytes);
  EXPECT_EQ(GlobalString(L, "r2"), "1");
  // The missing file changes nothing, so the second call returns the name and extension of the
  // first.
  EXPECT_EQ(GlobalString(L, "n2"), nameBytes);
  EXPECT_EQ(GlobalString(L, "e2"), extBytes);
}

// A script error inside uc_LangSet never unwinds the parse: in debug mode it is reported like an error
// of main and the parse goes on to the next key; the file is closed and loads again.
TEST_F(Lang, AScriptErrorInUcLangSetIsReportedAndTheParseGoesOn) {
  lua_State* L = OpenState("function uc_LangSet(k, t) seen = (seen or '') .. k; error('refused ' .. k) end\n");
  // A second state is opened only to set the process-wide flag, and closing it makes L current
  // again.
  LUA_Open(1);  // the debug flag is process-wide
  CloseCurrentLuaState();
  ASSERT_EQ(LUA_DebugFlag(), 1);
  lua_register(L, "SetLang", SetLangFromScript);
  dir.Write("app.txt", Utf16Bytes("SECTION_START APP\nKEY \"a\"\nNEXT \"b\"\nSECTION_END\n"));
  ASSERT_EQ(luaL_dostring(L, "ok, msg = pcall(SetLang, 'app.txt') ok = tostring(ok)\n"), 0);
  // pcall returning true shows that the error raised inside uc_LangSet never left SetLang.
  EXPECT_EQ(GlobalString(L, "ok"), "true");
  // Both keys reached uc_LangSet, so the parse went on after the first error.
  EXPECT_EQ(GlobalString(L, "seen"), "KEYNEXT");
  EXPECT_TRUE(log.Contains("CALL uc_LangSet()"));
  EXPECT_TRUE(log.Contains("refused KEY"));
  // Loading app.txt again succeeds, which shows the earlier parse closed the file.
  ASSERT_EQ(luaL_dostring(L, "function uc_LangSet() return 0 end r = SetLang('app.txt')\n"), 0);
  EXPECT_EQ(GlobalString(L, "r"), "1");
}

}  // namespace
