// The script value library _UD through Lua states: every value kind made, edited and read back,
// the arithmetic against the D3DX functions, the Lud map, block ownership by state, and the
// refusal of pointers that are not blocks of _UD or blocks too small.
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_file.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9math.h"
#include "gfx/gs_scene.h"
#include "gfx/g_modificator.h"
#include "support/main_dir.h"
#include "support/lua_eval.h"
#include "support/reused_address.h"
#include "app/script/LuaF_ud.h"
#include "app/script/lua_modules.h"

namespace {

// Helpers every chunk may use: N(p) is 1 for the null pointer.
const char* kPrelude = "local function N(p) return p == _UD.CreateNULL() and 1 or 0 end\n";

class UdLib : public testsupport::MainDirTest {
 protected:
  // The base fixture's setup runs first and is wrapped so that a fatal failure there stops the
  // test before a script state is opened for it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(MainDirTest::SetUp());
    L = OpenState();
  }
  // The Lud map is cleared while a state still exists to run the clearing chunk. The check on
  // CurrentLuaState matters because a test may already have closed every state, as
  // BlocksGoWithTheirStateAndLeaveTheLudMap does. The console is closed only after the base
  // fixture has torn down.
  void TearDown() override {
    // The Lud map lives as long as the program: a later test starts from an empty one.
    if (lua_State* s = CurrentLuaState()) testsupport::LuaOne(s, "if _UD then _UD.LudClearAll() end");
    MainDirTest::TearDown();
    S_ConsoleClose();
  }

  // Opens a new state, takes the state LUA_Open leaves current, and registers the UD module in it
  // so that _UD and the two angle globals exist. The same helper opens the second state in the
  // ownership test. EXPECT_TRUE is used instead of ASSERT because gtest's ASSERT cannot return
  // from a function that returns a value.
  static lua_State* OpenState() {
    EXPECT_TRUE(LUA_Open(0));
    lua_State* s = CurrentLuaState();
    OpenLuaModule(s, "UD");
    return s;
  }
  // Runs a chunk in this fixture's state L with kPrelude in front, so N is defined. Returns every
  // value the chunk returns, as text, in order; a chunk that returns nothing gives an empty
  // vector.
  std::vector<std::string> Results(const std::string& chunk) { return Results(L, chunk); }
  static std::vector<std::string> Results(lua_State* s, const std::string& chunk) {
    return testsupport::LuaResults(s, kPrelude + chunk);
  }
  // Like Results but yields a single text. It is also used for chunks that return nothing, where
  // only their side effects and log lines are checked.
  std::string One(const std::string& chunk) { return testsupport::LuaOne(L, kPrelude + chunk); }
  // std::stod throws when the text is not a number, so a chunk that returns nothing or a
  // non-number fails the test instead of yielding 0.
  double Num(const std::string& chunk) { return std::stod(One(chunk)); }
  // The block a global names.
  template <class T = void>
  T* Global(const char* name) { return Global<T>(L, name); }
  // Pushes the global, reads the pointer it holds, and pops it again so the Lua stack stays
  // balanced between chunks. The cast lets a test read a block's raw bytes as the C type the block
  // is meant to hold.
  template <class T = void>
  static T* Global(lua_State* s, const char* name) {
    lua_getglobal(s, name);
    void* p = testsupport::ScriptPointerAt(s, -1);
    lua_pop(s, 1);
    return static_cast<T*>(p);
  }
};

// Compares all 16 entries within 1e-5, so float rounding between the script path and the direct
// D3DX call does not fail the test. Each failure names its row and column.
void ExpectMatrix(const D3DXMATRIX& got, const D3DXMATRIX& want, const std::string& what) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << what << " [" << r << "][" << c << "]";
}

// ---- the library --------------------------------------------------------------------------------

TEST_F(UdLib, RegistersItsFunctionsInOrderAndTheTwoAngleGlobals) {
  // The exact registration order the library's function table must keep, checked entry by entry.
  const char* const kOrder[] = {
      "ColorSet", "ColorAdd", "ColorClone", "ColorCreate", "ColorMul", "CreateNULL", "Destroy", "FloatCreate",
      "FloatWrite", "FloatTabCreate", "FloatTabWrite", "FloatTabRead", "FloatTabSet", "LightClone", "LightCreate",
      "LightSetAttenuation", "LightSetColors", "LightSetDir", "LightSetPos", "LightSetRange", "LightSetTable",
      "LightSetThetaPhiFalloff", "LightSetType", "LudClearAll", "LudGet", "LudInsert", "LudRemove", "LudRemoveLud",
      "MaterialClone", "MaterialCreate", "MaterialCreateEx", "MaterialCreateTable", "MaterialSet",
      "MaterialSetAmbient", "MaterialSetDiffuse", "MaterialSetEmissive", "MaterialSetPower", "MaterialSetSpecular",
      "MaterialSetTable", "MatrixAddPos", "MatrixClone", "MatrixCopy", "MatrixCreate", "MatrixCreateEx",
      "MatrixCreateLookAt", "MatrixCreatePos", "MatrixDbgShow", "MatrixDbgShowPos", "MatrixFill",
      "MatrixIdentityFill", "MatrixGetPos", "MatrixInverse", "MatrixInverse1", "MatrixInverse2", "MatrixMultiply",
      "MatrixMultiply2", "MatrixPerspectiveFovLH", "MatrixOrthoLH", "MatrixOffCenterLH", "MatrixRotateX",
      "MatrixRotateY", "MatrixRotateZ", "MatrixRotationYawPitchRoll", "MatrixScaling", "MatrixSet",
      "MatrixSetIdentity", "MatrixSetLookAt", "MatrixSetPos", "MatrixRotationAxis", "ParticleCreateTab",
      "StringCreate", "StringWrite", "Vec3Add", "Vec3Clone", "Vec3Create", "Vec3DbgShow", "Vec3Dot", "Vec3Get",
      "Vec3Length", "Vec3LengthSq", "Vec3Normalize", "Vec3Scale", "Vec3Subtract", "Vec3TransformNormal", "Vec3Set",
      "BoundingCreate", "BoundingSet", "BoundingGet"};
  // The table ends at the first entry whose name is null, which is what stops the loop.
  const luaL_Reg* f = SCR_UD_Functions();
  size_t n = 0;
  for (; f[n].name; ++n) {
    // Guards the read of kOrder[n], so a longer registered table fails here instead of reading
    // past the array.
    ASSERT_LT(n, std::size(kOrder));
    EXPECT_STREQ(f[n].name, kOrder[n]) << n;
  }
  EXPECT_EQ(n, std::size(kOrder));
  // Counting the functions in the _UD table and matching n proves every registered name reached
  // the script table. A duplicated name would collapse into one key and make this count smaller.
  EXPECT_EQ(One("local n = 0 for k, v in pairs(_UD) do if type(v) == 'function' then n = n + 1 end end return n"),
            std::to_string(n));

  // One radian is 180/pi, about 57.2958 degrees, and 180 degrees is pi radians.
  EXPECT_NEAR(Num("return _Mat_ToDegree(1)"), 57.295776, 1e-5);
  EXPECT_NEAR(Num("return _Mat_ToRadian(180)"), 3.14159265, 1e-5);
}

