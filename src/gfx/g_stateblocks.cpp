/*
 * Keeps 17 recorded device state blocks and the last applied preset id, and turns preset names and
 * ids into device states. RestoreDeviceObjects records each of ids 0 to 16 by running Apply inside
 * a state-block recording; afterwards Apply plays the stored block. Ids without a block, which
 * covers 18 to 25 and any block that failed to record or was released at device loss, go through
 * SetPresetStates on every Apply. FindPreset maps script names to ids by substring search, and
 * G_SetBestTextureFilter picks sampler filters from the device caps.
 */
#include "gfx/g_stateblocks.h"

#include <bit>
#include <cstring>
#include <utility>

#include "base/dbg_console.h"
#include "base/engine_host.h"
#include "gfx/g_hdwcaps.h"

G_CStateBlocks& g_stateblocks = *new G_CStateBlocks;

namespace {

constexpr const char* kFile = ".\\g_stateblocks";
constexpr int kLineRecord = 748;

// Float render and stage states are passed as the float's raw bits in a DWORD.
DWORD F(float f) { return std::bit_cast<DWORD>(f); }

// These thin wrappers keep the long preset lists to one call per state.
void RS(IDirect3DDevice9* d, D3DRENDERSTATETYPE s, DWORD v) { d->SetRenderState(s, v); }
void TSS(IDirect3DDevice9* d, DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) { d->SetTextureStageState(stage, t, v); }

// Stage 0 modulates texture and diffuse colour and alpha; stage 1 is off with the same arguments.
void ModulateSetup(IDirect3DDevice9* d) {
  TSS(d, 0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(d, 0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TSS(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(d, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TSS(d, 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  TSS(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(d, 1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  TSS(d, 1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(d, 1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// Sets every render state listed here to a fixed value and resets all eight texture stages: each
// stage is disabled, reads its own coordinate set, wraps, is filtered as well as the device
// allows, and has no texture, texture transform or light.
void DefaultState(IDirect3DDevice9* d) {
  RS(d, D3DRS_TEXTUREFACTOR, 0x80808080);
  RS(d, D3DRS_COLORVERTEX, FALSE);
  RS(d, D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(d, D3DRS_LASTPIXEL, FALSE);
  RS(d, D3DRS_ALPHAREF, 0);
  RS(d, D3DRS_ALPHAFUNC, D3DCMP_LESS);
  RS(d, D3DRS_FOGSTART, F(0.f));
  RS(d, D3DRS_FOGEND, F(0.f));
  RS(d, D3DRS_FOGDENSITY, F(0.f));
  RS(d, D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
  RS(d, D3DRS_AMBIENT, 0);
  RS(d, D3DRS_LOCALVIEWER, TRUE);
  RS(d, D3DRS_NORMALIZENORMALS, TRUE);
  RS(d, D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
  RS(d, D3DRS_CLIPPLANEENABLE, 0);
  RS(d, D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  RS(d, D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
  RS(d, D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
  RS(d, D3DRS_COLORWRITEENABLE, 0xFFFFFFFF);
  RS(d, D3DRS_FILLMODE, D3DFILL_SOLID);
  RS(d, D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  RS(d, D3DRS_CULLMODE, D3DCULL_CCW);
  RS(d, D3DRS_ALPHABLENDENABLE, FALSE);
  RS(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  RS(d, D3DRS_FOGENABLE, FALSE);
  RS(d, D3DRS_FOGCOLOR, 0x00FF0000);
  RS(d, D3DRS_FOGTABLEMODE, D3DFOG_NONE);
  RS(d, D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  RS(d, D3DRS_RANGEFOGENABLE, FALSE);
  RS(d, D3DRS_ZENABLE, D3DZB_TRUE);
  RS(d, D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  RS(d, D3DRS_ZWRITEENABLE, TRUE);
  RS(d, D3DRS_DITHERENABLE, TRUE);
  RS(d, D3DRS_STENCILENABLE, FALSE);
  RS(d, D3DRS_ALPHATESTENABLE, FALSE);
  RS(d, D3DRS_CLIPPING, TRUE);
  RS(d, D3DRS_LIGHTING, FALSE);
  RS(d, D3DRS_SPECULARENABLE, FALSE);
  d->SetPixelShader(nullptr);
  d->SetFVF(D3DFVF_XYZ);
  for (DWORD i = 0; i < 8; ++i) {
    RS(d, D3DRENDERSTATETYPE(D3DRS_WRAP0 + i), 0);
    TSS(d, i, D3DTSS_COLOROP, D3DTOP_DISABLE);
    TSS(d, i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    TSS(d, i, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    TSS(d, i, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    TSS(d, i, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    TSS(d, i, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    TSS(d, i, D3DTSS_TEXCOORDINDEX, i);
    // This queries the device caps once per stage, so the loop queries them eight times.
    G_SetBestTextureFilter(i);
    d->SetSamplerState(i, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(i, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    TSS(d, i, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTexture(i, nullptr);
    d->LightEnable(i, FALSE);
  }
}

// The bump-mapped multipass set-ups; `second` is preset 13, else 12.
void Multipass(IDirect3DDevice9* d, bool second) {
  // With a V8U8 bump format, stage 1 uses plain bump mapping; any other format takes the luminance
  // variant, which also reads the luminance scale and offset.
  const bool v8u8 = g_hdw_caps.bump_format == D3DFMT_V8U8;
  // All four stages start on coordinate set 0; stage 2 then generates its coordinates from
  // camera-space normals, and preset 12 moves stage 0 to camera-space positions.
  for (DWORD s = 0; s < 4; ++s) TSS(d, s, D3DTSS_TEXCOORDINDEX, 0);
  TSS(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(d, 0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(d, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  TSS(d, 0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TSS(d, 0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  TSS(d, 1, D3DTSS_COLOROP, v8u8 ? D3DTOP_BUMPENVMAP : D3DTOP_BUMPENVMAPLUMINANCE);
  TSS(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(d, 1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  TSS(d, 2, D3DTSS_COLOROP, D3DTOP_ADDSMOOTH);
  TSS(d, 2, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TSS(d, 2, D3DTSS_COLORARG2, D3DTA_CURRENT);
  TSS(d, 2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  TSS(d, 2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  TSS(d, 2, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
  TSS(d, 3, D3DTSS_COLOROP, D3DTOP_MODULATE);
  TSS(d, 3, D3DTSS_COLORARG1, D3DTA_CURRENT);
  TSS(d, 3, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TSS(d, 3, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  TSS(d, 3, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  TSS(d, 3, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  // The preset's own states come after the shared ones, so stage 0's coordinate source is its own.
  if (!second) {
    TSS(d, 0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    TSS(d, 0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    TSS(d, 1, D3DTSS_BUMPENVMAT00, F(1.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT01, F(0.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT10, F(1.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT11, F(1.f));
    // Preset 12 sets the luminance scale and offset only for the luminance variant; preset 13 sets
    // them whatever the format.
    if (!v8u8) {
      TSS(d, 1, D3DTSS_BUMPENVLSCALE, F(0.5f));
      TSS(d, 1, D3DTSS_BUMPENVLOFFSET, F(0.5f));
    }
  } else {
    TSS(d, 1, D3DTSS_BUMPENVMAT00, F(1.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT01, F(0.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT10, F(0.f));
    TSS(d, 1, D3DTSS_BUMPENVMAT11, F(1.f));
    TSS(d, 1, D3DTSS_BUMPENVLSCALE, F(2.f));
    TSS(d, 1, D3DTSS_BUMPENVLOFFSET, F(0.f));
    DWORD passes = 0;
    d->ValidateDevice(&passes);
  }
}

}  // namespace

// Caps are queried on each call; without a device nothing is set.
void G_SetBestTextureFilter(DWORD sampler) {
  IDirect3DDevice9* d = g_d3d_device;
  if (!d) return;
  D3DCAPS9 caps{};
  d->GetDeviceCaps(&caps);
  const DWORD f = caps.TextureFilterCaps;
  bool anisotropySet = false;
  // Prefers anisotropic, then linear, then point, else none, for the filter whose three cap bits
  // are given: caps with anisotropic minification but only linear magnification give MINFILTER
  // anisotropic and MAGFILTER linear.
  auto pick = [&](DWORD aniso, DWORD linear, DWORD point) -> DWORD {
    if (f & aniso) return D3DTEXF_ANISOTROPIC;
    if (f & linear) return D3DTEXF_LINEAR;
    if (f & point) return D3DTEXF_POINT;
    return D3DTEXF_NONE;
  };
  auto setFilter = [&](D3DSAMPLERSTATETYPE type, DWORD value) {
    d->SetSamplerState(sampler, type, value);
    // MAXANISOTROPY is written once per call, at the first anisotropic filter, with the device's
    // maximum.
    if (value == D3DTEXF_ANISOTROPIC && !anisotropySet) {
      d->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, caps.MaxAnisotropy);
      anisotropySet = true;
    }
  };
  setFilter(D3DSAMP_MINFILTER, pick(D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR,
                                    D3DPTFILTERCAPS_MINFPOINT));
  setFilter(D3DSAMP_MAGFILTER, pick(D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR,
                                    D3DPTFILTERCAPS_MAGFPOINT));
  // Mip filtering has no anisotropic choice here: linear, then point, else none.
  DWORD mip = D3DTEXF_NONE;
  if (f & D3DPTFILTERCAPS_MIPFLINEAR)
    mip = D3DTEXF_LINEAR;
  else if (f & D3DPTFILTERCAPS_MIPFPOINT)
    mip = D3DTEXF_POINT;
  d->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mip);
}

// This also runs while recording, so what it sets for ids 0 to 16 is exactly what their blocks
// hold.
void G_CStateBlocks::SetPresetStates(IDirect3DDevice9* d, int32_t id) {
  switch (id) {
    case SB_default:
      DefaultState(d);
      break;
    case SB_short_default:
      // Only stages 0 to 3 are touched; later stages keep whatever was set.
      for (DWORD s = 0; s < 4; ++s) TSS(d, s, D3DTSS_TEXCOORDINDEX, 0);
      RS(d, D3DRS_ALPHABLENDENABLE, FALSE);
      for (DWORD s = 0; s < 4; ++s) {
        TSS(d, s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(d, s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      }
      for (DWORD s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
      break;
    case SB_null_texture:
      // Seven stages, 0 to 6, are cleared; stage 7 keeps its texture.
      for (DWORD s = 0; s < 7; ++s) d->SetTexture(s, nullptr);
      break;
    case SB_all_lights_off:
      for (DWORD i = 0; i < 8; ++i) d->LightEnable(i, FALSE);
      break;
    case SB_minus_transparent:
      RS(d, D3DRS_ALPHABLENDENABLE, FALSE);
      RS(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      RS(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      RS(d, D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      ModulateSetup(d);
      break;
    case SB_plus_transparent:
      RS(d, D3DRS_ALPHABLENDENABLE, TRUE);
      RS(d, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      RS(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      ModulateSetup(d);
      break;
    case SB_shadows:
      RS(d, D3DRS_ALPHABLENDENABLE, TRUE);
      RS(d, D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
      RS(d, D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      TSS(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(d, 0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      for (DWORD s = 1; s <= 2; ++s) {
        TSS(d, s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        TSS(d, s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      }
      break;
    case SB_particle_1:
      RS(d, D3DRS_ALPHABLENDENABLE, TRUE);
      RS(d, D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
      ModulateSetup(d);
      // The blend factors come after ModulateSetup and give additive ONE + ONE blending, unlike
      // the source-alpha blending of the transparency presets.
      RS(d, D3DRS_SRCBLEND, D3DBLEND_ONE);
      RS(d, D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    // Stage 1 mixes the texture with stage 0's result by the texture factor's alpha, 0x80 of 0xFF,
    // so about half of each.
    case SB_multipass_1: {
      TSS(d, 0, D3DTSS_TEXCOORDINDEX, 0);
      TSS(d, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      TSS(d, 0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(d, 0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      RS(d, D3DRS_TEXTUREFACTOR, 0x80808080);
      TSS(d, 1, D3DTSS_TEXCOORDINDEX, 0);
      TSS(d, 1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
      TSS(d, 1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      TSS(d, 1, D3DTSS_COLORARG2, D3DTA_CURRENT);
      TSS(d, 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      DWORD passes = 0;
      d->ValidateDevice(&passes);
      break;
    }
    case SB_multipass_2:
      Multipass(d, false);
      break;
    case SB_multipass_3:
      Multipass(d, true);
      break;
    case SB_plus_lights:
      RS(d, D3DRS_LIGHTING, TRUE);
      RS(d, D3DRS_AMBIENT, 0xFFFFFFFF);
      break;
    case SB_minus_lights:
      RS(d, D3DRS_LIGHTING, FALSE);
      break;
    case SB_plus_specular:
      RS(d, D3DRS_LOCALVIEWER, TRUE);
      RS(d, D3DRS_SPECULARENABLE, TRUE);
      break;
    case SB_minus_specular:
      RS(d, D3DRS_SPECULARENABLE, FALSE);
      break;
    case SB_plus_alphablend:
      RS(d, D3DRS_ALPHABLENDENABLE, TRUE);
      break;
    case SB_minus_alphablend:
      RS(d, D3DRS_ALPHABLENDENABLE, FALSE);
      break;
    case SB_plus_zbuffer:
      RS(d, D3DRS_ZENABLE, D3DZB_TRUE);
      break;
    case SB_minus_zbuffer:
      RS(d, D3DRS_ZENABLE, D3DZB_FALSE);
      break;
    default:  // "bright", "particle_2", "particle_3", "shader_1" .. "shader_3" and unknown ids: nothing
      break;
  }
}

int32_t G_CStateBlocks::Apply(int32_t id) {
  // Only a repeat of the last id is skipped, and id 0 always reapplies: the sequence 4, 4, 0, 0
  // sets the states for 4, skips the second 4 and applies 0 twice.
  if (id == m_lastId && id != SB_default) return 1;
  IDirect3DDevice9* d = g_d3d_device;
  if (!d) return 1;  // no device: nothing applied, nothing to remember
  m_lastId = id;
  // Block is null for ids 18 to 25, for ids whose recording failed and after device loss; those
  // ids set their states directly.
  if (IDirect3DStateBlock9* block = Block(id))
    block->Apply();
  else
    SetPresetStates(d, id);
  return 1;
}

void G_CStateBlocks::RestoreDeviceObjects() {
  IDirect3DDevice9* d = g_d3d_device;
  if (!d) return;
  // Each id differs from the one applied just before it, and id 0 is never skipped, so the cache
  // cannot drop any preset from the recording, whatever m_lastId held before.
  for (int32_t id = 0; id < SB_PRESET_RECORDED; ++id) {
    // Emptying the slot first makes Apply take the direct path, so the new block records the
    // preset's states rather than a replay of the old block.
    m_blocks[id].Reset();
    d->BeginStateBlock();
    Apply(id);
    ComRef<IDirect3DStateBlock9> block;
    const HRESULT hr = d->EndStateBlock(block.Put());
    if (FAILED(hr)) {
      S_ConsoleLocation(kLineRecord, "G_CStateBlocks::RestoreDeviceObjects", kFile);
      S_ConsolePrintfE("State block num %d not saved hr%d[0x%x] <%s LINE:%d>\n", id, int(hr), unsigned(hr), kFile,
                       kLineRecord);
      // A failed recording leaves the slot empty, so Apply keeps setting that preset's states
      // directly.
      continue;
    }
    m_blocks[id] = std::move(block);
  }
}

int32_t G_CStateBlocks::InvalidateDeviceObjects() {
  // m_lastId is kept; the slots read null, so Apply and queue entries holding BlockSlot pointers
  // see no block until the next reset.
  for (ComRef<IDirect3DStateBlock9>& block : m_blocks) block.Reset();
  return 0;
}

int32_t G_CStateBlocks::FindPreset(const char* name) {
  // A null name is searched as the empty string, which matches nothing and is logged.
  const char* n = name ? name : "";
  // Names are a few characters long and scripts pass them every frame: a plain scan for the first
  // character beats the library search, whose setup costs more than the whole search here.
  const size_t nLen = std::strlen(n);
  // Tells whether s occurs anywhere in n; a needle longer than n cannot match.
  auto has = [n, nLen](const char* s) {
    const size_t sLen = std::strlen(s);
    if (sLen > nLen) return false;
    for (size_t i = 0; i + sLen <= nLen; ++i)
      if (n[i] == s[0] && std::memcmp(n + i, s, sLen) == 0) return true;
    return false;
  };
  struct Name {
    const char* text;
    int32_t id;
  };
  // Order matters here: short_default comes before default because "short_default" also contains
  // "default", and the name would otherwise give 0 instead of 1.
  static const Name kFirst[] = {{"+zbuffer", SB_plus_zbuffer},         {"-zbuffer", SB_minus_zbuffer},
                                {"short_default", SB_short_default},   {"default", SB_default},
                                {"null_texture", SB_null_texture},     {"-transparent", SB_minus_transparent},
                                {"+transparent", SB_plus_transparent}, {"shadows", SB_shadows},
                                {"bright", SB_bright}};
  static const Name kParticle[] = {{"particle_1", SB_particle_1}, {"particle_2", SB_particle_2},
                                   {"particle_3", SB_particle_3}};
  static const Name kMultipass[] = {{"multipass_1", SB_multipass_1}, {"multipass_2", SB_multipass_2},
                                    {"multipass_3", SB_multipass_3}};
  static const Name kShader[] = {{"shader_1", SB_shader_1}, {"shader_2", SB_shader_2}, {"shader_3", SB_shader_3}};
  static const Name kRest[] = {{"+lights", SB_plus_lights},         {"-lights", SB_minus_lights},
                               {"+specular", SB_plus_specular},     {"-specular", SB_minus_specular},
                               {"+alphablend", SB_plus_alphablend}, {"-alphablend", SB_minus_alphablend},
                               {"all_lights_off", SB_all_lights_off}};
  auto first = [&](const auto& table) -> int32_t {
    for (const Name& e : table)
      if (has(e.text)) return e.id;
    return -1;
  };
  // The first table wins over the family words, so "particle_1 +zbuffer" gives 24. A family word
  // then limits the search to its own table, so "particle_4" finds no entry there and returns -1.
  int32_t id = first(kFirst);
  if (id == -1) {
    if (has("particle"))
      id = first(kParticle);
    else if (has("multipass"))
      id = first(kMultipass);
    else if (has("shader"))
      id = first(kShader);
    else
      id = first(kRest);
  }
  if (id == -1) S_ConsolePrintfE("State block '%s' not defined \n", n);
  return id;
}
