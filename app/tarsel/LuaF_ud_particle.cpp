// _UD.ParticleCreateTab: a particle template from a script table. Particle templates come with the
// particle systems, which are not part of this build yet: until then the function reads nothing and
// hands back a null template, so scripts that build their effects at start-up still run.
#include <lua.hpp>

#include "journal.h"

int luaF_UD_ParticleCreateTab(lua_State* L) {
  plat::Journal("prt:CreateTab");
  lua_pushlightuserdata(L, nullptr);
  return 1;
}