// Every _UD function is called under pcall with each argument set. The first call that raises an
// error makes the chunk return that function's name and the error text, so the failure message
// names the culprit.
TEST_F(UdLib, EveryFunctionTakesMissingOrWrongArgumentsWithoutAScriptError) {
  // No arguments, then numbers, texts and tables where blocks belong.
  const char* chunk =
      "for name, f in pairs(_UD) do\n"
      "  for _, args in ipairs({{}, {1, 2, 3}, {'x', 'y'}, {{}, {{1}}}, {_UD.CreateNULL(), 1}}) do\n"
      "    local ok, err = pcall(f, unpack(args))\n"
      "    if not ok then return name .. ': ' .. tostring(err) end\n"
      "  end\n"
      "end\n"
      "return 'ok'";
  EXPECT_EQ(One(chunk), "ok");
}

// ---- plain values -------------------------------------------------------------------------------

TEST_F(UdLib, FloatsAndFloatTablesRoundTrip) {
  // Each case is a chunk and the texts it must return. The traced values are these:
  // FloatTabCreate(3, 1.5, 2.5) fills indices 0 and 1 and leaves index 2 at 0. A table of four
  // numbers given to a table of three fills only three. FloatTabWrite truncates its index toward
  // zero, so 1.9 writes index 1 and -0.5 writes index 0. A nil table returns nothing.
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;
  } cases[] = {
      {"local f = _UD.FloatCreate() local a = _UD.FloatTabRead(f, 0) _UD.FloatWrite(f, 2.5) "
       "return a, _UD.FloatTabRead(f, 0)",
       {"0", "2.5"}},
      {"local t = _UD.FloatTabCreate(3, 1.5, 2.5) return _UD.FloatTabRead(t, 0), _UD.FloatTabRead(t, 1), "
       "_UD.FloatTabRead(t, 2)",
       {"1.5", "2.5", "0"}},
      {"local t = _UD.FloatTabCreate(4) return _UD.FloatTabRead(t, 0), _UD.FloatTabRead(t, 3)", {"0", "0"}},
      {"local t = _UD.FloatTabCreate(3, {7, 8, 9, 10}) return _UD.FloatTabRead(t, 0), _UD.FloatTabRead(t, 2)",
       {"7", "9"}},
      {"local t = _UD.FloatTabCreate(4, {7}) return _UD.FloatTabRead(t, 0), _UD.FloatTabRead(t, 1)", {"7", "0"}},
      {"local t = _UD.FloatTabCreate(3) _UD.FloatTabSet(t, {4, 5, 6}) return _UD.FloatTabRead(t, 0), "
       "_UD.FloatTabRead(t, 2)",
       {"4", "6"}},
      {"local t = _UD.FloatTabCreate(3) _UD.FloatTabSet(t, 4, 5) return _UD.FloatTabRead(t, 0), "
       "_UD.FloatTabRead(t, 1), _UD.FloatTabRead(t, 2)",
       {"4", "5", "0"}},
      {"local t = _UD.FloatTabCreate(3) _UD.FloatTabWrite(t, 1.9, 6) _UD.FloatTabWrite(t, -0.5, 2) "
       "return _UD.FloatTabRead(t, 1), _UD.FloatTabRead(t, 0)",
       {"6", "2"}},
      {"return _UD.FloatTabRead(nil, 0)", {}},
  };
  // Besides the values, none of these calls may log a line containing eRR.
  for (const Case& c : cases) EXPECT_EQ(Results(c.chunk), c.expected) << c.chunk;
  EXPECT_EQ(log.Text().find("eRR"), std::string::npos) << log.Text();
}

TEST_F(UdLib, FloatTablesRefuseIndicesAndValuesPastTheirEnd) {
  // T holds 1, 2, 3. The cases try to read or write past its end and must leave it unchanged.
  One("T = _UD.FloatTabCreate(3, {1, 2, 3})");
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;
    const char* logged;
  } cases[] = {
      {"return _UD.FloatTabRead(T, 3)", {}, "_UD.FloatTabRead: index 3 outside the table of 3 floats"},
      {"return _UD.FloatTabRead(T, -1)", {}, "index -1 outside"},
      {"return _UD.FloatTabRead(T, 1e300)", {}, "outside the table"},
      {"_UD.FloatTabWrite(T, 3, 9)", {}, "_UD.FloatTabWrite: index 3 outside"},
      {"_UD.FloatTabSet(T, 9, 9, 9, 9)", {}, "_UD.FloatTabSet: 4 values for a table of 3 floats"},
      {"_UD.FloatTabSet(T, {9, 9, 9, 9})", {}, "4 values for a table of 3 floats"},
  };
  // Marking the log before each case lets Contains look only at what that one case wrote.
  for (const Case& c : cases) {
    log.Mark();
    EXPECT_EQ(Results(c.chunk), c.expected) << c.chunk;
    EXPECT_TRUE(log.Contains(c.logged)) << c.chunk << "\n" << log.Text();
  }
  // Nothing was written by the refused calls.
  const float* t = Global<float>("T");
  EXPECT_EQ(t[0], 1.f);
  EXPECT_EQ(t[1], 2.f);
  EXPECT_EQ(t[2], 3.f);
  // 3 floats of 4 bytes each give a 12-byte block.
  EXPECT_EQ(SCR_UD_BlockSize(t), 12u);
}

TEST_F(UdLib, FloatTableSizesOfZeroOrBelowOrTooLargeAreRefused) {
  // Counts that are refused: zero, negatives down to the 32-bit minimum, 536870912 (whose 4-byte
  // floats would need 2^31 bytes), a huge number, NaN (0/0) and a text that is no number. Each
  // gives the null pointer and a log line.
  for (const char* count : {"0", "-1", "-2147483648", "536870912", "1e300", "0/0", "'x'"}) {
    log.Mark();
    EXPECT_EQ(One(std::string("return N(_UD.FloatTabCreate(") + count + "))"), "1") << count;
    EXPECT_TRUE(log.Contains("_UD.FloatTabCreate: no table of")) << count;
  }
  // No refused call may leave a block behind.
  EXPECT_EQ(SCR_UD_BlockCount(), 0);
}

TEST_F(UdLib, StringsAreMadeBySizeOrFromTextAndWrittenOnlyWhenTheTextFits) {
  // A text that converts to a number is taken as a size. So '12' makes 12 zeroed bytes, 'hello'
  // makes 6 bytes holding the text and its terminator, and 5 makes 5 bytes.
  One("A = _UD.StringCreate('12') B = _UD.StringCreate('hello') C = _UD.StringCreate(5)");
  const char* a = Global<char>("A");
  const char* b = Global<char>("B");
  EXPECT_EQ(SCR_UD_BlockSize(a), 12u);  // a text that converts to a number is a size
  EXPECT_EQ(std::string(a, 12), std::string(12, '\0'));
  EXPECT_EQ(SCR_UD_BlockSize(b), 6u);
  EXPECT_STREQ(b, "hello");
  EXPECT_EQ(SCR_UD_BlockSize(Global("C")), 5u);

  // Writing 'hi' copies its three bytes (h, i and the terminator) over the front of 'hello'. The
  // tail 'lo' and the old terminator stay, giving hi\0lo\0.
  One("_UD.StringWrite(B, 'hi')");
  EXPECT_EQ(std::string(b, 6), std::string("hi\0lo\0", 6));
  log.Mark();
  // 'longer' needs 6 bytes plus a terminator, 7 in all, which does not fit 6. The write is refused
  // and the block keeps its previous bytes.
  One("_UD.StringWrite(B, 'longer')");  // 6 bytes and the terminator
  EXPECT_TRUE(log.Contains("_UD.StringWrite: 6 bytes and the terminator do not fit a string of 6 bytes"));
  EXPECT_EQ(std::string(b, 6), std::string("hi\0lo\0", 6));
  // 'hello' needs exactly 6 bytes and fits.
  One("_UD.StringWrite(B, 'hello')");
  EXPECT_STREQ(b, "hello");

  // A size of zero or below, a table and nil each give the null pointer.
  for (const char* arg : {"0", "-3", "{}", "nil"}) {
    log.Mark();
    EXPECT_EQ(One(std::string("return N(_UD.StringCreate(") + arg + "))"), "1") << arg;
  }
}

