-- The example game: the start script of the main directory examples/demo.
-- It opens the engine libraries it uses, runs a number of engine turns and returns, which ends the
-- program in order. It grows as the engine's libraries land.

_LibraryRegister("string_lua, table_lua, math_lua, Single, Common")

local TURNS = 120

function main()
  print(Demo_Banner())
  for turn = 1, TURNS do
    -- input, sound and render each turn
    _FrameMove_Update(1, 1, 1)
    if uc_exit_from_app == 1 then
      print("demo: exit requested at turn " .. turn)
      break
    end
    if math.mod(turn, 40) == 0 then
      print(string.format("demo: turn %d of %d", turn, TURNS))
    end
  end
  print("demo: main returns")
end

-- ---- Rendering ------------------------------------------------------------------------------------
-- One render order of two layers: "scene" (cleared and refilled every turn) and "overlay" (ends the
-- scene). A normal target draws the order, a present target fades the picture in over the first
-- turns and presents it. Every engine turn refills the scene layer before the engine renders it.
_LibraryRegister("Gfx")

local FADE_TURNS = 30

local function RenderSetup()
  _Gfx.LayerInsert({{name = "scene", sort_type = "desc"}, {name = "overlay"}})
  _Gfx.OrderListAdd("demo")
  _Gfx.OrderInsert({{name = "scene"}, {name = "overlay"}})
  _Gfx.TargetAdd({order = "demo", type = "normal"})
  _Gfx.TargetAdd({type = "present"})
  _Gfx.SetFadeScreen(0, {alpha = 1, w = 640, h = 480})
  _Gfx.LayerSetActive("overlay")
  _Gfx.AddSceneEnd(0)
end

local function RenderTurn(turn)
  _Gfx.LayerSetActive("scene")
  _Gfx.LayerClear()
  -- a background that slowly turns from dark blue to teal
  local green = math.mod(turn * 2, 256)
  _Gfx.AddClearScreen(1, 4278190080 + green * 256 + 96, 1, 1.0, 0, 0)
  _Gfx.AddSceneBegin(0)
  _Gfx.AddStateBlock("-lights")
  _Gfx.AddFog(1, 0, 4286611584, 3, 0, 10, 100, 0)
  _Gfx.AddObjParticle(-1)  -- no particle system yet: draws nothing
  local fade = 1 - turn / FADE_TURNS
  if fade < 0 then fade = 0 end
  _Gfx.SetFadeScreen(0, fade)
end

local EngineTurn = _FrameMove_Update
local renderTurns = 0
function _FrameMove_Update(input, sound, render)
  if renderTurns == 0 then RenderSetup() end
  renderTurns = renderTurns + 1
  RenderTurn(renderTurns)
  return EngineTurn(input, sound, render)
end
