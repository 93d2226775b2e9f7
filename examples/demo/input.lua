-- The demo's input: keyboard and mouse as the standard two-player mode (or a DirectInput pad when
-- one is there), read once per frame through _Inp. Fire (space, Enter, Z or the left button) and
-- Escape are reported; Escape ends the demo early.
--
-- A frame may hold several input turns: _FrameMove_Update runs one, and _GoL.FrameMove(1) one more
-- after every whole 0.01 s physics step (four in a frame of 35 ms). Hold counts count turns, so a
-- press made during the frame reads 1 to 4 by the time the script looks, and a tap pressed and let go
-- within one of those turns reads 0 again. So the demo reads a press once with two things that do not
-- depend on how many turns ran:
-- * the key queue: _Inp.IsKeyDownNow tells whether a key went down since the last _FrameMove_Update
--   began (only that turn empties the queue; the physics steps' turns add to it), so the demo reads it
--   once per frame, just before _FrameMove_Update;
-- * the slot against the last read: a slot held now that was not held when the script last looked
--   (the mouse button, a pad, and keys still held).
_LibraryRegister("Input")

local VK_RETURN, VK_ESCAPE, VK_SPACE, VK_NUMPAD0, VK_Z = 13, 27, 32, 96, 90
-- The keys that fire for player 0 in the keyboard-and-mouse mode.
local FIRE_KEYS = {VK_RETURN, VK_SPACE, VK_NUMPAD0, VK_Z}

-- Whether each player's slot was held at the last read: [player * 23 + slot] = true.
local heldBefore = {}

function Demo_InputStart()
  _Inp.CheckDevices()
  if uc_inp_init.di_devices == 0 then _Inp.SetActiveDevice({start_device = 0}) end
  _Inp.Start()
  _Inp.SetPlayers(_Inp.GetMaxPlayers())
  Cmn_Log(string.format("input: %d players (DirectInput devices %d, raw mice %d)", _Inp.GetMaxPlayers(),
                        uc_inp_init.di_devices, uc_inp_init.rawi_devices))
end

-- True when the slot is held now and was not at the last read: once per press however many input
-- turns ran in between. Call it once per frame for each slot it watches.
local function NewlyHeld(player, slot)
  local key = player * 23 + slot
  local now = _Inp.Map_State(player, slot) ~= 0
  local before = heldBefore[key]
  heldBefore[key] = now
  return now and not before
end

-- True when one of the keys went down since the last _FrameMove_Update began.
local function KeyWentDown(keys)
  for i = 1, table.getn(keys) do
    if _Inp.IsKeyDownNow(keys[i]) == 1 then return true end
  end
  return false
end

-- Call once per frame, after _GoL.FrameMove and before _FrameMove_Update. Returns true when the
-- player asked to leave.
function Demo_InputTurn(turn)
  for p = 0, _Inp.GetMaxPlayers() - 1 do
    local fire = NewlyHeld(p, 4)
    -- A tap of a key shorter than one input turn has gone from the slot by now, but not from the queue.
    if p == 0 and KeyWentDown(FIRE_KEYS) then fire = true end
    if fire then Cmn_Log(string.format("input: player %d fires at turn %d", p + 1, turn)) end
  end
  local escape = NewlyHeld(0, 6)
  if KeyWentDown({VK_ESCAPE}) then escape = true end
  if escape then Cmn_Log(string.format("input: Escape at turn %d", turn)) end
  return escape
end
