// The calls the start-up, turn and shutdown spine makes into subsystems that are built separately.
// Each is named after the operation it stands for (class and method joined by '_'). Until a subsystem
// lands, its body only records itself in the journal; the subsystem then fills the body in, so the
// spine itself never has to be rewired.
#pragma once
#include "win32/win_types.h"

struct IDirect3DDevice9;
struct G_particle_params_s;
struct bounding_s;
struct coll_tri_list_s;
struct D3DXMATRIX;
struct D3DXVECTOR3;
class CMeshMaterial;

namespace seam {

// Particle buffers.
void G_CPrimParticles_Release();

// The device callbacks' particle steps.
void G_CParticleManager_Init();  // with the sizes set by _Sys.SetInitParticleSize
void G_CPrimParticles_Create(int particles);
void G_CParticleManager_ClearInUse();

// Particle systems carried by game objects. Starting answers -1 (no system) until particles are
// built; an update answers the system's state word (0: still running).
int G_CParticleManager_Start(G_particle_params_s* tmpl, D3DXMATRIX* world, bounding_s* worldBound,
                             const coll_tri_list_s* emitter, const D3DXVECTOR3& ownerVelocity, D3DXMATRIX* parentWorld,
                             bounding_s* parentBounding, const D3DXVECTOR3& parentVelocity);  // "prt:Start"
int G_CParticleSystem_Update(int index, float dt, const D3DXVECTOR3& velocity, D3DXMATRIX* parentWorld,
                             bounding_s* parentBounding);  // "prt:Update <index>"
void G_CParticleSystem_Stop(int index);                    // "prt:Stop <index>"
// _GO.ParticleStop: the system is told to finish. "prt:Finish <index>"
void G_CParticleSystem_Finish(int index);
// A parent going away: a system with emission or emitter time limits stops emitting and ends by
// itself (true); any other answers false and is removed with its parent. "prt:EndEmission <index>"
bool G_CParticleSystem_EndEmission(int index);
// The particle template takes the texture of the object's material. "prt:SetTexture"
void G_particle_params_SetTexture(G_particle_params_s* tmpl, CMeshMaterial* material);

}  // namespace seam
