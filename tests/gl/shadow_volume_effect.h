// The shadow-volume effect of the reference's recipe: extrudes the faces that look away from the
// light along the light's rays; the faces towards it stay as the volume's near cap. Counted with the
// depth-fail rule, so the eye may be anywhere. The near cap lies exactly on the caster's lit faces
// and must count as behind them (depth test "less", pushed back a little), or those faces would
// shadow themselves. The engine sets LightPos from the active light; without one it stays where the
// recipe's script puts its lamp.
#pragma once

inline constexpr const char kVolumeEffect[] = R"(
float4x4 World : WORLD;
float4x4 View : VIEW;
float4x4 Projection : PROJECTION;
float4 LightPos = float4(-3.0f, 3.5f, -1.0f, 1.0f);
float Extrude = 40.0f;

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
)";