// ---- vectors ------------------------------------------------------------------------------------

TEST_F(UdLib, VectorArithmeticInPlace) {
  // Add, Subtract and Scale write into their first vector. A clone is a separate block, so setting
  // the original leaves the clone as it was. Normalizing the zero vector leaves it at zero.
  // TransformNormal ignores a matrix's translation, so a pure translation by 100 returns (1, 2, 3)
  // unchanged. Scaling by 2, 3, 4 turns (1, 2, 3) into (2, 6, 12), also when the output and input
  // are the same block.
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;
  } cases[] = {
      {"local v = _UD.Vec3Create(1, 2, 3) return _UD.Vec3Get(v)", {"1", "2", "3"}},
      {"local v = _UD.Vec3Create(1, 2, 3) local c = _UD.Vec3Clone(v) _UD.Vec3Set(v, 7, 8, 9) "
       "return _UD.Vec3Get(c)",
       {"1", "2", "3"}},
      {"local a, b = _UD.Vec3Create(1, 2, 3), _UD.Vec3Create(10, 20, 30) _UD.Vec3Add(a, b) return _UD.Vec3Get(a)",
       {"11", "22", "33"}},
      {"local a, b = _UD.Vec3Create(1, 2, 3), _UD.Vec3Create(10, 20, 30) _UD.Vec3Subtract(a, b) "
       "return _UD.Vec3Get(a)",
       {"-9", "-18", "-27"}},
      {"local a = _UD.Vec3Create(1, 2, 3) _UD.Vec3Scale(a, 2) return _UD.Vec3Get(a)", {"2", "4", "6"}},
      {"return _UD.Vec3Dot(_UD.Vec3Create(1, 2, 3), _UD.Vec3Create(4, 5, 6))", {"32"}},
      {"local v = _UD.Vec3Create(3, 4, 0) return _UD.Vec3Length(v), _UD.Vec3LengthSq(v)", {"5", "25"}},
      {"local v = _UD.Vec3Create(0, 0, 0) _UD.Vec3Normalize(v) return _UD.Vec3Get(v)", {"0", "0", "0"}},
      {"local v = _UD.Vec3Create(1, 2, 3) _UD.Vec3DbgShow(v) return _UD.Vec3Get(v)", {"1", "2", "3"}},
      {"local o, v = _UD.Vec3Create(0, 0, 0), _UD.Vec3Create(1, 2, 3) "
       "_UD.Vec3TransformNormal(o, v, _UD.MatrixCreatePos(100, 100, 100)) return _UD.Vec3Get(o)",
       {"1", "2", "3"}},
      {"local v = _UD.Vec3Create(1, 2, 3) _UD.Vec3TransformNormal(v, v, _UD.MatrixCreateEx(0, 0, 0, 0, 0, 0, 2, 3, "
       "4)) return _UD.Vec3Get(v)",
       {"2", "6", "12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Results(c.chunk), c.expected) << c.chunk;
  // (3, 4, 0) has length 5, so its normal is (0.6, 0.8, 0). The values are compared with a
  // tolerance because they are not exact in float.
  auto n = Results("local v = _UD.Vec3Create(3, 4, 0) _UD.Vec3Normalize(v) return _UD.Vec3Get(v)");
  ASSERT_EQ(n.size(), 3u);
  EXPECT_NEAR(std::stod(n[0]), 0.6, 1e-6);
  EXPECT_NEAR(std::stod(n[1]), 0.8, 1e-6);
}

// ---- matrices -----------------------------------------------------------------------------------

TEST_F(UdLib, MatricesMatchTheD3DXFunctions) {
  // The expected matrices come from the D3DX functions with the same arguments the chunks pass, so
  // each script function is checked against its D3DX counterpart.
  const D3DXVECTOR3 eye(1, 2, -5), at(0, 1, 0), up(0, 1, 0), axis(1, 1, 0);
  D3DXMATRIX identity, pos, ex, look, scaling, rx, ry, rz, ra, ypr, persp, ortho, offc;
  D3DXMatrixIdentity(&identity);
  D3DXMatrixTranslation(&pos, 1, 2, 3);
  // G_MatrixCompose takes the three triples MatrixCreateEx and MatrixSet receive, in the same
  // order.
  ex = G_MatrixCompose(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0.5f, 0.25f, 0.125f), D3DXVECTOR3(2, 3, 4));
  D3DXMatrixLookAtLH(&look, &eye, &at, &up);
  D3DXMatrixScaling(&scaling, 2, 3, 4);
  D3DXMatrixRotationX(&rx, 0.3f);
  D3DXMatrixRotationY(&ry, 0.4f);
  D3DXMatrixRotationZ(&rz, 0.5f);
  D3DXMatrixRotationAxis(&ra, &axis, 0.7f);
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.1f, 0.2f, 0.3f);
  D3DXMatrixPerspectiveFovLH(&persp, 0.8f, 1.5f, 0.1f, 100.f);
  D3DXMatrixOrthoLH(&ortho, 800, 600, 0, 1);
  D3DXMatrixOrthoOffCenterLH(&offc, -1, 3, -2, 4, 0.5f, 9);
  // Each chunk sets the global M and returns nothing. AddPos adds to the translation: 0.5+0.5, 1+1
  // and 2+1 give (1, 2, 3). MatrixScaling on a translated matrix drops the translation, so it
  // matches the plain scaling matrix. The inverse cases multiply M by its inverse, which must give
  // identity.
  struct Case {
    const char* chunk;  // sets the global M
    D3DXMATRIX expected;
  } cases[] = {
      {"M = _UD.MatrixCreate()", identity},
      {"M = _UD.MatrixCreatePos(1, 2, 3)", pos},
      {"M = _UD.MatrixCreateEx(1, 2, 3, 0.5, 0.25, 0.125, 2, 3, 4)", ex},
      {"M = _UD.MatrixCreate() _UD.MatrixSet(M, 1, 2, 3, 0.5, 0.25, 0.125, 2, 3, 4)", ex},
      {"M = _UD.MatrixCreateLookAt(1, 2, -5, 0, 1, 0, 0, 1, 0)", look},
      {"M = _UD.MatrixCreate() _UD.MatrixSetLookAt(M, 1, 2, -5, 0, 1, 0, 0, 1, 0)", look},
      {"M = _UD.MatrixClone(_UD.MatrixCreatePos(1, 2, 3))", pos},
      {"M = _UD.MatrixCreate() _UD.MatrixCopy(M, _UD.MatrixCreatePos(1, 2, 3))", pos},
      {"M = _UD.MatrixCreatePos(1, 2, 3) _UD.MatrixSetIdentity(M)", identity},
      {"M = _UD.MatrixCreate() _UD.MatrixSetPos(M, 1, 2, 3)", pos},
      {"M = _UD.MatrixCreatePos(0.5, 1, 2) _UD.MatrixAddPos(M, 0.5, 1, 1)", pos},
      {"M = _UD.MatrixCreatePos(9, 9, 9) _UD.MatrixScaling(M, 2, 3, 4)", scaling},
      {"M = _UD.MatrixCreate() _UD.MatrixRotateX(M, 0.3)", rx},
      {"M = _UD.MatrixCreate() _UD.MatrixRotateY(M, 0.4)", ry},
      {"M = _UD.MatrixCreate() _UD.MatrixRotateZ(M, 0.5)", rz},
      {"M = _UD.MatrixCreate() _UD.MatrixRotationAxis(M, _UD.Vec3Create(1, 1, 0), 0.7)", ra},
      {"M = _UD.MatrixCreate() _UD.MatrixRotationYawPitchRoll(M, 0.1, 0.2, 0.3)", ypr},
      {"M = _UD.MatrixCreate() _UD.MatrixPerspectiveFovLH(M, 0.8, 1.5, 0.1, 100)", persp},
      {"M = _UD.MatrixCreate() _UD.MatrixOrthoLH(M, 800, 600, 0, 1)", ortho},
      {"M = _UD.MatrixCreate() _UD.MatrixOffCenterLH(M, -1, 3, -2, 4, 0.5, 9)", offc},
      {"M = _UD.MatrixCreateEx(1, 2, 3, 0.5, 0.25, 0.125, 2, 3, 4) local i = _UD.MatrixCreate() "
       "_UD.MatrixInverse(i, M, 7) _UD.MatrixMultiply(M, M, i)",
       identity},
      {"M = _UD.MatrixCreateEx(1, 2, 3, 0.5, 0.25, 0.125, 2, 3, 4) local i = _UD.MatrixClone(M) "
       "_UD.MatrixInverse1(i) _UD.MatrixMultiply2(M, i)",
       identity},
      {"M = _UD.MatrixCreate() local a = _UD.MatrixCreatePos(1, 2, 3) _UD.MatrixInverse2(M, a) "
       "_UD.MatrixMultiply2(M, a)",
       identity},
      {"M = _UD.MatrixCreate() _UD.MatrixMultiply(M, _UD.MatrixCreateEx(0, 0, 0, 0, 0, 0, 2, 3, 4), "
       "_UD.MatrixCreatePos(1, 2, 3))",
       [] {
         // Scaling followed by the translation (1, 2, 3): with D3DX's row-vector convention the
         // product keeps the diagonal 2, 3, 4 and puts the translation in the fourth row.
         D3DXMATRIX m;
         D3DXMatrixScaling(&m, 2, 3, 4);
         m._41 = 1, m._42 = 2, m._43 = 3;
         return m;
       }()},
  };
  // Each chunk must return nothing before M is read as a D3DXMATRIX and compared.
  for (const Case& c : cases) {
    ASSERT_EQ(Results(c.chunk), std::vector<std::string>{}) << c.chunk;
    ExpectMatrix(*Global<D3DXMATRIX>("M"), c.expected, c.chunk);
  }
  // MatrixGetPos returns the fourth row's first three entries, the translation.
  EXPECT_EQ(Results("return _UD.MatrixGetPos(_UD.MatrixCreatePos(4, 5, 6))"),
            (std::vector<std::string>{"4", "5", "6"}));
}

