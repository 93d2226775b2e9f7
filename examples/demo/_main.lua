-- The example game: the start script of the main directory examples/demo.
-- It sets the engine up the way a game does (console and log, framework, stored settings, window,
-- device), runs a number of engine turns and returns, which ends the program in order. It grows as
-- the engine's libraries land.

_LibraryRegister("string_lua, table_lua, math_lua, Single, App, Sys, Io, Gfx, Snd, GO, GoL, Common")
_DoFileSearch("sound.lua")

_DoFileSearch("scene_demo.lua")
_DoFileSearch("resources.lua")
_DoFileSearch("objects.lua")
_DoFileSearch("particles.lua")

_DoFileSearch("input.lua")
_DoFileSearch("menu.lua")

local TITLE = "Tarsel demo"
local TURNS = 60
-- `make run` on a desktop passes _PLAY_: the game then goes on until its window is closed.
local PLAY_TURNS = 1000000000
local WS_OVERLAPPEDWINDOW = 13565952  -- 0x00CF0000

-- ---- Rendering ------------------------------------------------------------------------------------
-- One render order of two layers: "scene" (cleared and refilled every turn) and "overlay" (ends the
-- scene). A normal target draws the order, a present target fades the picture in over the first
-- turns and presents it. Every turn refills the scene layer before the engine renders it.
local FADE_TURNS = 30

local function RenderSetup()
  -- Game objects keep their entries in "objects", drawn with the scene's camera and lights.
  local layers = DemoPictures_Layers(Particles_Layers(SceneDemo_Layers({{name = "scene", sort_type = "desc"}, {name = "objects"}})))
  table.insert(layers, {name = "overlay"})
  _Gfx.LayerInsert(layers)
  _Gfx.OrderListAdd("demo")
  _Gfx.OrderInsert(layers)
  _Gfx.TargetAdd({order = "demo", type = "normal"})
  _Gfx.TargetAdd({type = "present", present_hidden_scr = DemoPictures_Stats()})
  _Gfx.SetFadeScreen(0, {alpha = 1, w = 640, h = 480})
  _Gfx.LayerSetActive("overlay")
  _Gfx.AddSceneEnd(0)
end

local function RenderTurn(turn)
  _Gfx.LayerSetActive("scene")
  _Gfx.LayerClear()
  -- a background that slowly turns from dark blue to teal
  local green = math.mod(turn * 2, 256)
  local background = 4278190080 + green * 256 + 96
  _Gfx.AddClearScreen(1, background, 1, 1.0, 0, 0)
  _Gfx.AddSceneBegin(0)
  _Gfx.AddStateBlock("-lights")
  SceneDemo_States(background)
  _Gfx.AddFog(1, 0, 4286611584, 3, 0, 10, 100, 0)
  _Gfx.AddObjParticle(-1)  -- no particle system yet: draws nothing
  SceneDemo_Turn()
  DemoPictures_Turn(turn)
  local fade = 1 - turn / FADE_TURNS
  if fade < 0 then fade = 0 end
  _Gfx.SetFadeScreen(0, fade)
end

-- Called by the engine after every device reset (also the first one, at creation).
function ucOnResetDevice(name)
  local w, h = _App.GetScreenSize()
  Cmn_Log(string.format("device reset: %dx%d", w, h))
end

-- Everything up to the first turn: console and log, framework, settings, window, device, the
-- render setup, resources, sound, objects, particles and input. False when there is no device.
function Demo_Setup()
  -- Nothing is logged before the console exists: the log goes to logs\demo.html in the main
  -- directory (the console window is headless here; its lines are mirrored to stderr).
  _Io.Dir_Create("logs")
  _App.ConsoleInit("demo console", TOW("logs\\demo.html"), 0, 0, 640, 240, 3)
  print(Demo_Banner())
  Cmn_Log("started " .. _App.GetStartTime() .. " with " .. _App.CommandLineSize() .. " command-line tokens")

  _App.DXUTInit(1, 1, 1)
  -- Stored graphics, sound and input settings ("hdw3.set"): read before the device is made.
  _Sys.LoadHdwSet()
  SceneDemo_ChooseDetail()
  -- A second demo started while this one runs ends here.
  _App.DXUTCreateWindow(TITLE, 0, 0, WS_OVERLAPPEDWINDOW)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then
    print("demo: no usable graphics device")
    return false
  end
  _App.DXUTMainLoopStart()
  _DoFileSearch("demo_pictures.lua")
  RenderSetup()
  Menu_Setup()
  Resources_Declare()
  Resources_Load()
  Sound_Setup()
  Objects_Start()
  Particles_Start()
  Demo_InputStart()
  return true
end

-- One turn of the game; true when the game is to end.
function Demo_Turn(turn)
  RenderTurn(turn)
  Objects_Turn()
  Sound_Turn(turn)
  -- Presses are read after the physics steps (their input turns) and before the turn that empties
  -- the key queue: see input.lua.
  local leave = Demo_InputTurn(turn)
  -- input, sound and render each turn
  _FrameMove_Update(1, 1, 1)
  if leave or Menu_quit then return true end
  if uc_exit_from_app == 1 then
    print("demo: exit requested at turn " .. turn)
    return true
  end
  return false
end

function main()
  if not Demo_Setup() then return end
  if _App.CommandLineCheck("_PLAY_") > 0 then TURNS = PLAY_TURNS end

  for turn = 1, TURNS do
    if Demo_Turn(turn) then break end
    if math.mod(turn, 20) == 0 then
      print(string.format("demo: turn %d of %d", turn, TURNS))
    end
  end

  _App.DXUTMainLoopEnd()
  print("demo: main returns")
end
