-- A first game: a window with a scene, a sound, a moving object and a dialog.
-- Walked through in docs/writing_a_game.md, whose Lua blocks pasted in order are this file. The
-- files beside it are made by the project: level.bmf and ball.bmf by tools/make_example_scenes,
-- ding.wav by tests/docs/first_game_assets_test.cpp.
--
--   cd examples/first_game && ../../build/release/engine _PLAY_

_LibraryRegister("string_lua, table_lua, math_lua, Single, App, Sys, UD, Gfx, Snd, GO, GoL")

local TURNS = 40                 -- turns a plain run lasts; _PLAY_ goes on until the window closes
local WS_OVERLAPPEDWINDOW = 13565952  -- 0x00CF0000: a window with a title bar, a frame and buttons
local SKY = 4285239240           -- ARGB 0xFF6B8FC8: a pale blue
local EVENT_BUTTON_CLICKED = 257 -- the dialog event of a button click (see docs/gfx_dlg.md)
local DING_BUTTON, DING_COUNT = 1, 2  -- the ids of the dialog's two controls

Dings = 0

local function LoadResources()
  _Sys.Res_SetId(0)
  _Sys.Res_SetScene({name = "level", file = "level.bmf", no_shadow = 1})
  _Sys.Res_SetScene({name = "ball", file = "ball.bmf", no_shadow = 1})
  _Sys.Res_SetSound2d("ding", "ding", 2)  -- ding.wav (or ding.ogg)
  return _Sys.Res_Load()
end

-- One order of three layers: the level (cleared to the sky, lit), the game objects, the end of
-- the scene. A normal target draws the order; the present target draws the dialogs and presents.
local function SetUpRendering()
  _Gfx.LayerInsert({{name = "world"}, {name = "objects"}, {name = "end"}})
  _Gfx.OrderListAdd("frame")
  _Gfx.OrderInsert({{name = "world"}, {name = "objects"}, {name = "end"}})
  _Gfx.TargetAdd({order = "frame", type = "normal"})
  _Gfx.TargetAdd({type = "present"})
  _Gfx.LayerSetActive("world")
  _Gfx.AddClearScreen(1, SKY, 1, 1.0, 0, 0)
  _Gfx.AddSceneBegin(0)
  _Gfx.AddAllLightsClear()   -- lights count up until cleared: start every frame with none
  _Gfx.AddStateBlock("+lights")
  _Gfx.AddObjScene("level")  -- its camera sets the view, its lamp lights the scene
  _Gfx.LayerSetActive("end")
  _Gfx.AddSceneEnd(0)
end

-- The ball's frame function: called every move; turns the ball back at x = -3 and x = 3.
function Game_BallMove(ball, number, dt)
  local x, y, z = _GO.GetPos(ball)
  local vx, vy, vz = _GO.GetVelPhi(ball)
  if (x > 3 and vx > 0) or (x < -3 and vx < 0) then _GO.SetVelPhi(ball, -vx, vy, vz) end
  return 0
end

local function MakeBall()
  local ball = _GO.Create(-2.8, 1.2, -1.5, {
    o = {type = "scene_mesh", mesh = "ball", sub = "Ball", layer = "objects", move = "ph"},
    g = {f = "Game_BallMove"},
  })
  if ball then _GO.SetVelPhiAll(ball, 2, 0, 0) end
  return ball
end

-- The dialog's event handler: the engine calls it with every dialog event while "menu" is current.
function Game_OnMenu(event, id, control)
  if event == EVENT_BUTTON_CLICKED and id == DING_BUTTON then
    _Snd.PlayEasy("ding")
    Dings = Dings + 1
    _Gfx.Dlg({kind = 117, ID = DING_COUNT, Text = TOW("Dings: " .. Dings)})
  end
  return 1
end

local function MakeMenu()
  _Gfx.Dlg({kind = 1, name = "menu", visible = 1})
  _Gfx.Dlg({kind = 6, name = "Game_OnMenu"})
  _Gfx.Dlg({kind = 11, x = 20, y = 20})
  _Gfx.Dlg({kind = 10, width = 200, height = 90})
  _Gfx.Dlg({kind = 15, cAll = {a = 0.75, r = 0.1, g = 0.1, b = 0.3}})
  _Gfx.Dlg({kind = 102, ID = DING_BUTTON, Text = TOW("Ding!"), x = 10, y = 10, width = 180, height = 32})
  _Gfx.Dlg({kind = 101, ID = DING_COUNT, Text = TOW("Dings: 0"), x = 10, y = 52, width = 180, height = 24})
end

-- Called after the device is made and after every reset.
function ucOnResetDevice(name)
  local w, h = _App.GetScreenSize()
  print(string.format("first game: screen %dx%d", w, h))
end

function main()
  _App.DXUTInit(1, 1, 1)
  _Sys.LoadHdwSet()
  _App.DXUTCreateWindow("First game", 0, 0, WS_OVERLAPPEDWINDOW)
  if _App.DXUTCreateDevice(1, 640, 480) ~= 1 then
    print("first game: no usable graphics device")
    return 1
  end
  _App.DXUTMainLoopStart()

  print("first game: resources loaded, " .. LoadResources() .. " failed")
  SetUpRendering()
  local ball = MakeBall()
  MakeMenu()
  print("first game: ding note " .. _Snd.PlayEasy("ding"))

  local turns = TURNS
  if _App.CommandLineCheck("_PLAY_") > 0 then turns = 1000000000 end
  local x0 = _GO.GetPos(ball)
  for turn = 1, turns do
    _GoL.FrameMove(1)
    _FrameMove_Update(1, 1, 1)
    if uc_exit_from_app == 1 then break end
  end
  local x1 = _GO.GetPos(ball)
  print(string.format("first game: the ball went from x = %.2f to x = %.2f", x0, x1))
  print("first game: " .. _Gfx.Dlg({kind = 116, ID = DING_COUNT}))

  _App.DXUTMainLoopEnd()
  return 0
end