TEST_F(UdLib, MatrixFillSetsEntriesByRowAndColumnAndSkipsThoseOutsideTheMatrix) {
  // An entry is {row, column, value}, counted from 1. {4, 1, 10} sets _41 of the identity, so the
  // position reads 10, 0, 0. MatrixFill returns the matrix, which is why its result can be passed
  // straight to MatrixGetPos.
  EXPECT_EQ(Results("M = _UD.MatrixCreate() return _UD.MatrixGetPos(_UD.MatrixFill(M, {{4, 1, 10}}))"),
            (std::vector<std::string>{"10", "0", "0"}));
  // Entries 'x', {2} and {} are skipped without changing anything. {4.9, 3.9, 7} truncates to row
  // 4, column 3.
  One("_UD.MatrixFill(M, {{1, 2, 5}, {4.9, 3.9, 7}, 'x', {2}, {}})");
  const D3DXMATRIX& m = *Global<D3DXMATRIX>("M");
  EXPECT_EQ(m._12, 5.f);
  // _43 is set to 7 even though the entry gave row 4.9 and column 3.9.
  EXPECT_EQ(m._43, 7.f);  // indices truncated toward zero
  EXPECT_EQ(m._11, 1.f);

  // Each entry outside rows and columns 1 to 4, including NaN, is logged and must leave every byte
  // of M unchanged.
  const D3DXMATRIX before = m;
  for (const char* entry : {"{0, 1, 9}", "{5, 1, 9}", "{1, 0, 9}", "{1, 5, 9}", "{-1, -1, 9}", "{0/0, 1, 9}"}) {
    log.Mark();
    One(std::string("_UD.MatrixFill(M, {") + entry + "})");
    EXPECT_TRUE(log.Contains("_UD.MatrixFill: entry")) << entry;
    EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0) << entry;
  }
  // IdentityFill resets M to identity before applying its entries. The earlier _12, _41 and _43
  // are therefore gone, and only _22 becomes 3.
  One("_UD.MatrixIdentityFill(M, {{2, 2, 3}})");
  D3DXMATRIX expected;
  D3DXMatrixIdentity(&expected);
  expected._22 = 3;
  ExpectMatrix(m, expected, "identity fill");
  // Both hand the block back, also when it was refused.
  EXPECT_EQ(One("return _UD.MatrixFill(M, {}) == M and 1 or 0"), "1");
  EXPECT_EQ(One("return _UD.MatrixIdentityFill(_UD.Vec3Create(1, 2, 3), {}) ~= nil and 1 or 0"), "1");
}

// ---- colours, materials, lights -------------------------------------------------------------------

