
// A fixture effect: parameters of every kind, two techniques of different shader models.
struct Light { float3 dir; float power; };
#define UNUSED_MACRO 1
float4x4 g_mWorld : World < string UIName = "World"; float UIMin = -2.5; >;
float4 g_vColour = { 0.5, 0.25, 1, 2 };
float g_fScale = 3;
int g_iCount = -4;
bool g_bOn = true;
float3 g_vArr[3] : Directions = { float3(1, 2, 3), {4, 5, 6} };
Light g_Light = { 0, 1, 0, 7 };
string g_sName = "fixture" "-name";
texture g_tDiffuse : DiffuseMap;
sampler2D sDiffuse = sampler_state { Texture = <g_tDiffuse>; MinFilter = Linear; };
float4 g_vUnused = 1;
float Script = 0.8;
static const float kHalf = 0.5f;

float4 Shade(float2 uv) { return tex2D(sDiffuse, uv) * g_vColour; }
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mWorld) * g_fScale; }
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return Shade(uv) * kHalf; }
PixelShader psSimple = compile ps_2_0 PS();

technique High < string Quality = "high"; >
{
  pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); ZEnable = true; }
}
technique Low
{
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = (psSimple); }
  pass P1 { CullMode = None; }
}
