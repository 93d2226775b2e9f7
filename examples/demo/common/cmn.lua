-- The common script of the example game, run by the module "Common".

function Demo_Banner()
  local debug = "off"
  if _AskEngine and _AskEngine("_DEBUG_") == 1 then debug = "on" end
  return "demo: engine host started (debug " .. debug .. ")"
end

-- The console hands typed lines to this function.
function Cmn_ExecuteString(line)
  local chunk = loadstring(line)
  if chunk then chunk() end
end
