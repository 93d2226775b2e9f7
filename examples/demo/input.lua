-- The demo's input: keyboard and mouse as the standard two-player mode (or a DirectInput pad when
-- one is there), read once per turn through _Inp. Fire (space, Enter, Z or the left button) and
-- Escape are reported; Escape ends the demo early.
_LibraryRegister("Input")

function Demo_InputStart()
  _Inp.CheckDevices()
  if uc_inp_init.di_devices == 0 then _Inp.SetActiveDevice({start_device = 0}) end
  _Inp.Start()
  _Inp.SetPlayers(_Inp.GetMaxPlayers())
  Cmn_Log(string.format("input: %d players (DirectInput devices %d, raw mice %d)", _Inp.GetMaxPlayers(),
                        uc_inp_init.di_devices, uc_inp_init.rawi_devices))
end

-- Returns true when the player asked to leave.
function Demo_InputTurn(turn)
  for p = 0, _Inp.GetMaxPlayers() - 1 do
    if _Inp.Map_Pressed(p, 4) == 1 then Cmn_Log(string.format("input: player %d fires at turn %d", p + 1, turn)) end
  end
  return _Inp.Map_Pressed(0, 6) == 1
end
