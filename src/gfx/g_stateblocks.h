// Named render-state presets of the device: ids 0 to 16 are recorded as device state blocks after
// every reset and applied by id; ids 18 to 25 set one or two render states directly.
//
// Apply skips an id that equals the last applied one (except 0). That cache is only sound while
// nothing else touches the device state, so every piece of engine code that sets device state
// directly calls G_StateBlocksTouched() afterwards (the render queue does it for its helper and
// visible entries); the next Apply of any id then applies again.
//
// One static instance; main thread only.
#pragma once
#include <cstdint>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/com_ref.h"

constexpr int32_t SB_PRESET_RECORDED = 17;  // ids 0 .. 16 are recorded blocks
constexpr int32_t SB_NONE = -1000;          // the last applied id before any Apply

// Preset ids.
constexpr int32_t SB_default = 0;
constexpr int32_t SB_short_default = 1;
constexpr int32_t SB_null_texture = 2;
constexpr int32_t SB_all_lights_off = 3;
constexpr int32_t SB_minus_transparent = 4;
constexpr int32_t SB_plus_transparent = 5;
constexpr int32_t SB_shadows = 6;
constexpr int32_t SB_bright = 7;
constexpr int32_t SB_particle_1 = 8;
constexpr int32_t SB_particle_2 = 9;
constexpr int32_t SB_particle_3 = 10;
constexpr int32_t SB_multipass_1 = 11;
constexpr int32_t SB_multipass_2 = 12;
constexpr int32_t SB_multipass_3 = 13;
constexpr int32_t SB_shader_1 = 14;
constexpr int32_t SB_shader_2 = 15;
constexpr int32_t SB_shader_3 = 16;
constexpr int32_t SB_plus_lights = 18;
constexpr int32_t SB_minus_lights = 19;
constexpr int32_t SB_plus_specular = 20;
constexpr int32_t SB_minus_specular = 21;
constexpr int32_t SB_plus_alphablend = 22;
constexpr int32_t SB_minus_alphablend = 23;
constexpr int32_t SB_plus_zbuffer = 24;
constexpr int32_t SB_minus_zbuffer = 25;

class G_CStateBlocks {
 public:
  G_CStateBlocks() = default;
  G_CStateBlocks(const G_CStateBlocks&) = delete;
  G_CStateBlocks& operator=(const G_CStateBlocks&) = delete;

  // Applies a preset on the current device: nothing when id equals the last applied id and is not 0;
  // a recorded block when one exists, else the preset's states directly. Returns 1.
  int32_t Apply(int32_t id);
  // Records presets 0 to 16 on the current device (device reset).
  void RestoreDeviceObjects();
  // Releases the recorded blocks (device lost). Returns 0.
  int32_t InvalidateDeviceObjects();
  // The steps at device creation, destruction and shutdown do nothing.
  void InitDeviceObjects() {}
  void DeleteDeviceObjects() {}
  // The preset id a name stands for, or -1 (logged).
  static int32_t FindPreset(const char* name);

  // The device state was changed outside Apply: the next Apply applies whatever its id.
  void Touched() { m_lastId = SB_NONE; }
  int32_t LastId() const { return m_lastId; }
  IDirect3DStateBlock9* Block(int32_t id) const {
    return id >= 0 && id < SB_PRESET_RECORDED ? m_blocks[id].get() : nullptr;
  }
  // Where preset id's recorded block is kept (ids 0 to 16), for queue entries that apply the block
  // held there; none for other ids. The entries only read the slot (it reads null once the block is
  // released), in the same shape as the resource table's state-block slots.
  IDirect3DStateBlock9** BlockSlot(int32_t id) {
    return id >= 0 && id < SB_PRESET_RECORDED ? const_cast<IDirect3DStateBlock9**>(m_blocks[id].Slot()) : nullptr;
  }

 private:
  void SetPresetStates(IDirect3DDevice9* device, int32_t id);

  ComRef<IDirect3DStateBlock9> m_blocks[SB_PRESET_RECORDED];
  int32_t m_lastId = SB_NONE;
};

// Never destroyed: the blocks go with the device's loss step, not with the process's exit.
extern G_CStateBlocks& g_stateblocks;

// Engine code that set device state directly calls this (see above).
inline void G_StateBlocksTouched() { g_stateblocks.Touched(); }

// The best texture filter for a sampler from the device's filter capabilities.
void G_SetBestTextureFilter(DWORD sampler);
