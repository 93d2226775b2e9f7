// Every render state of the Direct3D stand-in, one row each with all its facts; the public enum
// (d3d9_types.h), the device's defaults (render_states.cpp), the state-block classes
// (state_blocks.cpp), the effect states of D3DX (d3dx9/effect_pass.cpp) and the OpenGL back end's
// state groups (gl/gl_backend.cpp) are all made from it. A new state is one new row; a code met
// twice or beyond the device's 256 states does not compile (a repeated case label, an index out
// of the back end's constant array).
//
// X(name, value, default, block, effect, gl):
// - name: the state is D3DRS_<name>; its effect-state name is <name> in lower case.
// - value: the documented code.
// - default: what a new or reset device holds; float states as the bits of the float (F(x)).
//   ZENABLE's depends on whether the device has an automatic depth buffer (`autoDepthStencil`).
// - block: which state blocks capture it besides D3DSBT_ALL: Pixel (D3DSBT_PIXELSTATE), Vertex
//   (D3DSBT_VERTEXSTATE), Both, or Neither.
// - effect: the family of names an effect's assignment may use for its value (a key of
//   effect_pass.cpp's name lists; "" numbers, "float" float bits), or nullptr when effects cannot
//   set it.
// - gl: the group of GL state the OpenGL back end applies it to before a draw (Depth, Stencil,
//   Faces, AlphaTest, Blend, Scissor, Points), or Elsewhere: read by the generated programs or the
//   draw itself, or not drawn.
#pragma once

