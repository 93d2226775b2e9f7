-- The example game's menu: a small dialog in the lower right corner with a slider for the music
-- volume and a button that quits. The mouse works it (the GUI follows the system cursor).

local MENU_QUIT, MENU_MUSIC, MENU_LABEL = 1, 2, 3
local EVENT_BUTTON_CLICKED, EVENT_SLIDER_VALUE_CHANGED = 257, 1281
local FX_VOLUME = 100

Menu_quit = false

-- GUI texts are UTF-16 byte strings.
local function W(s) return (string.gsub(s, ".", "%0\0")) end

function Menu_Setup()
  _Gfx.Dlg({kind = 1, name = "menu", visible = 1})
  _Gfx.Dlg({kind = 6, name = "Menu_OnEvent"})
  _Gfx.Dlg({kind = 11, x = 420, y = 350})
  _Gfx.Dlg({kind = 10, width = 200, height = 110})
  _Gfx.Dlg({kind = 15, cAll = {a = 0.7, r = 0.1, g = 0.1, b = 0.25}})
  _Gfx.Dlg({kind = 101, ID = MENU_LABEL, Text = W("Music volume"), x = 10, y = 6, width = 180, height = 20})
  _Gfx.Dlg({kind = 106, ID = MENU_MUSIC, x = 10, y = 30, width = 180, height = 22, min = 0, max = 100, value = 100})
  _Gfx.Dlg({kind = 102, ID = MENU_QUIT, Text = W("Quit"), x = 50, y = 66, width = 100, height = 32})
end

-- The dialog's event handler: events of its controls, made by the player.
function Menu_OnEvent(event, id, control)
  if id == MENU_QUIT and event == EVENT_BUTTON_CLICKED then
    Cmn_Log("menu: quit")
    Menu_quit = true
  elseif id == MENU_MUSIC and event == EVENT_SLIDER_VALUE_CHANGED then
    local volume = _Gfx.Dlg({kind = 113, ID = MENU_MUSIC})
    Cmn_Log("menu: music volume " .. volume)
    _Snd.SetGlobalVolume(FX_VOLUME, volume)
    -- The setting reaches notes as they start or are adjusted: the music playing now takes it when
    -- its own volume (full, as sound.lua plays it) is handed over again.
    if Sound_music and Sound_music ~= 0 then _Snd.AdjustNoteVol(Sound_music, 0, 1) end
  end
  return 1
end