TEST_F(UdLib, ColoursTakeAlphaFirst) {
  // ColorCreate, ColorSet, ColorMul and ColorAdd take alpha first. Read back as floats, the block
  // is laid out r, g, b, a. So ColorCreate(0.5, 1, 0, 0) reads 1, 0, 0, 0.5. ColorMul by (0.5, 2,
  // 3, 4) on all ones gives r 2, g 3, b 4, a 0.5. ColorAdd of the same gives 3, 4, 5 and 1.5. Set,
  // Mul and Add return the color itself.
  struct Case {
    const char* chunk;
    std::vector<std::string> expected;  // r, g, b, a
  } cases[] = {
      {"C = _UD.ColorCreate(0.5, 1, 0, 0)", {"1", "0", "0", "0.5"}},
      {"C = _UD.ColorCreate(0, 0, 0, 0) assert(_UD.ColorSet(C, 1, 0.25, 0.5, 0.75) == C)", {"0.25", "0.5", "0.75", "1"}},
      {"C = _UD.ColorCreate(1, 1, 1, 1) assert(_UD.ColorMul(C, 0.5, 2, 3, 4) == C)", {"2", "3", "4", "0.5"}},
      {"C = _UD.ColorCreate(1, 1, 1, 1) assert(_UD.ColorAdd(C, 0.5, 2, 3, 4) == C)", {"3", "4", "5", "1.5"}},
      {"local c = _UD.ColorCreate(1, 2, 3, 4) C = _UD.ColorClone(c) _UD.ColorSet(c, 0, 0, 0, 0)", {"2", "3", "4", "1"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Results(c.chunk), std::vector<std::string>{}) << c.chunk;
    // The float view reads the colour block in memory order, r, g, b, a.
    EXPECT_EQ(Results("return _UD.FloatTabRead(C, 0), _UD.FloatTabRead(C, 1), _UD.FloatTabRead(C, 2), "
                      "_UD.FloatTabRead(C, 3)"),
              c.expected)
        << c.chunk;
  }
}

void ExpectColor(const D3DCOLORVALUE& c, float r, float g, float b, float a, const std::string& what) {
  EXPECT_EQ(c.r, r) << what;
  EXPECT_EQ(c.g, g) << what;
  EXPECT_EQ(c.b, b) << what;
  EXPECT_EQ(c.a, a) << what;
}

TEST_F(UdLib, MaterialsFromColourBlocksAndTables) {
  // Given alpha first, D is r 0.1, g 0.2, b 0.3, a 1, and E is white with alpha 0.5. In a table
  // the same colours are written r, g, b, a, and the fifth element is the power.
  One("D, A, S, E = _UD.ColorCreate(1, 0.1, 0.2, 0.3), _UD.ColorCreate(1, 0.4, 0.5, 0.6), "
      "_UD.ColorCreate(1, 0.7, 0.8, 0.9), _UD.ColorCreate(0.5, 1, 1, 1)");
  One("M0 = _UD.MaterialCreate()");
  One("M1 = _UD.MaterialCreateEx(D, A, S, E, 12)");
  One("M2 = _UD.MaterialCreateTable({{0.1, 0.2, 0.3, 1}, {0.4, 0.5, 0.6, 1}, {0.7, 0.8, 0.9, 1}, {1, 1, 1, 0.5}, 12})");
  One("M3 = _UD.MaterialCreate() _UD.MaterialSet(M3, D, A, S, E, 12)");
  One("M4 = _UD.MaterialCreate() _UD.MaterialSetTable(M4, {{0.1, 0.2, 0.3, 1}, {0.4, 0.5, 0.6, 1}, "
      "{0.7, 0.8, 0.9, 1}, {1, 1, 1, 0.5}, 12})");
  // M5 is cloned before M1's power is changed to 3, so M5 keeps 12.
  One("M5 = _UD.MaterialClone(M1) _UD.MaterialSetPower(M1, 3)");
  // A new material is all zero bytes.
  const D3DMATERIAL9 zero{};
  EXPECT_EQ(std::memcmp(Global<D3DMATERIAL9>("M0"), &zero, sizeof zero), 0);
  for (const char* name : {"M2", "M3", "M4", "M5"}) {
    const D3DMATERIAL9& m = *Global<D3DMATERIAL9>(name);
    ExpectColor(m.Diffuse, 0.1f, 0.2f, 0.3f, 1, name);
    ExpectColor(m.Ambient, 0.4f, 0.5f, 0.6f, 1, name);
    ExpectColor(m.Specular, 0.7f, 0.8f, 0.9f, 1, name);
    ExpectColor(m.Emissive, 1, 1, 1, 0.5f, name);
    EXPECT_EQ(m.Power, 12.f) << name;
  }
  EXPECT_EQ(Global<D3DMATERIAL9>("M1")->Power, 3.f);

  // One colour at a time changes only that colour.
  struct Case {
    const char* fn;
    D3DCOLORVALUE D3DMATERIAL9::*field;
  } cases[] = {{"MaterialSetDiffuse", &D3DMATERIAL9::Diffuse},
               {"MaterialSetAmbient", &D3DMATERIAL9::Ambient},
               {"MaterialSetSpecular", &D3DMATERIAL9::Specular},
               {"MaterialSetEmissive", &D3DMATERIAL9::Emissive}};
  for (const Case& c : cases) {
    One("M = _UD.MaterialClone(M2)");
    One(std::string("_UD.") + c.fn + "(M, _UD.ColorCreate(4, 5, 6, 7))");
    D3DMATERIAL9 expected = *Global<D3DMATERIAL9>("M2");
    // ColorCreate(4, 5, 6, 7) is alpha 4, so it lands in the member as r 5, g 6, b 7, a 4.
    expected.*c.field = D3DCOLORVALUE{5, 6, 7, 4};
    EXPECT_EQ(std::memcmp(Global<D3DMATERIAL9>("M"), &expected, sizeof expected), 0) << c.fn;
  }
  // A material table one number short repeats the last number it read.
  One("M6 = _UD.MaterialCreateTable({{1, 2}, {3, 4, 5, 6}, {7, 8, 9, 10}, {11, 12, 13, 14}})");
  const D3DMATERIAL9& m6 = *Global<D3DMATERIAL9>("M6");
  ExpectColor(m6.Diffuse, 1, 2, 2, 2, "short");
  EXPECT_EQ(m6.Power, 14.f);
}

TEST_F(UdLib, LightsFromBlocksAndTables) {
  // The expected values are D3D9's light types: 1 point, 2 spot, 3 directional.
  struct TypeCase {
    const char* text;
    uint32_t type;
  } types[] = {{"POINT", 1}, {"xxSPOTxx", 2}, {"DIRECTIONAL", 3}, {"SPOT_POINT", 1}, {"point", 1}, {"light", 1}};
  One("L1 = _UD.LightCreate()");
  const D3DLIGHT9& l = *Global<D3DLIGHT9>("L1");
  EXPECT_EQ(uint32_t(l.Type), 0u);
  One("_UD.LightSetType(L1, 'DIR')");
  // The text is searched for a type word anywhere, so xxSPOTxx gives spot. When a text holds both
  // words, as SPOT_POINT does, POINT wins. 'point' and 'light' leave the previous type, point, in
  // place.
  for (const TypeCase& c : types) {  // the lower-case word and others leave the type as it was
    One(std::string("_UD.LightSetType(L1, '") + c.text + "')");
    EXPECT_EQ(uint32_t(l.Type), c.type) << c.text;
  }

  // LightSetColors takes diffuse, ambient and specular in that order, each given alpha first.
  One("_UD.LightSetColors(L1, _UD.ColorCreate(1, 1, 0, 0), _UD.ColorCreate(1, 0, 1, 0), _UD.ColorCreate(1, 0, 0, 1))");
  ExpectColor(l.Diffuse, 1, 0, 0, 1, "diffuse");
  ExpectColor(l.Ambient, 0, 1, 0, 1, "ambient");
  ExpectColor(l.Specular, 0, 0, 1, 1, "specular");
  One("_UD.LightSetPos(L1, _UD.Vec3Create(1, 2, 3)) _UD.LightSetDir(L1, _UD.Vec3Create(0, -1, 0))"
      "_UD.LightSetAttenuation(L1, 1, 0.5, 0.25) _UD.LightSetThetaPhiFalloff(L1, 0.3, 0.6, 2) "
      "_UD.LightSetRange(L1, 50)");
  EXPECT_EQ(l.Position.y, 2.f);
  EXPECT_EQ(l.Direction.y, -1.f);
  EXPECT_EQ(l.Attenuation1, 0.5f);
  EXPECT_EQ(l.Attenuation2, 0.25f);
  EXPECT_EQ(l.Theta, 0.3f);
  EXPECT_EQ(l.Phi, 0.6f);
  EXPECT_EQ(l.Falloff, 2.f);
  EXPECT_EQ(l.Range, 50.f);
  One("L2 = _UD.LightClone(L1)");
  EXPECT_EQ(std::memcmp(Global<D3DLIGHT9>("L2"), &l, sizeof l), 0);

  // Table order: type, diffuse, specular, ambient (unlike LightSetColors), position, direction,
  // range, falloff, the three attenuations, theta, phi.
  One("L3 = _UD.LightCreate() _UD.LightSetTable(L3, {2, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 2, 3}, "
      "{0, 0, 1}, 100, 1.5, 1, 0.1, 0.01, 0.5, 0.9})");
  const D3DLIGHT9& t = *Global<D3DLIGHT9>("L3");
  EXPECT_EQ(uint32_t(t.Type), 2u);
  ExpectColor(t.Diffuse, 1, 0, 0, 1, "table diffuse");
  ExpectColor(t.Specular, 0, 1, 0, 1, "table specular");
  ExpectColor(t.Ambient, 0, 0, 1, 1, "table ambient");
  EXPECT_EQ(t.Position.z, 3.f);
  EXPECT_EQ(t.Direction.z, 1.f);
  EXPECT_EQ(t.Range, 100.f);
  EXPECT_EQ(t.Falloff, 1.5f);
  EXPECT_EQ(t.Attenuation0, 1.f);
  EXPECT_EQ(t.Attenuation1, 0.1f);
  EXPECT_EQ(t.Attenuation2, 0.01f);
  EXPECT_EQ(t.Theta, 0.5f);
  EXPECT_EQ(t.Phi, 0.9f);
}

// A light table's type is a 32-bit word by the rule every library follows.
TEST_F(UdLib, ALightTablesTypeIsAWord) {
  // The number is truncated toward zero and wrapped to 32 bits. So 3.9 gives 3, -1 gives
  // 0xFFFFFFFF, and 4294967297, which is 2^32 + 1, gives 1. NaN gives 0, positive infinity all
  // ones, and negative infinity 0.
  const struct {
    const char* number;
    uint32_t type;
  } cases[] = {{"3", 3u}, {"3.9", 3u}, {"-1", 0xFFFFFFFFu}, {"4294967297", 1u}, {"0/0", 0u}, {"1/0", 0xFFFFFFFFu},
               {"-1/0", 0u}};
  for (const auto& c : cases) {
    One(std::string("L = _UD.LightCreate() _UD.LightSetTable(L, {") + c.number + "})");
    EXPECT_EQ(uint32_t(Global<D3DLIGHT9>("L")->Type), c.type) << c.number;
  }
}

// ---- bounding records ---------------------------------------------------------------------------

TEST_F(UdLib, BoundingRecordsSetByTableAndReadByName) {
  // Field names must match exactly, so FObjectRadius and other are ignored. Inside a vector, any
  // key starting with x, y or z sets that axis (yy counts as y, xa as x), and w is ignored. The
  // positional 8 in vBBoxSize is not read, so its y stays 0.
  One("B = _UD.BoundingCreate() _UD.BoundingSet(B, {fObjectRadius = 2.5, vObjectCenter = {x = 1, y = 2, z = 3}, "
      "vBBoxMin = {x = -1, yy = -2, z = -3}, vBBoxMax = {xa = 4, y = 5, z = 6, w = 9}, "
      "vBBoxSize = {x = 7, 8}, other = {x = 99}, FObjectRadius = 99})");
  const bounding_s& b = *Global<bounding_s>("B");
  EXPECT_EQ(b.fObjectRadius, 2.5f);
  EXPECT_EQ(b.vObjectCenter, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(b.vBBoxMin, D3DXVECTOR3(-1, -2, -3));  // keys starting with x, y, z
  EXPECT_EQ(b.vBBoxMax, D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(b.vBBoxSize, D3DXVECTOR3(7, 0, 0));
  // The corners follow the box.
  EXPECT_EQ(b.vBBoxCorners[0], D3DXVECTOR3(-1, -2, -3));
  EXPECT_EQ(b.vBBoxCorners[7], D3DXVECTOR3(4, 5, 6));
  EXPECT_EQ(b.vBBoxCorners[5], D3DXVECTOR3(4, -2, 6));

  // One value is returned per name it knows, and names it does not know return nothing. Unlike
  // BoundingSet, the reader takes only the exact field name and axis letter. '.yy', an empty axis,
  // wrong case, w and a number each give nothing.
  EXPECT_EQ(Results("return _UD.BoundingGet(B, 'vBBoxMax.y', 'unknown', 'fObjectRadius')"),
            (std::vector<std::string>{"5", "2.5"}));
  EXPECT_EQ(Results("return _UD.BoundingGet(B, 'vObjectCenter.x', 'vObjectCenter.z', 'vBBoxMin.y', "
                    "'vBBoxSize.x', 'vBBoxMax.yy', 'vBBoxMax.', 'vbboxmax.y', 'vBBoxMax.w', 7)"),
            (std::vector<std::string>{"1", "3", "-2", "7"}));
}

// ---- named light userdata -----------------------------------------------------------------------

TEST_F(UdLib, LudNamesIgnoreCaseAndKeepTheirFirstPointer) {
  One("P, Q = _UD.Vec3Create(1, 1, 1), _UD.Vec3Create(2, 2, 2)");
  // Names ignore case, and inserting a name that already exists keeps its first pointer, so 'a'
  // still gives P after Q was inserted under it.
  EXPECT_EQ(One("_UD.LudInsert('A', P) return _UD.LudGet('a') == P and 1 or 0"), "1");
  EXPECT_EQ(One("_UD.LudInsert('a', Q) return _UD.LudGet('A') == P and 1 or 0"), "1");
  // After the inserts, 'a' and 'b' hold P and 'c' holds Q. LudRemoveLud(P) drops only the first of
  // these in name order, 'a', so 'b' still gives P.
  EXPECT_EQ(Results("_UD.LudInsert('b', P) _UD.LudInsert('C', Q) _UD.LudRemoveLud(P) "
                    "return N(_UD.LudGet('A')), _UD.LudGet('B') == P and 1 or 0"),
            (std::vector<std::string>{"1", "1"}));  // the first entry in name order only
  EXPECT_EQ(One("_UD.LudRemove('c') return N(_UD.LudGet('C'))"), "1");
  // Only 'b' is left after 'c' is removed by name.
  EXPECT_EQ(SCR_UD_LudCount(), 1);
  One("_UD.LudClearAll()");
  EXPECT_EQ(SCR_UD_LudCount(), 0);

  // Any light userdata can be shared; names must be texts that are not empty.
  EXPECT_EQ(One("_UD.LudInsert('null', _UD.CreateNULL()) return N(_UD.LudGet('NULL'))"), "1");
  EXPECT_EQ(SCR_UD_LudCount(), 1);
  // An empty name, a nil name, an empty lookup and a value that is no light userdata are each
  // logged, and the map keeps its one entry.
  for (const char* call : {"_UD.LudInsert('', P)", "_UD.LudInsert(nil, P)", "return _UD.LudGet('')",
                           "_UD.LudInsert('x', 5)"}) {
    log.Mark();
    One(call);
    EXPECT_TRUE(log.Contains("_UD.Lud")) << call;
  }
  EXPECT_EQ(SCR_UD_LudCount(), 1);
}

// ---- ownership ------------------------------------------------------------------------------------

TEST_F(UdLib, BlocksGoWithTheirStateAndLeaveTheLudMap) {
  // Three blocks are made, and two of them are named in the Lud map.
  One("V = _UD.Vec3Create(1, 2, 3) M = _UD.MatrixCreate() B = _UD.BoundingCreate() "
      "_UD.LudInsert('shared', V) _UD.LudInsert('box', B)");
  EXPECT_EQ(SCR_UD_BlockCount(), 3);
  void* v = Global(L, "V");
  // A block records the state that made it.
  EXPECT_EQ(LUA_StateMemOwner(v), L);

  // A second state sees the shared vector by name but cannot free it.
  lua_State* second = OpenState();
  ASSERT_NE(second, L);
  // The second state reaches the first state's vector by name and can read it, adding it into its
  // own W.
  EXPECT_EQ(Results(second, "W = _UD.Vec3Create(0, 0, 0) S = _UD.LudGet('SHARED') "
                            "_UD.Vec3Add(W, S) return _UD.Vec3Get(W)"),
            (std::vector<std::string>{"1", "2", "3"}));
  log.Mark();
  // Destroy from a state that does not own the block returns nil, logs the refusal and frees
  // nothing. The vector keeps its 12 bytes, and the count of 4 includes the second state's W.
  EXPECT_EQ(testsupport::LuaOne(second, "return _UD.Destroy(S)"), "nil");
  EXPECT_TRUE(log.Contains("_UD.Destroy: the block belongs to another script state"));
  EXPECT_EQ(SCR_UD_BlockSize(v), 12u);
  EXPECT_EQ(SCR_UD_BlockCount(), 4);
  // Closing the current state, the second one, frees only its own block. The Lud map still holds
  // the first state's vector in the form LUA_BlockValueOf gives for it.
  CloseCurrentLuaState();  // the second state's vector goes; the first state's blocks stay
  EXPECT_EQ(SCR_UD_BlockCount(), 3);
  EXPECT_EQ(SCR_UD_LudGet("shared"), LUA_BlockValueOf(v));

  // Destroy frees the caller's own block and drops its names.
  One("_UD.Destroy(B)");
  EXPECT_EQ(SCR_UD_BlockCount(), 2);
  EXPECT_EQ(SCR_UD_LudGet("box"), nullptr);
  log.Mark();
  One("_UD.Vec3Get(B)");  // a freed block is no block any more
  EXPECT_TRUE(log.Contains("_UD.Vec3Get: argument 1 is a block of _UD already destroyed"));

  // Closing every state frees all remaining blocks and empties the Lud map. TearDown then finds no
  // current state and skips its clearing chunk.
  CloseAllLuaStates();
  EXPECT_EQ(SCR_UD_BlockCount(), 0);
  EXPECT_EQ(SCR_UD_LudGet("shared"), nullptr);
  EXPECT_EQ(SCR_UD_LudCount(), 0);
}

// A block destroyed and the next one made at its very address (as a release build's allocator does):
// the destroyed one's value reaches nothing, so destroying or writing it again leaves the new block
// alone, and the Lud name of the old one does not name the new one.
TEST_F(UdLib, ADestroyedBlocksValueNeverReachesTheBlockMadeAtItsAddress) {
  // While the scope lives, the next block is made at the address of the one just freed. That is
  // why NEW must sit at the scope's slot for this test to mean anything.
  testsupport::ReusedAddressScope reuse;
  One("OLD = _UD.Vec3Create(1, 2, 3) _UD.LudInsert('old', OLD) _UD.Destroy(OLD) NEW = _UD.Vec3Create(4, 5, 6)");
  ASSERT_EQ(Global("NEW"), testsupport::ReusedAddress::Slot());
  // OLD and NEW compare unequal even at the same address, so a block's script value is not its
  // bare address. The name 'old' was dropped when OLD was destroyed.
  EXPECT_EQ(One("return OLD ~= NEW and 1 or 0"), "1");
  EXPECT_EQ(One("return N(_UD.LudGet('old'))"), "1");
  // Writing, destroying or reading OLD is each logged as a destroyed block and never touches NEW.
  for (const char* chunk : {"_UD.Vec3Set(OLD, 7, 7, 7)", "_UD.Destroy(OLD)", "_UD.Vec3Add(NEW, OLD)"}) {
    log.Mark();
    One(chunk);
    EXPECT_TRUE(log.Contains("is a block of _UD already destroyed\n")) << chunk << "\n" << log.Text();
  }
  EXPECT_EQ(SCR_UD_BlockCount(), 1);
  EXPECT_EQ(Results("return _UD.Vec3Get(NEW)"), (std::vector<std::string>{"4", "5", "6"}));
  One("_UD.Destroy(NEW)");
  EXPECT_EQ(SCR_UD_BlockCount(), 0);
}

TEST_F(UdLib, BlocksMadeInACoroutineBelongToItsState) {
  // The coroutine runs on its own Lua thread, yet the block it makes is owned by the state L that
  // created the coroutine. That ownership is what allows L to destroy it afterwards.
  One("local co = coroutine.create(function() V = _UD.Vec3Create(1, 2, 3) end) coroutine.resume(co)");
  EXPECT_EQ(LUA_StateMemOwner(Global("V")), L);
  One("_UD.Destroy(V)");
  EXPECT_EQ(SCR_UD_BlockCount(), 0);
}

// ---- refusals -------------------------------------------------------------------------------------

TEST_F(UdLib, PointersThatAreNotBlocksOrBlocksTooSmallAreRefusedWithALogLine) {
  // A light userdata pointing at memory _UD never made. Every _UD call must refuse it and leave
  // its 32 zeros as they are.
  int foreign[32] = {};
  lua_pushlightuserdata(L, foreign);
  lua_setglobal(L, "FOREIGN");
  One("V = _UD.Vec3Create(1, 2, 3) F = _UD.FloatCreate() M = _UD.MatrixCreatePos(1, 2, 3)");
  struct Case {
    const char* chunk;
    const char* logged;
  } cases[] = {
      {"_UD.MatrixCopy(V, M)", "_UD.MatrixCopy: argument 1 is a block of kind Vec3, which is not taken here"},
      {"_UD.MatrixCopy(M, V)", "_UD.MatrixCopy: argument 2 is a block of kind Vec3"},
      {"_UD.MaterialSet(V, V, V, V, V, 1)", "_UD.MaterialSet: argument 1 is a block of kind Vec3"},
      {"_UD.LightSetTable(M, {1})", "_UD.LightSetTable: argument 1 is a block of kind Matrix"},
      {"_UD.Vec3Set(F, 1, 2, 3)", "_UD.Vec3Set: argument 1 is a block of kind Float"},
      {"_UD.BoundingSet(M, {fObjectRadius = 1})", "_UD.BoundingSet: argument 1 is a block of kind Matrix"},
      {"_UD.ColorSet(V, 1, 1, 1, 1)", "_UD.ColorSet: argument 1 is a block of kind Vec3"},
      {"_UD.Vec3Set(FOREIGN, 1, 2, 3)", "_UD.Vec3Set: argument 1 is not a block of _UD"},
      {"_UD.MatrixCopy(M, FOREIGN)", "_UD.MatrixCopy: argument 2 is not a block of _UD"},
      {"_UD.StringWrite(FOREIGN, 'x')", "_UD.StringWrite: argument 1 is not a block of _UD"},
      {"_UD.FloatTabWrite(FOREIGN, 0, 1)", "_UD.FloatTabWrite: argument 1 is not a block of _UD"},
      {"_UD.Destroy(FOREIGN)", "_UD.Destroy: argument 1 is not a block of _UD"},
      {"_UD.Vec3Add(V, 5)", "_UD.Vec3Add: argument 2 is not a block of _UD"},
      {"_UD.MatrixClone(V)", "_UD.MatrixClone: argument 1 is a block of kind Vec3"},
  };
  for (const Case& c : cases) {
    log.Mark();
    EXPECT_EQ(Results(c.chunk), std::vector<std::string>{}) << c.chunk;
    EXPECT_TRUE(log.Contains(c.logged)) << c.chunk << "\n" << log.Text();
  }
  for (int v : foreign) EXPECT_EQ(v, 0);
  EXPECT_EQ(Results("return _UD.Vec3Get(V)"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Results("return _UD.MatrixGetPos(M)"), (std::vector<std::string>{"1", "2", "3"}));
  // MatrixClone refused V, so no fourth block was made.
  EXPECT_EQ(SCR_UD_BlockCount(), 3);  // nothing was cloned from the refused block

  // Nil and the null pointer are quiet: nothing to do.
  log.Mark();
  for (const char* chunk : {"return _UD.Vec3Get(nil)", "return _UD.Vec3Get(_UD.CreateNULL())", "return _UD.Vec3Clone()",
                            "return _UD.MatrixGetPos()"})
    EXPECT_EQ(Results(chunk), std::vector<std::string>{}) << chunk;
  EXPECT_EQ(log.Text().find("eRR"), std::string::npos) << log.Text();
}

TEST_F(UdLib, BlocksAreTypedAndTheFloatViewsReadAnyBlockOfPlainValues) {
  // A Vec3 function takes no matrix, though the matrix is large enough.
  One("M = _UD.MatrixCreate() S = _UD.StringCreate('ab')");
  log.Mark();
  // The matrix block is large enough for a Vec3, but the kind check refuses it, so _11 keeps the
  // identity's 1.
  EXPECT_EQ(Results("_UD.Vec3Set(M, 5, 6, 7) return _UD.Vec3Get(M)"), std::vector<std::string>{});
  EXPECT_TRUE(log.Contains("_UD.Vec3Set: argument 1 is a block of kind Matrix, which is not taken here"));
  EXPECT_EQ(Global<D3DXMATRIX>("M")->_11, 1.f);
  // The float views read and write any block of plain values, except strings (whose terminator
  // they could take away).
  One("_UD.FloatTabWrite(M, 1, 6)");
  EXPECT_EQ(Results("return _UD.FloatTabRead(M, 15), _UD.FloatTabRead(M, 1)"), (std::vector<std::string>{"1", "6"}));
  log.Mark();
  // Every float view, reading included, refuses the string block, so it still holds ab and its
  // terminator.
  EXPECT_EQ(Results("_UD.FloatTabWrite(S, 0, 1e30) _UD.FloatWrite(S, 1) _UD.FloatTabSet(S, 1) return _UD.FloatTabRead(S, 0)"),
            std::vector<std::string>{});
  EXPECT_TRUE(log.Contains("_UD.FloatTabWrite: argument 1 is a block of kind String"));
  EXPECT_TRUE(log.Contains("_UD.FloatWrite: argument 1 is a block of kind String"));
  EXPECT_TRUE(log.Contains("_UD.FloatTabSet: argument 1 is a block of kind String"));
  EXPECT_STREQ(Global<char>("S"), "ab");
}

TEST_F(UdLib, ParticleTemplatesAreWrittenAndReadByNoValueFunction) {
  // A template holds engine fields (its texture pointer at floats 146 and 147 among them): no
  // writer reaches them, no reader reads them, only Destroy takes the block.
  One("T = _UD.ParticleCreateTab({type = 'blast', emit_at_once = {value_start = {5, 0}}})");
  const auto* t = Global<const unsigned char>("T");
  ASSERT_NE(t, nullptr);
  const std::string before(reinterpret_cast<const char*>(t), SCR_UD_BlockSize(t));
  // The block must reach float 147 (148 floats of 4 bytes each) so that the writes at 146 and 147
  // would land inside it if they were not refused.
  ASSERT_GE(before.size(), 148 * sizeof(float));
  // Every writer and reader here must refuse the template with its kind name and return nothing.
  for (const char* chunk : {"_UD.FloatTabWrite(T, 146, 1.0)", "_UD.FloatTabWrite(T, 147, 1.0)", "_UD.FloatWrite(T, 1)",
                            "_UD.StringWrite(T, 'abcdefgh')", "_UD.FloatTabSet(T, 1, 2, 3)",
                            "_UD.FloatTabSet(T, {1, 2, 3})", "_UD.MatrixFill(T, {{1, 1, 5}})",
                            "_UD.MatrixIdentityFill(T, {})", "_UD.MatrixSetIdentity(T)", "_UD.Vec3Set(T, 1, 2, 3)",
                            "_UD.MatrixCopy(T, _UD.MatrixCreate())", "_UD.ColorSet(T, 1, 1, 1, 1)",
                            "_UD.LightSetTable(T, {1})", "_UD.BoundingSet(T, {fObjectRadius = 1})",
                            "_UD.MaterialSetTable(T, {})", "return _UD.FloatTabRead(T, 146)", "return _UD.Vec3Get(T)",
                            "return _UD.MatrixClone(T)"}) {
    log.Mark();
    EXPECT_EQ(Results(chunk), std::vector<std::string>{}) << chunk;
    EXPECT_TRUE(log.Contains("argument 1 is a block of kind particle template, which is not taken here"))
        << chunk << "\n" << log.Text();
  }
  // Byte for byte, the template is what it was before the calls.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), before.size()), before);
  // The Lud map names it like any pointer, and Destroy frees it.
  One("_UD.LudInsert('fx', T)");
  EXPECT_EQ(One("return _UD.LudGet('FX') == T and 1 or 0"), "1");
  // Destroy takes exactly this one block, and the name fx goes with it.
  const int count = SCR_UD_BlockCount();
  One("_UD.Destroy(T)");
  EXPECT_EQ(SCR_UD_BlockCount(), count - 1);
  EXPECT_EQ(One("return N(_UD.LudGet('fx'))"), "1");
}

TEST_F(UdLib, StringSizesAreBoundedLikeFloatTables) {
  // One block stays within 256 MiB: larger sizes are refused with a log line, as are float tables
  // of more than 64 Mi floats.
  for (const char* arg : {"1e30", "268435457", "2147483647", "1/0"}) {
    log.Mark();
    EXPECT_EQ(One(std::string("return N(_UD.StringCreate(") + arg + "))"), "1") << arg;
    EXPECT_TRUE(log.Contains("_UD.StringCreate: no string of")) << arg << "\n" << log.Text();
  }
  // 67108864 floats of 4 bytes fill 256 MiB, so 67108865 is one float over.
  for (const char* arg : {"67108865", "1e30"}) {
    log.Mark();
    EXPECT_EQ(One(std::string("return N(_UD.FloatTabCreate(") + arg + "))"), "1") << arg;
    EXPECT_TRUE(log.Contains("_UD.FloatTabCreate: no table of")) << arg;
  }
  EXPECT_EQ(SCR_UD_BlockCount(), 0);
  // A size well within the bound, 4096 bytes, is made and is not null.
  EXPECT_EQ(One("return N(_UD.StringCreate(4096))"), "0");
}

}  // namespace
