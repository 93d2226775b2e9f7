-- A fountain of sparks over the scene: a particle system carried by a game object of kind particle,
-- drawn through a layer of its own with additive blending and a soft round texture (spark.tga, 16 x 16,
-- white with the alpha falling off towards the rim).

_LibraryRegister("UD")

local SPARK_FILE = "spark.tga"
local D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND = 28, 27, 19, 20
local D3DBLEND_ONE = 2

-- The sparks' layers, to be drawn after the game objects (and so with the scene's camera): "sparks"
-- holds the blending states and the system's entry, "sparks_done" takes the texture off again.
function Particles_Layers(layers)
  table.insert(layers, {name = "sparks"})
  table.insert(layers, {name = "sparks_done"})
  return layers
end

-- Call once the layers exist and the scene is loaded.
function Particles_Start()
  _Sys.Res_SetId(2)
  _Sys.Res_SetTexture({name = "spark", file = SPARK_FILE})
  _Sys.Res_Load()
  -- States go before the layer's first visible entry.
  _Gfx.LayerSetActive("sparks")
  _Gfx.AddStateBlock(D3DRS_ALPHABLENDENABLE, 1)  -- additive: sparks glow where they overlap
  _Gfx.AddStateBlock(D3DRS_SRCBLEND, D3DBLEND_ONE)
  _Gfx.AddStateBlock(D3DRS_DESTBLEND, D3DBLEND_ONE)
  _Gfx.AddStateBlock(D3DRS_FOGENABLE, 0)
  _Gfx.LayerSetActive("sparks_done")
  _Gfx.AddTexturesNull()

  -- Sparks leave upwards in a cone, slow down, shrink and turn from yellow to red over their life.
  local sparks = _UD.ParticleCreateTab({
    type = "continuous",
    emit_per_sec = {value_start = {90, 0}},
    emiter_direction = {value_start = {{-25, -25, 0}, {50, 50, 0}}, start_rand = "c"},
    speed = {time = {1}, value_start = {2.2, 1.2}, value_fin = {-2.0, 0}},
    size = {time = {1}, value_start = {0.12, 0}, value_fin = {-0.09, 0}},
    color = {time = {1}, value_start = {{1, 0.95, 0.55, 1}}, value_fin = {{1, 0.25, 0.05, 1}}},
    kill = "time",
    kill_time = {value_start = {0.9, 0.5}},
    depend = "speed_on_time size_on_time col_on_time",
  })
  -- A burst when the fountain starts: sparks scattered over the cube's top that fly off and die.
  local burst = _UD.ParticleCreateTab({
    type = "blast",
    emit_at_once = {value_start = {60, 0}},
    emiter_pos = {value_start = {{-1.0, 0, -1.0}, {2.0, 1.2, 2.0}}, start_rand = "c"},
    emiter_direction = {value_start = {{-60, -60, 0}, {120, 120, 0}}, start_rand = "c"},
    speed = {time = {1}, value_start = {1.5, 1.0}, value_fin = {-1.5, 0}},
    size = {time = {1}, value_start = {0.1, 0.08}, value_fin = {-0.1, 0}},
    color = {time = {1}, value_start = {{1, 1, 0.7, 1}, {1, 0.6, 0.2, 1}}, value_fin = {{0.9, 0.2, 0.05, 1}}},
    kill = "time",
    kill_time = {value_start = {1.0, 1.0}},
    depend = "speed_on_time size_on_time col_on_time",
  })
  local material = _Gfx.MaterialExCreate({map_diffuse = "spark"})
  for _, template in ipairs({sparks, burst}) do
    _GO.Create(0, 1.05, 0, {p = {s = template}, o = {layer = "sparks", material = material}})
  end
end
