-- The example game's resources: declared by name in two load groups and loaded group by group
-- behind the loading screen. Group 0 holds what every part of the game uses (sounds, the effect,
-- which is loaded at graphics quality 2 and above), group 1 the scene and the texture of the demo level; the level's group could be deleted and
-- loaded again without touching group 0.

Resources_frames = 0

-- The loading screen: the engine calls these while it loads (at most one frame every 0.05 s).
function ucLoadingScreenInfoClear(a)
  Resources_frames = 0
  return 0
end

function ucLoadingScreenInfo(a)
  Resources_frames = Resources_frames + 1
  return 0
end

function Resources_Declare()
  _Sys.Res_SetId(0)
  _Sys.Res_SetSound("music", "sounds\\music", "stream music cvol", 1, 1, 10)
  _Sys.Res_SetSound2d("blip", "sounds\\blip", 4)
  _Sys.Res_SetEffect({name = "demo_fx", file = "demo.fx"})
  _Sys.Res_SetId(1)
  _Sys.Res_SetScene({name = "demo_scene", file = "demo_scene.bmf", no_shadow = 1})
  _Sys.Res_SetTexture({name = "demo_tex", width = 64, height = 64, uv_whxy = {{{32, 32, 0, 0}, {32, 32, 32, 0}}}})
end

-- Loads both groups; 0 when everything loaded. The scene's extended material needs the effect of
-- group 0 and must exist before the scene of group 1 is built.
function Resources_Load()
  SceneDemo_CheckDetail()
  _Gfx.LoadingScreenInfoState(1)
  local failed = 0
  for group = 0, 1 do
    _Sys.Res_SetId(group)
    failed = failed + _Sys.Res_Load()
    if group == 0 then SceneDemo_Materials() end
  end
  _Gfx.LoadingScreenInfoState(0)
  SceneDemo_Start()
  Cmn_Log(string.format("resources loaded (%d failed groups, %d loading frames)", failed, Resources_frames))
  return failed
end
