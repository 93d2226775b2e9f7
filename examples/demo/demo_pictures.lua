-- What the demo shows: a background that changes colour (the clear in _main), coloured squares
-- that circle and spin over it, the statistics line, and the fade-in (_main).
-- Matrices, materials and the statistics switch are engine memory the script hands over as light
-- userdata: the script writes their bytes to a file and loads it back with _Io.FileLoadRaw.

local D3DRS_ZENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_LIGHTING, D3DRS_AMBIENT = 7, 22, 28, 137, 139
local D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND = 27, 19, 20
local W, H = 640, 480
local SPRITES = 6

-- One IEEE single-precision float, little-endian.
local function FloatBytes(x)
  if x == 0 then return string.char(0, 0, 0, 0) end
  local sign = 0
  if x < 0 then sign, x = 128, -x end
  local m, e = math.frexp(x)  -- x = m * 2^e, 0.5 <= m < 1
  local exp = e + 126
  local mant = math.floor((m * 2 - 1) * 8388608 + 0.5)
  if mant >= 8388608 then mant, exp = 0, exp + 1 end
  if exp <= 0 then return string.char(0, 0, 0, sign) end
  return string.char(math.mod(mant, 256), math.mod(math.floor(mant / 256), 256),
                     math.floor(mant / 65536) + math.mod(exp, 2) * 128, sign + math.floor(exp / 2))
end

local function Floats(list)
  local parts = {}
  for i = 1, table.getn(list) do parts[i] = FloatBytes(list[i]) end
  return table.concat(parts)
end

-- The block's memory (freed with _Io.FileClose), or nil.
local function Block(name, bytes)
  local file = "logs\\" .. name .. ".bin"
  if _Io.FileSaveString(file, bytes) ~= 0 then return nil end
  local size, block = _Io.FileLoadRaw(file)
  if size ~= string.len(bytes) then return nil end
  return block
end

local kept = {}   -- blocks the render queue points at until the next turn
local stats       -- the statistics switch (a float of 1: shown)

local function Keep(block)
  if block then table.insert(kept, block) end
  return block
end

local function FreeKept()
  for i = 1, table.getn(kept) do _Io.FileClose(kept[i]) end
  kept = {}
end

-- Screen pixels, y down: a left-handed orthographic projection from (0, 0) at the top left to
-- (W, H), depth 0 to 1, and an identity view.
local function Camera()
  local view = Keep(Block("view", Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})))
  local proj = Keep(Block("proj", Floats({2 / W, 0, 0, 0, 0, -2 / H, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1})))
  if view and proj then
    _Gfx.AddCamera(view)
    _Gfx.AddSetProjection(proj)
  end
end

-- A square of `size` pixels at (x, y), turned by `angle`.
local function World(i, x, y, size, angle)
  local c, s = math.cos(angle) * size, math.sin(angle) * size
  return Keep(Block("sprite" .. i, Floats({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, x, y, 0.5, 1})))
end

-- Lit by the ambient light only: the material's ambient colour is the square's colour, the
-- diffuse alpha its opacity.
local function Material(i, r, g, b, a)
  return Keep(Block("material" .. i, Floats({0, 0, 0, a, r, g, b, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})))
end

local COLOURS = {{1, 0.35, 0.3}, {1, 0.8, 0.25}, {0.4, 0.9, 0.4}, {0.3, 0.7, 1}, {0.75, 0.45, 1}, {1, 1, 1}}

-- The statistics switch for the present target.
function DemoPictures_Stats()
  if not stats then stats = Block("stats", FloatBytes(1)) end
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
  FreeKept()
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
