/*
 * Bodies of the seam calls: each only writes a "prt:" journal line, with the index or count where
 * one is passed, and answers a fixed value, so callers never get a running particle system.
 */
#include "tarsel/engine_seams.h"

#include "journal.h"

namespace seam {

void G_CPrimParticles_Release() { plat::Journal("prt:Release"); }

void G_CParticleManager_Init() { plat::Journal("prt:Init"); }
void G_CPrimParticles_Create(int particles) { plat::Journal("prt:Create %d", particles); }
void G_CParticleManager_ClearInUse() { plat::Journal("prt:ClearInUse"); }

int G_CParticleManager_Start(G_particle_params_s*, D3DXMATRIX*, bounding_s*, const coll_tri_list_s*, const D3DXVECTOR3&,
                             D3DXMATRIX*, bounding_s*, const D3DXVECTOR3&) {
  plat::Journal("prt:Start");
  // -1 is the header's "no system" answer, so no particle system is ever started.
  return -1;
}
int G_CParticleSystem_Update(int index, float, const D3DXVECTOR3&, D3DXMATRIX*, bounding_s*) {
  plat::Journal("prt:Update %d", index);
  // 0 is the "still running" state word.
  return 0;
}
void G_CParticleSystem_Stop(int index) { plat::Journal("prt:Stop %d", index); }
void G_CParticleSystem_Finish(int index) { plat::Journal("prt:Finish %d", index); }
bool G_CParticleSystem_EndEmission(int index) {
  plat::Journal("prt:EndEmission %d", index);
  // false: the system is removed with its parent instead of ending by itself.
  return false;
}
void G_particle_params_SetTexture(G_particle_params_s*, CMeshMaterial*) { plat::Journal("prt:SetTexture"); }

}  // namespace seam
