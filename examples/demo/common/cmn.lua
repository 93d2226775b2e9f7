-- The common script of the example game, run by the module "Common".

function Demo_Banner()
  local debug = "off"
  if _AskEngine and _AskEngine("_DEBUG_") == 1 then debug = "on" end
  return "demo: engine host started (debug " .. debug .. ")"
end

-- A line for the player's terminal.
function Cmn_Log(text)
  print("demo: " .. text)
end

-- The console hands typed lines to this function: each is run as a chunk of Lua, and a line that
-- does not compile is reported instead.
function Cmn_ExecuteString(line)
  local chunk, err = loadstring(line)
  if chunk then
    chunk()
  else
    print("demo: " .. tostring(err))
  end
end
