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
