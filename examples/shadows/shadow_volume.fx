// The shadow-volume effect of the shadow recipe (docs/gfx_pipeline.md, "Shadow volumes"): the
// extended material of the volume target. Copy it into the game's common\ folder and declare it with
// _Sys.Res_SetEffect; it loads at graphics quality 2 or more.
//
// A shadow-volume mesh holds every face of its scene mesh with three vertices of its own, each with
// the face's normal (POSITION float3, NORMAL float3), and a degenerate quad on every edge that joins
// the two faces meeting there. The faces that look away from the light are pushed away from it along
// its rays, which opens the edge quads into the sides of a closed volume; the faces towards it stay
// as the volume's near cap. The engine fills LightPos from the volume target's active light (its
// position; the w component is not used here) and World, View and Projection from the draw.
//
// Counted with the depth-fail rule (back faces behind the scene add one, front faces behind it take
// one away), so the eye may stand anywhere, inside a shadow too. The near cap lies exactly on the
// caster's lit faces and must count as behind them (depth test "less", pushed back a little), or
// those faces would shadow themselves. Nothing is written but the stencil.
float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4 LightPos = float4(-3.0f, 3.5f, -1.0f, 1.0f);  // replaced by the active light at every draw
float Extrude = 40.0f;  // farther than anything the shadow falls on

float4 VolumeVS(float4 pos : POSITION, float3 n : NORMAL) : POSITION
{
  float4 wp = mul(pos, World);
  float3 wn = mul(n, (float3x3)World);
  float3 away = wp.xyz - LightPos.xyz;
  if (dot(wn, away) > 0.0f) wp.xyz += normalize(away) * Extrude;
  return mul(mul(wp, View), Projection);
}

float4 VolumePS() : COLOR0 { return float4(0.0f, 0.0f, 0.0f, 0.0f); }

technique Volume
{
  pass P0
  {
    ZWriteEnable = false;
    ZFunc = Less;
    DepthBias = 0.0002f;
    CullMode = None;
    ColorWriteEnable = 0;
    AlphaBlendEnable = false;
    StencilEnable = true;
    TwoSidedStencilMode = true;
    StencilFunc = Always;
    StencilFail = Keep;
    StencilZFail = Decr;
    StencilPass = Keep;
    Ccw_StencilFunc = Always;
    Ccw_StencilFail = Keep;
    Ccw_StencilZFail = Incr;
    Ccw_StencilPass = Keep;
    VertexShader = compile vs_2_0 VolumeVS();
    PixelShader = compile ps_2_0 VolumePS();
  }
}
