// The resource functions of _Sys: declarations by name into the resource and texture tables, the
// load-group window, loading and deletion of the window's resources, the table's listing and the
// group and mesh names of loaded scenes. Arguments are read by position without raising script
// errors; declarations return the new id, or 0 when nothing was registered.
#include "app/script/LuaF_sys_res.h"

#include <lua.hpp>

#include <cstring>
#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/LUA_tablereader.h"
#include "base/dbg_console.h"
#include "gfx/g_texture.h"
#include "gfx/g_textureTable.h"
#include "gfx/gs_scene.h"
#include "app/resources/res_mngr.h"
#include "app/resources/res_payload.h"
#include "platform/text.h"

namespace {

// Converts a UTF-8 C string to UTF-16, and a null pointer becomes the empty text rather than being
// passed on.
std::u16string Wide(const char* s) { return plat::Utf8ToUtf16(s ? s : ""); }

// A file name argument: refused (logged) when it holds a zero byte, which would name another file.
bool FileArgRefused(lua_State* L, int i, const char* function) {
  bool refused = false;
  // Only the refusal flag is used here and the name text is thrown away. Callers read the file
  // text again with LUA_WideArg once this returns false.
  LUA_NameArg(L, i, function, &refused);
  return refused;
}

// (first[, last]) stores the pair in g_res_window. With one argument the last bound is -1, so
// Res_SetId(5) gives {5, -1} and Res_SetId(5, 9) gives {5, 9}. An explicit second argument, even
// nil, goes through LUA_IntArg.
int luaF_Sys_Res_SetId(lua_State* L) {
  const int first = LUA_IntArg(L, 1);
  const int last = lua_gettop(L) >= 2 ? LUA_IntArg(L, 2) : -1;
  g_res_window = {first, last};
  return 0;
}

int luaF_Sys_Res_Load(lua_State* L) {
  // The number that LoadDeviceObjects returns goes back to the script as is.
  lua_pushnumber(L, G_ResourceTable().LoadDeviceObjects());
  return 1;
}

int luaF_Sys_Res_Delete(lua_State* L) {
  // As with Res_Load, the script receives the table's return value as a number.
  lua_pushnumber(L, G_ResourceTable().ReleaseDeviceObjects(true));
  return 1;
}

// (name, file, text, int, float, float). AddSound takes argument 3 before argument 1, so the order
// it receives differs from the script's order. A file name with a zero byte returns 0 before
// AddSound is reached.
int luaF_Sys_Res_SetSound(lua_State* L) {
  if (FileArgRefused(L, 2, "_Sys.Res_SetSound")) return LUA_PushNumber(L, 0);
  const std::u16string file = LUA_WideArg(L, 2);
  return LUA_PushNumber(L, G_ResourceTable().AddSound(LUA_TextArg(L, 3), LUA_TextArg(L, 1), file.c_str(),
                                                      LUA_IntArg(L, 4), LUA_FloatArg(L, 5), LUA_FloatArg(L, 6)));
}

// (name, file, int). A fixed option text and the fixed floats 1.0 and 10.0 stand in for arguments
// 5 and 6 of Res_SetSound.
int luaF_Sys_Res_SetSound2d(lua_State* L) {
  if (FileArgRefused(L, 2, "_Sys.Res_SetSound2d")) return LUA_PushNumber(L, 0);
  const std::u16string file = LUA_WideArg(L, 2);
  return LUA_PushNumber(L, G_ResourceTable().AddSound("cpan cfreq cvol virt_null", LUA_TextArg(L, 1), file.c_str(),
                                                      LUA_IntArg(L, 3), 1.0f, 10.0f));
}

// (name, file, int, float, float) with a fixed option text, so argument 3 here is the int that is
// argument 4 of Res_SetSound.
int luaF_Sys_Res_SetSound3d(lua_State* L) {
  if (FileArgRefused(L, 2, "_Sys.Res_SetSound3d")) return LUA_PushNumber(L, 0);
  const std::u16string file = LUA_WideArg(L, 2);
  return LUA_PushNumber(L,
                        G_ResourceTable().AddSound("buff_alloc_soft use3d cfreq cvol", LUA_TextArg(L, 1), file.c_str(),
                                                   LUA_IntArg(L, 3), LUA_FloatArg(L, 4), LUA_FloatArg(L, 5)));
}

// A table of frame groups at the top of the stack: each group a table of rectangles of four numbers.
void ReadFrameGroups(lua_State* L, G_CTexture* texture, bool whxy) {
  // The absolute index of the value being read is taken at entry. Every push below is popped
  // again, so the stack ends at the height it had on entry.
  const int groups = lua_gettop(L);
  if (!lua_istable(L, groups)) return;
  // The first index that is not a table ends the list, so {g1, nil, g3} adds only g1's group.
  // Frames stop the same way inside each group.
  for (int g = 1;; ++g) {
    lua_rawgeti(L, groups, g);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    texture->AddGroup(8);
    const int group = lua_gettop(L);
    for (int f = 1;; ++f) {
      lua_rawgeti(L, group, f);
      if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      float v[4];
      for (int k = 0; k < 4; ++k) {
        // After k pushes the rectangle table sits at -1-k, so k = 0 reads from -1 and k = 3 reads
        // from -4. The four values all stay on the stack until the pop below.
        lua_rawgeti(L, -1 - k, k + 1);
        v[k] = LUA_FloatArg(L, -1);
      }
      // Five values go: the four numbers and the rectangle table itself.
      lua_pop(L, 5);
      if (whxy) texture->AddFrameWHXY(v[0], v[1], v[2], v[3]);
      else texture->AddFrameXYXY(v[0], v[1], v[2], v[3]);
    }
    // Pops the group table that the loop's lua_rawgeti pushed.
    lua_pop(L, 1);
  }
}

// A colour key {r, g, b, a} in 0..1 at the top of the stack, packed as ARGB (each channel truncated
// to a byte).
uint32_t ReadColorKey(lua_State* L) {
  const int t = lua_gettop(L);
  // A value that is not a table gives key 0. A missing channel reads as 0 through lua_tonumber, so
  // {1, 0, 0, 1} packs to 0xFFFF0000.
  if (!lua_istable(L, t)) return 0;
  uint32_t c[4];
  for (int k = 0; k < 4; ++k) {
    lua_rawgeti(L, t, k + 1);
    c[k] = uint32_t(LUA_NumberToInt(lua_tonumber(L, -1) * 255.0)) & 0xFFu;
    lua_pop(L, 1);
  }
  return (c[3] << 24) | (c[0] << 16) | (c[1] << 8) | c[2];
}

int luaF_Sys_Res_SetTexture(lua_State* L) {
  // The template starts with bumpiness 1 and the diffuse type. The texture object is allocated
  // before parsing so that uv keys can add frame groups to it as they are met.
  CResTexture tmpl;
  tmpl.params.bumpiness = 1.0f;
  tmpl.params.type = TEX_TYPE_DIFFUSE;
  tmpl.obj = new G_CTexture();
  std::string name, file;
  bool fileRefused = false;
  LUA_CTableReader r;
  r.Init(L, 1, lua_gettop(L));
  // Only a readable table at argument 1 is parsed. Otherwise the template keeps its defaults and
  // the empty name goes to Add.
  if (r.Begin() == 0) {
    while (r.NextKey(0) == 1) {
      const char* k = r.Key();
      // Most keys must match whole, including "bumpines" as spelled. "type", "uv_whxy", "uv_xy"
      // and "color_key" are found as substrings and tested in that order, so a key containing
      // "type" is read as the type even if it also contains "uv_xy".
      if (!std::strcmp(k, "file")) {
        size_t n = 0;
        const char* s = r.PopStringLen(&n);
        file = s ? s : "";
        // The file text is still kept, but the flag stops the registration below.
        if (LUA_RefuseZeroName("_Sys.Res_SetTexture", s, n)) fileRefused = true;
      } else if (!std::strcmp(k, "height")) {
        tmpl.params.height = float(LUA_NumberToInt(r.PopNumber()));  // a size: the int rule
      } else if (!std::strcmp(k, "width")) {
        tmpl.params.width = float(LUA_NumberToInt(r.PopNumber()));
      } else if (!std::strcmp(k, "use_normal_map")) {
        tmpl.params.use_normal_map = LUA_NumberToInt(r.PopNumber()) != 0;
      } else if (!std::strcmp(k, "bumpines")) {
        tmpl.params.bumpiness = float(r.PopNumber());
      } else if (!std::strcmp(k, "fake_name")) {
        const char* s = r.PopString();
        tmpl.fake_name.Set(s ? s : "");
      } else if (!std::strcmp(k, "fake")) {
        tmpl.fake = LUA_NumberToInt(r.PopNumber()) != 0;
      } else if (!std::strcmp(k, "name")) {
        const char* s = r.PopString();
        name = s ? s : "";
      } else if (std::strstr(k, "type")) {
        const char* s = r.PopString();
        const std::string t = s ? s : "";
        // The first of diffuse, bumpmap and cubemap found in the text wins. "normalmap" only logs,
        // and any other text leaves the type as it was, diffuse by default.
        if (t.find("diffuse") != std::string::npos) tmpl.params.type = TEX_TYPE_DIFFUSE;
        else if (t.find("bumpmap") != std::string::npos) tmpl.params.type = TEX_TYPE_BUMP;
        else if (t.find("cubemap") != std::string::npos) tmpl.params.type = TEX_TYPE_CUBE;
        else if (t.find("normalmap") != std::string::npos) S_ConsolePrintfE("not supported now\n");
      } else if (std::strstr(k, "uv_whxy")) {
        // The frame groups are read straight from the stack top, and Skip then moves the reader
        // past the value. Several uv keys append their groups to the same texture.
        ReadFrameGroups(L, tmpl.obj, true);
        r.Skip();
      } else if (std::strstr(k, "uv_xy")) {
        ReadFrameGroups(L, tmpl.obj, false);
        r.Skip();
      } else if (std::strstr(k, "color_key")) {
        tmpl.params.color_key = ReadColorKey(L);
        r.Skip();
      } else {
        r.Skip();
      }
    }
  }
  const std::u16string wfile = Wide(file.c_str());
  // A refused file skips Add entirely, which gives id 0 and so also reaches the delete below.
  const uint32_t id = fileRefused ? 0 : G_TextureTable().Add(name.c_str(), wfile.c_str(), &tmpl, nullptr);
  // A refused declaration (no name, a known name) leaves the texture object with the caller.
  if (id == 0) delete tmpl.obj;
  return LUA_PushNumber(L, id);
}

// Reads the whole-key text and number fields of a flat declaration table.
struct decl_fields_s {
  // The has_ flags tell a missing key from an empty text. A value that PopString returns no text
  // for leaves the field unset.
  std::string name, file, function;
  bool has_name = false, has_file = false, has_function = false;
  bool file_refused = false;  // the file name held a zero byte (logged)
  double time = 0.0;
  bool no_shadow = false, no_optimize = false, no_bbox = false, no_hidet = false;
};

decl_fields_s ReadDecl(lua_State* L, const char* function) {
  decl_fields_s d;
  LUA_CTableReader r;
  r.Init(L, 1, lua_gettop(L));
  // An unreadable argument returns all defaults. Every caller that requires a name or file then
  // returns 0.
  if (r.Begin() != 0) return d;
  auto text = [&](std::string* out, bool* has) {
    const char* s = r.PopString();
    if (s) {
      *out = s;
      *has = true;
    }
  };
  while (r.NextKey(0) == 1) {
    const char* k = r.Key();
    if (!std::strcmp(k, "name")) text(&d.name, &d.has_name);
    else if (!std::strcmp(k, "file")) {
      size_t n = 0;
      const char* s = r.PopStringLen(&n);
      // A refused file sets file_refused and leaves has_file false, so callers that need a file
      // also stop there.
      if (LUA_RefuseZeroName(function, s, n)) {
        d.file_refused = true;
      } else if (s) {
        d.file = s;
        d.has_file = true;
      }
    }
    else if (!std::strcmp(k, "lua_function")) text(&d.function, &d.has_function);
    else if (!std::strcmp(k, "time")) d.time = r.PopNumber();
    else if (!std::strcmp(k, "no_shadow")) d.no_shadow = LUA_NumberToInt(r.PopNumber()) != 0;
    else if (!std::strcmp(k, "no_optimize")) d.no_optimize = LUA_NumberToInt(r.PopNumber()) != 0;
    else if (!std::strcmp(k, "no_bbox")) d.no_bbox = LUA_NumberToInt(r.PopNumber()) != 0;
    else if (!std::strcmp(k, "no_hidet")) d.no_hidet = LUA_NumberToInt(r.PopNumber()) != 0;
    else r.Skip();  // "param" and unknown keys
  }
  return d;
}

int luaF_Sys_Res_SetEffect(lua_State* L) {
  const decl_fields_s d = ReadDecl(L, "_Sys.Res_SetEffect");
  // The name and file are both required. A refused file fails here because has_file stayed false.
  if (!d.has_name || !d.has_file) return LUA_PushNumber(L, 0);
  const std::u16string file = Wide(d.file.c_str());
  return LUA_PushNumber(L, G_ResourceTable().AddEffect(d.name.c_str(), file.c_str()));
}

int luaF_Sys_Res_SetFont(lua_State* L) {
  if (FileArgRefused(L, 2, "_Sys.Res_SetFont")) return LUA_PushNumber(L, 0);
  const std::u16string scene = LUA_WideArg(L, 2);
  // (name, file, float, float, text). Argument 5 is passed first, ahead of the name.
  return LUA_PushNumber(L, G_ResourceTable().AddFont(LUA_TextArg(L, 5), LUA_TextArg(L, 1), scene.c_str(),
                                                     LUA_FloatArg(L, 3), LUA_FloatArg(L, 4)));
}

int luaF_Sys_Res_SetMesh(lua_State* L) {
  // Fewer than two arguments selects the table form {name, file, time}. That form does not require
  // either key, so missing ones reach AddMesh as empty texts, and time is narrowed to float.
  if (lua_gettop(L) < 2) {
    const decl_fields_s d = ReadDecl(L, "_Sys.Res_SetMesh");
    if (d.file_refused) return LUA_PushNumber(L, 0);
    const std::u16string file = Wide(d.file.c_str());
    return LUA_PushNumber(L, G_ResourceTable().AddMesh(d.name.c_str(), file.c_str(), float(d.time)));
  }
  if (FileArgRefused(L, 2, "_Sys.Res_SetMesh")) return LUA_PushNumber(L, 0);
  const std::u16string file = LUA_WideArg(L, 2);
  return LUA_PushNumber(L, G_ResourceTable().AddMesh(LUA_TextArg(L, 1), file.c_str(), LUA_FloatArg(L, 3)));
}

int luaF_Sys_Res_SetScene(lua_State* L) {
  const decl_fields_s d = ReadDecl(L, "_Sys.Res_SetScene");
  if (!d.has_name || !d.has_file) return LUA_PushNumber(L, 0);
  // All four flags are set by default, and each no_ key clears its own one. {no_shadow = 1} gives
  // HIDET | OPTIMIZE | BBOX.
  const uint32_t flags = (d.no_hidet ? 0 : RES_SCENE_HIDET) | (d.no_shadow ? 0 : RES_SCENE_SHADOW) |
                         (d.no_optimize ? 0 : RES_SCENE_OPTIMIZE) | (d.no_bbox ? 0 : RES_SCENE_BBOX);
  const std::u16string file = Wide(d.file.c_str());
  return LUA_PushNumber(L, G_ResourceTable().AddScene(d.name.c_str(), file.c_str(), flags));
}

int luaF_Sys_Res_SetStateBlock(lua_State* L) {
  const decl_fields_s d = ReadDecl(L, "_Sys.Res_SetStateBlock");
  // The text of the lua_function key is passed on by name. No function value is read.
  if (!d.has_name || !d.has_function) return LUA_PushNumber(L, 0);
  return LUA_PushNumber(L, G_ResourceTable().AddStateBlock(d.name.c_str(), d.function.c_str()));
}

// (group name, scene name, selection[, unused]) -> the group's id, 0 when nothing was registered.
int luaF_Sys_Res_SetSceneGroup(lua_State* L) {
  return LUA_PushNumber(L, G_ResourceTable().AddSceneGroup(LUA_TextArg(L, 1), LUA_TextArg(L, 2), LUA_TextArg(L, 3)));
}

int luaF_Sys_Res_AddSceneGroup(lua_State* L) {
  const char* name = LUA_TextArg(L, 1);
  // The selection is applied only to a record of the scene group kind, and a null selection
  // becomes the empty text. The same number comes back whether or not a group was found.
  res_head_s* h = FindResourceByName(name);
  if (h && h->kind == RES_scene_group) {
    const char* selection = LUA_TextArg(L, 2);
    RES_SceneGroupSelect(static_cast<CRes*>(h)->obj->scene_group, selection ? selection : "");
  }
  return LUA_PushNumber(L, 4294967295u);
}

int luaF_Sys_Res_Stats(lua_State*) {
  // The listing goes through "%s" so that a percent sign in it is printed rather than read as a
  // format.
  S_ConsolePrintfI("%s", G_ResourceTable().DbgFullInfo());
  return 0;
}

int luaF_Sys_Res_StatsStr(lua_State* L) {
  lua_pushstring(L, G_ResourceTable().DbgFullInfo());
  return 1;
}

// The scene of a loaded scene record of that name, none otherwise (an unknown name is logged).
CScene* LoadedScene(lua_State* L) {
  res_head_s* h = FindResourceByName(LUA_TextArg(L, 1));
  // A scene that is declared but not loaded counts as missing, and the script then receives no
  // value.
  if (!h || h->kind != RES_scene || !h->loaded) return nullptr;
  return static_cast<CRes*>(h)->obj->scene;
}

int PushName(lua_State* L, const TCString* name) {
  // No name gives zero results, which the script sees as nil.
  if (!name) return 0;
  lua_pushstring(L, name->c_str());
  return 1;
}

int luaF_Sys_Res_GetFirstGroupFromScene(lua_State* L) {
  CScene* s = LoadedScene(L);
  // Both readers look up the scene named at argument 1. Each returns nothing when the scene is not
  // loaded or gives no name.
  return s ? PushName(L, s->GetFirstGroupName()) : 0;
}

int luaF_Sys_Res_GetNextGroupFromScene(lua_State* L) {
  CScene* s = LoadedScene(L);
  return s ? PushName(L, s->GetNextGroupName()) : 0;
}

int luaF_Sys_Res_GetMeshFromScene(lua_State* L) {
  CScene* s = LoadedScene(L);
  if (!s) return 0;
  const int i = LUA_IntArg(L, 2);
  // The index is zero-based and must lie in 0..MeshCount-1. With 3 meshes, i = 3 or an empty slot
  // gives no value.
  if (i < 0 || i >= s->MeshCount() || !s->meshes[i]) return 0;
  return PushName(L, &s->meshes[i]->name);
}

const luaL_Reg kSysResFunctions[] = {
    {"Res_SetId", luaF_Sys_Res_SetId},
    {"Res_Load", luaF_Sys_Res_Load},
    {"Res_Delete", luaF_Sys_Res_Delete},
    {"Res_SetSound", luaF_Sys_Res_SetSound},
    {"Res_SetSound2d", luaF_Sys_Res_SetSound2d},
    {"Res_SetSound3d", luaF_Sys_Res_SetSound3d},
    {"Res_SetTexture", luaF_Sys_Res_SetTexture},
    {"Res_SetEffect", luaF_Sys_Res_SetEffect},
    {"Res_SetFont", luaF_Sys_Res_SetFont},
    {"Res_SetMesh", luaF_Sys_Res_SetMesh},
    {"Res_SetScene", luaF_Sys_Res_SetScene},
    {"Res_SetStateBlock", luaF_Sys_Res_SetStateBlock},
    {"Res_SetSceneGroup", luaF_Sys_Res_SetSceneGroup},
    {"Res_AddSceneGroup", luaF_Sys_Res_AddSceneGroup},
    {"Res_Stats", luaF_Sys_Res_Stats},
    {"Res_StatsStr", luaF_Sys_Res_StatsStr},
    {"Res_GetFirstGroupFromScene", luaF_Sys_Res_GetFirstGroupFromScene},
    {"Res_GetNextGroupFromScene", luaF_Sys_Res_GetNextGroupFromScene},
    {"Res_GetMeshFromScene", luaF_Sys_Res_GetMeshFromScene},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Sys_OpenRes(lua_State* L) {
  // luaL_register reuses an existing _Sys table or creates one, and leaves it on the stack, hence
  // the pop.
  luaL_register(L, "_Sys", kSysResFunctions);
  lua_pop(L, 1);
}