// Each consumer defines X to keep the columns it needs, expands the table, then undefines X; the
// rows are in ascending code order. DefaultRenderState's DEFAULT_OF, for example, turns the
// ZENABLE row into `case D3DRS_ZENABLE: return DWORD(autoDepthStencil ? D3DZB_TRUE :
// D3DZB_FALSE);`. So a consumer that uses the default column needs F and autoDepthStencil in
// scope. The block and gl columns are bare tokens, such as Pixel and Depth, which the consumer
// must give a meaning. The last row has no trailing backslash, so a row added after it needs one
// put on the row before it.
#define D3D9_RENDER_STATES(X) \
  X(ZENABLE,                    7,   autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE, Pixel,   "zbuffer",   Depth) \
  X(FILLMODE,                   8,   D3DFILL_SOLID,                               Pixel,   "fill",      Faces) \
  X(SHADEMODE,                  9,   D3DSHADE_GOURAUD,                            Both,    "shade",     Faces) \
  X(ZWRITEENABLE,               14,  TRUE,                                        Pixel,   "bool",      Depth) \
  X(ALPHATESTENABLE,            15,  FALSE,                                       Pixel,   "bool",      AlphaTest) \
  X(LASTPIXEL,                  16,  TRUE,                                        Pixel,   "bool",      Elsewhere) \
  X(SRCBLEND,                   19,  D3DBLEND_ONE,                                Pixel,   "blend",     Blend) \
  X(DESTBLEND,                  20,  D3DBLEND_ZERO,                               Pixel,   "blend",     Blend) \
  X(CULLMODE,                   22,  D3DCULL_CCW,                                 Vertex,  "cull",      Faces) \
  X(ZFUNC,                      23,  D3DCMP_LESSEQUAL,                            Pixel,   "cmp",       Depth) \
  X(ALPHAREF,                   24,  0,                                           Pixel,   "",          AlphaTest) \
  X(ALPHAFUNC,                  25,  D3DCMP_ALWAYS,                               Pixel,   "cmp",       AlphaTest) \
  X(DITHERENABLE,               26,  FALSE,                                       Pixel,   "bool",      Elsewhere) \
  X(ALPHABLENDENABLE,           27,  FALSE,                                       Pixel,   "bool",      Blend) \
  X(FOGENABLE,                  28,  FALSE,                                       Neither, "bool",      Elsewhere) \
  X(SPECULARENABLE,             29,  FALSE,                                       Both,    "bool",      Elsewhere) \
  X(FOGCOLOR,                   34,  0,                                           Vertex,  "",          Elsewhere) \
  X(FOGTABLEMODE,               35,  D3DFOG_NONE,                                 Vertex,  "fog",       Elsewhere) \
  X(FOGSTART,                   36,  F(0),                                        Both,    "float",     Elsewhere) \
  X(FOGEND,                     37,  F(1),                                        Both,    "float",     Elsewhere) \
  X(FOGDENSITY,                 38,  F(1),                                        Both,    "float",     Elsewhere) \
  X(RANGEFOGENABLE,             48,  FALSE,                                       Vertex,  "bool",      Elsewhere) \
  X(STENCILENABLE,              52,  FALSE,                                       Pixel,   "bool",      Stencil) \
  X(STENCILFAIL,                53,  D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(STENCILZFAIL,               54,  D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(STENCILPASS,                55,  D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(STENCILFUNC,                56,  D3DCMP_ALWAYS,                               Pixel,   "cmp",       Stencil) \
  X(STENCILREF,                 57,  0,                                           Pixel,   "",          Stencil) \
  X(STENCILMASK,                58,  0xFFFFFFFF,                                  Pixel,   "",          Stencil) \
  X(STENCILWRITEMASK,           59,  0xFFFFFFFF,                                  Pixel,   "",          Stencil) \
  X(TEXTUREFACTOR,              60,  0xFFFFFFFF,                                  Pixel,   "",          Elsewhere) \
  X(WRAP0,                      128, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP1,                      129, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP2,                      130, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP3,                      131, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP4,                      132, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP5,                      133, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP6,                      134, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP7,                      135, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(CLIPPING,                   136, TRUE,                                        Vertex,  "bool",      Elsewhere) \
  X(LIGHTING,                   137, TRUE,                                        Vertex,  "bool",      Elsewhere) \
  X(AMBIENT,                    139, 0,                                           Vertex,  "",          Elsewhere) \
  X(FOGVERTEXMODE,              140, D3DFOG_NONE,                                 Vertex,  "fog",       Elsewhere) \
  X(COLORVERTEX,                141, TRUE,                                        Vertex,  "bool",      Elsewhere) \
  X(LOCALVIEWER,                142, TRUE,                                        Vertex,  "bool",      Elsewhere) \
  X(NORMALIZENORMALS,           143, FALSE,                                       Vertex,  "bool",      Elsewhere) \
  X(DIFFUSEMATERIALSOURCE,      145, D3DMCS_COLOR1,                               Vertex,  "mcs",       Elsewhere) \
  X(SPECULARMATERIALSOURCE,     146, D3DMCS_COLOR2,                               Vertex,  "mcs",       Elsewhere) \
  X(AMBIENTMATERIALSOURCE,      147, D3DMCS_MATERIAL,                             Vertex,  "mcs",       Elsewhere) \
  X(EMISSIVEMATERIALSOURCE,     148, D3DMCS_MATERIAL,                             Vertex,  "mcs",       Elsewhere) \
  X(VERTEXBLEND,                151, D3DVBF_DISABLE,                              Vertex,  nullptr,     Elsewhere) \
  X(CLIPPLANEENABLE,            152, 0,                                           Vertex,  "",          Elsewhere) \
  X(POINTSIZE,                  154, F(1),                                        Vertex,  "float",     Points) \
  X(POINTSIZE_MIN,              155, F(1),                                        Vertex,  nullptr,     Points) \
  X(POINTSPRITEENABLE,          156, FALSE,                                       Vertex,  nullptr,     Elsewhere) \
  X(POINTSCALEENABLE,           157, FALSE,                                       Vertex,  nullptr,     Elsewhere) \
  X(POINTSCALE_A,               158, F(1),                                        Vertex,  nullptr,     Elsewhere) \
  X(POINTSCALE_B,               159, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(POINTSCALE_C,               160, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(MULTISAMPLEANTIALIAS,       161, TRUE,                                        Vertex,  "bool",      Elsewhere) \
  X(MULTISAMPLEMASK,            162, 0xFFFFFFFF,                                  Vertex,  nullptr,     Elsewhere) \
  X(PATCHEDGESTYLE,             163, D3DPATCHEDGE_DISCRETE,                       Vertex,  nullptr,     Elsewhere) \
  X(DEBUGMONITORTOKEN,          165, D3DDMT_ENABLE,                               Neither, nullptr,     Elsewhere) \
  X(POINTSIZE_MAX,              166, F(64),                                       Vertex,  nullptr,     Points) \
  X(INDEXEDVERTEXBLENDENABLE,   167, FALSE,                                       Vertex,  nullptr,     Elsewhere) \
  X(COLORWRITEENABLE,           168, 0x0000000F,                                  Pixel,   "",          Blend) \
  X(TWEENFACTOR,                170, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(BLENDOP,                    171, D3DBLENDOP_ADD,                              Pixel,   "blendop",   Blend) \
  X(POSITIONDEGREE,             172, D3DDEGREE_CUBIC,                             Vertex,  nullptr,     Elsewhere) \
  X(NORMALDEGREE,               173, D3DDEGREE_LINEAR,                            Vertex,  nullptr,     Elsewhere) \
  X(SCISSORTESTENABLE,          174, FALSE,                                       Pixel,   "bool",      Scissor) \
  X(SLOPESCALEDEPTHBIAS,        175, F(0),                                        Pixel,   "float",     Depth) \
  X(ANTIALIASEDLINEENABLE,      176, FALSE,                                       Pixel,   nullptr,     Elsewhere) \
  X(MINTESSELLATIONLEVEL,       178, F(1),                                        Vertex,  nullptr,     Elsewhere) \
  X(MAXTESSELLATIONLEVEL,       179, F(1),                                        Vertex,  nullptr,     Elsewhere) \
  X(ADAPTIVETESS_X,             180, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(ADAPTIVETESS_Y,             181, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(ADAPTIVETESS_Z,             182, F(1),                                        Vertex,  nullptr,     Elsewhere) \
  X(ADAPTIVETESS_W,             183, F(0),                                        Vertex,  nullptr,     Elsewhere) \
  X(ENABLEADAPTIVETESSELLATION, 184, FALSE,                                       Vertex,  nullptr,     Elsewhere) \
  X(TWOSIDEDSTENCILMODE,        185, FALSE,                                       Pixel,   "bool",      Stencil) \
  X(CCW_STENCILFAIL,            186, D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(CCW_STENCILZFAIL,           187, D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(CCW_STENCILPASS,            188, D3DSTENCILOP_KEEP,                           Pixel,   "stencilop", Stencil) \
  X(CCW_STENCILFUNC,            189, D3DCMP_ALWAYS,                               Pixel,   "cmp",       Stencil) \
  X(COLORWRITEENABLE1,          190, 0x0000000F,                                  Pixel,   nullptr,     Elsewhere) \
  X(COLORWRITEENABLE2,          191, 0x0000000F,                                  Pixel,   nullptr,     Elsewhere) \
  X(COLORWRITEENABLE3,          192, 0x0000000F,                                  Pixel,   nullptr,     Elsewhere) \
  X(BLENDFACTOR,                193, 0xFFFFFFFF,                                  Pixel,   "",          Blend) \
  X(SRGBWRITEENABLE,            194, FALSE,                                       Pixel,   nullptr,     Elsewhere) \
  X(DEPTHBIAS,                  195, F(0),                                        Pixel,   "float",     Depth) \
  X(WRAP8,                      198, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP9,                      199, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP10,                     200, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP11,                     201, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP12,                     202, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP13,                     203, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP14,                     204, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(WRAP15,                     205, 0,                                           Pixel,   nullptr,     Elsewhere) \
  X(SEPARATEALPHABLENDENABLE,   206, FALSE,                                       Pixel,   "bool",      Blend) \
  X(SRCBLENDALPHA,              207, D3DBLEND_ONE,                                Pixel,   "blend",     Blend) \
  X(DESTBLENDALPHA,             208, D3DBLEND_ZERO,                               Pixel,   "blend",     Blend) \
  X(BLENDOPALPHA,               209, D3DBLENDOP_ADD,                              Pixel,   "blendop",   Blend)
