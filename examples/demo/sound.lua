-- Sound of the example game: a streamed Ogg loops as music, and a short plucked note plays a
-- little melody at several pitches over the first turns. (sounds\music.ogg and sounds\blip.ogg
-- are made by tools/make_demo_sounds.)
--
-- Both are resources of the game (declared in Resources_Declare, resources.lua) and loaded with
-- the other resources before the first turn.

local BLIP_RATE = 22050
-- pitch ratios of the melody: one note every NOTE_TURNS turns, panned from left to right
local MELODY = {1.0, 1.25, 1.5, 2.0, 1.5, 1.25}
local NOTE_TURNS = 8

function Sound_Setup()
  Sound_music = _Snd.Play2D("music", 0, 1)
  Cmn_Log(string.format("music note %d, %.1f s", Sound_music, _Snd.GetSampleTime("music")))
end

function Sound_Turn(turn)
  if math.mod(turn, NOTE_TURNS) ~= 0 then return end
  local i = turn / NOTE_TURNS
  local ratio = MELODY[i]
  if not ratio then return end
  local pan = (i - 1) / (table.getn(MELODY) - 1) * 2 - 1
  _Snd.Play2DEx("blip", 0, 0, 0.8, BLIP_RATE * ratio, pan)
end
