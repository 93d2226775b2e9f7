-- What the demo shows: a background that changes colour (the clear in _main), coloured squares
-- that circle and spin over it, the statistics line, and the fade-in (_main).
-- Matrices, materials and the statistics switch are engine memory the script hands over as light
-- userdata: made once with _UD and changed in place each turn.

_LibraryRegister("UD")

local D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_LIGHTING, D3DRS_AMBIENT = 7, 22, 28, 137, 139
local D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND = 27, 19, 20
local W, H = 640, 480
local SPRITES = 6

-- Screen pixels, y down: a left-handed orthographic projection from (0, 0) at the top left to
-- (W, H), depth 0 to 1, and an identity view.
local view = _UD.MatrixCreate()
local proj = _UD.MatrixIdentityFill(_UD.MatrixCreate(), {{1, 1, 2 / W}, {2, 2, -2 / H}, {4, 1, -1}, {4, 2, 1}})
local stats       -- the statistics switch (a float of 1: shown)
local worlds = {} -- one matrix per square, refilled every turn
local materials = {}

local function Camera()
  _Gfx.AddCamera(view)
  _Gfx.AddSetProjection(proj)
end

-- A square of `size` pixels at (x, y), turned by `angle`.
local function World(i, x, y, size, angle)
  if not worlds[i] then worlds[i] = _UD.MatrixCreate() end
  local c, s = math.cos(angle) * size, math.sin(angle) * size
  return _UD.MatrixIdentityFill(worlds[i], {{1, 1, c}, {1, 2, s}, {2, 1, -s}, {2, 2, c}, {4, 1, x}, {4, 2, y}, {4, 3, 0.5}})
end

-- Lit by the ambient light only: the material's ambient colour is the square's colour, the
-- diffuse alpha its opacity.
local function Material(i, r, g, b, a)
  if not materials[i] then
    materials[i] = _UD.MaterialCreateTable({{0, 0, 0, a}, {r, g, b, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0})
  end
  return materials[i]
end

local COLOURS = {{1, 0.35, 0.3}, {1, 0.8, 0.25}, {0.4, 0.9, 0.4}, {0.3, 0.7, 1}, {0.75, 0.45, 1}, {1, 1, 1}}

-- The statistics switch for the present target.
function DemoPictures_Stats()
  if not stats then
    stats = _UD.FloatCreate()
    _UD.FloatWrite(stats, 1)
  end
  return stats
end

-- One layer per square (a helper after a visible entry of a layer is never run, so each square's
-- material needs a layer of its own), appended to `layers`, which is returned.
function DemoPictures_Layers(layers)
  for i = 1, SPRITES do table.insert(layers, {name = "demo_square" .. i}) end
  return layers
end

-- Refills the squares' layers for this turn.
function DemoPictures_Turn(turn)
  local t = turn / 20
  for i = 1, SPRITES do
    _Gfx.LayerSetActive("demo_square" .. i)
    _Gfx.LayerClear()
    Camera()
    _Gfx.AddStateBlock(D3DRS_ZENABLE, 0)
    _Gfx.AddStateBlock(D3DRS_CULLMODE, 1)
    _Gfx.AddStateBlock(D3DRS_FOGENABLE, 0)
    _Gfx.AddStateBlock(D3DRS_LIGHTING, 1)
    _Gfx.AddStateBlock(D3DRS_AMBIENT, 4294967295)
    _Gfx.AddStateBlock(D3DRS_ALPHABLENDENABLE, 1)
    _Gfx.AddStateBlock(D3DRS_SRCBLEND, 5)
    _Gfx.AddStateBlock(D3DRS_DESTBLEND, 6)
    local phase = t + i * 2 * math.pi / SPRITES
    local radius = 150 + 30 * math.sin(t * 2 + i)
    local x = W / 2 + radius * math.cos(phase)
    local y = H / 2 + radius * 0.8 * math.sin(phase)
    local colour = COLOURS[i]
    local material = Material(i, colour[1], colour[2], colour[3], 0.85)
    local world = World(i, x, y, 56 + 12 * math.sin(t * 3 + i), t * (1 + i * 0.3))
    if material and world then
      _Gfx.AddMaterial(material)
      _Gfx.AddObjSprite(world)
    end
  end
end
