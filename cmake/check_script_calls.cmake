# Refuses a call into scripts outside the script room: the static libraries named after the script
# (gfx, sound and framework) and the objects of the application's rooms other than the script room
# may reference no function of the Lua API and no base function that runs scripts or reads or writes
# their values; the script room (app/script) does that work, and the layers and rooms beneath it get
# plain data or call a hook the script room registers, while the shell above it calls the script
# room's own functions. Base, which hosts Lua (its LUA_ files), is not given. Run as a test after the
# build:
#   cmake -DNM=<nm> [-DROOM_OBJECTS=<object>|<object>|...] -P check_script_calls.cmake [<library.a>...]
# Each room object's room is the folder after "app/" in its path; the script room's are passed over.
#
# A referenced symbol counts as a call into scripts when it is
# - a function of the Lua API (lua_*, luaL_*, luaopen_*);
# - any function that takes a script state (its signature names lua_State): base's field setters,
#   engine calls, argument readers and stack-reading block checks (LUA_BlockArg, LUA_BlockValue) all
#   read or write the values of the state they are handed;
# - one of base's host functions that reach a script state without being handed one: CurrentLuaState
#   (hands the current state out), the luacall_ functions (run a script global), LUA_SetGlobalNumber
#   (writes a global), LUA_Open, CloseCurrentLuaState and CloseAllLuaStates (make and end states,
#   which runs scripts' finalizers).
# Base's block references (LUA_BlockRef, LUA_BlockPtr, LUA_BlockTake, LUA_BlockFind, LUA_BlockCheck,
# LUA_IoBlockRef) do not count: they look a block up by its address in the engine's own registry and
# keep its memory, without touching a script state; the render layer and the world keep them.
set(LIBRARIES "")
set(past_script FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
  if(past_script)
    list(APPEND LIBRARIES "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "check_script_calls\\.cmake$")
    set(past_script TRUE)
  endif()
endforeach()
set(OBJECTS "")
if(DEFINED ROOM_OBJECTS)
  string(REPLACE "|" ";" OBJECTS "${ROOM_OBJECTS}")
endif()
if(NOT NM OR (NOT LIBRARIES AND NOT OBJECTS))
  message(FATAL_ERROR "usage: cmake -DNM=<nm> [-DROOM_OBJECTS=<object>|...] -P check_script_calls.cmake [<library.a>...]")
endif()

set(host_calls
    "CurrentLuaState|luacall_[A-Za-z0-9_]+|LUA_SetGlobalNumber|LUA_Open|CloseCurrentLuaState|CloseAllLuaStates")
set(faults "")
set(checked "")

# Appends to `faults` each call into scripts the file (a library or an object) references, named
# "<label>(<member>)" for a library's members and "<label>" for an object.
function(CheckFile file label)
  execute_process(COMMAND ${NM} -uC ${file} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${file}: ${err}")
  endif()
  # Brackets and semicolons in demangled names would split CMake's lists.
  string(REPLACE ";" "," out "${out}")
  string(REPLACE "[" "<" out "${out}")
  string(REPLACE "]" ">" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(where "${label}")
  foreach(line ${lines})
    if(line MATCHES "^([^ ].*):$")
      set(where "${label}(${CMAKE_MATCH_1})")
    elseif(line MATCHES "^ +U (.+)$")
      set(symbol "${CMAKE_MATCH_1}")
      if(symbol MATCHES "^(lua_|luaL_|luaopen_)" OR symbol MATCHES "lua_State" OR symbol MATCHES "^(${host_calls})\\(")
        list(APPEND faults "${where}: ${symbol}")
      endif()
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

foreach(lib ${LIBRARIES})
  get_filename_component(lib_name ${lib} NAME)
  CheckFile(${lib} ${lib_name})
  list(APPEND checked ${lib_name})
endforeach()
set(room_objects 0)
foreach(object ${OBJECTS})
  if(object MATCHES "/(app/script/[^/]+)$")
    continue()
  endif()
  # Named from its room on ("app/world/GO_object.cpp.o"), or whole when it lies in none.
  set(name "${object}")
  if(object MATCHES "/(app/[^/]+/[^/]+)$")
    set(name "${CMAKE_MATCH_1}")
  endif()
  CheckFile(${object} ${name})
  math(EXPR room_objects "${room_objects} + 1")
endforeach()
if(OBJECTS)
  list(APPEND checked "${room_objects} objects of the application's rooms but the script room")
endif()

if(faults)
  list(SORT faults)
  list(REMOVE_DUPLICATES faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "calls into scripts outside the script room:\n  ${text}")
endif()
list(JOIN checked ", " checked_text)
message(STATUS "no calls into scripts in: ${checked_text}")
