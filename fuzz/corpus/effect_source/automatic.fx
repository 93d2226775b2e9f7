
float4x4 g_mWorld : World;
float4x4 g_mWorldViewProjection;
float4x4 g_mViewProj : ViewProjection;
float4x4 g_mView : VIEW;
float4x4 g_mProj : Projection;
float4x4 g_mViewI : ViewInverse;
float4x4 g_mWorldIT : WorldInverseTranspose;
float4x4 g_mWorldView;
float4x4 g_mWVIT : WorldViewInverseTranspose;
float g_fTime : Time;
float4 g_vDiffuse;
texture g_txScene : txScene;
texture g_NormalMap;
float4 g_Lights[16] : LightFull;
float4 g_vLightView;
float4 g_vLightColor : LightColor;
float4 LightPos;
float4 g_Material[4] : MatFull;
float4 g_vMatColor : MatColor;
float4 g_vMatSpecular : MatSpecular;
float g_vMatPower : MatPower;
float4 g_vTint = { 0.5, 0.25, 1, 1 };
float4x4 g_mZero = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
float4 g_Big[40] = { 1, 2, 3 };
float4 g_vScript;
float4 g_vUnused = { 1, 1, 1, 1 };
float Script = 0.8;
float g_fInv : WorldViewProjectionInverse;
sampler2D sScene = sampler_state { Texture = <g_txScene>; };

float4 VS(float4 p : POSITION) : POSITION
{
  float4 a = mul(p, g_mWorld) + mul(p, g_mWorldViewProjection) + mul(p, g_mViewProj) + mul(p, g_mView);
  float4 b = mul(p, g_mProj) + mul(p, g_mViewI) + mul(p, g_mWorldIT) + mul(p, g_mWorldView) + mul(p, g_mWVIT);
  return a + b + g_fTime + g_Lights[0] + g_vLightView + g_vLightColor + LightPos + g_Material[0] + g_mZero[0] + g_Big[0];
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
  return tex2D(sScene, uv) * g_vDiffuse + tex2D(sScene, uv) + g_NormalMap.x + g_vMatColor + g_vMatSpecular
       + g_vMatPower + g_vTint + g_vScript + g_fInv + Script;
}
technique High { pass P0 { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
technique Low
{
  pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); }
  pass P1 { VertexShader = compile vs_2_0 VS(); }
}
