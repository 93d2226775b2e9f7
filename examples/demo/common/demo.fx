// The example game's effect: a flat colour, declared as the resource "demo_fx".
float4 Colour = float4(1, 0.6, 0.2, 1);

float4 FlatPS() : COLOR { return Colour; }

technique Flat { pass P0 { PixelShader = compile ps_2_0 FlatPS(); } }
