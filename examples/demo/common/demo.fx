// The example game's effect, declared as the resource "demo_fx": a lit, textured material. The
// engine fills every parameter by its name: the matrices, the lights of the target (three slots of
// diffuse, specular, ambient, position and attenuation), the material's colours and the mesh's
// texture. The first light shines as a directional light from where it stands towards the origin,
// in its diffuse colour. The highlight goes above white, so where the HDR chain runs it glows.

float4x4 g_mWorldViewProjection;
float4x4 g_mWorld;
float4x4 g_mViewInverse;
float4 Lights[15];
float4 g_vMatColor = {1.0f, 1.0f, 1.0f, 1.0f};
float4 g_vMatSpecular = {1.0f, 1.0f, 1.0f, 1.0f};
float g_vMatPower = 16.0f;

texture diffuseTexture;
sampler2D sDiffuse = sampler_state
{
  Texture = <diffuseTexture>;
  MinFilter = Linear;
  MagFilter = Linear;
  AddressU = Wrap;
  AddressV = Wrap;
};

struct VS_OUT
{
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 normal : TEXCOORD1;
  float3 toEye : TEXCOORD2;
};

VS_OUT LitVS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
  VS_OUT o;
  o.pos = mul(pos, g_mWorldViewProjection);
  float4 world = mul(pos, g_mWorld);
  o.normal = mul(normal, (float3x3)g_mWorld);
  o.toEye = g_mViewInverse[3].xyz - world.xyz;
  o.uv = uv;
  return o;
}

float4 LitPS(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1, float3 toEye : TEXCOORD2) : COLOR0
{
  float3 n = normalize(normal);
  float3 l = normalize(Lights[3].xyz);
  float3 h = normalize(l + normalize(toEye));
  float diffuse = saturate(dot(n, l));
  float specular = diffuse > 0.0f ? pow(saturate(dot(n, h)), g_vMatPower) : 0.0f;
  float4 texel = tex2D(sDiffuse, uv);
  float3 colour = texel.rgb * g_vMatColor.rgb * (Lights[2].rgb + Lights[0].rgb * diffuse)
                + g_vMatSpecular.rgb * Lights[0].rgb * specular * 2.0f;
  return float4(colour, g_vMatColor.a * texel.a);
}

technique Lit
{
  pass P0
  {
    ZEnable = true;
    CullMode = CCW;
    VertexShader = compile vs_2_0 LitVS();
    PixelShader = compile ps_2_0 LitPS();
  }
}
