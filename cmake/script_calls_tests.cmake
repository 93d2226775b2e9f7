# The script-call check (cmake/check_script_calls.cmake) as tests: on the built gfx, sound and
# framework libraries and the objects of the application's rooms (the app library's and the entry's),
# on a fixture that calls into scripts, where it must name each call and let the block reference
# pass, and on a fixture tree of rooms, where it must refuse each room's calls but the script room's.
add_library(script_calls_fixture STATIC ${CMAKE_SOURCE_DIR}/tests/layers/script_calls/calls_lua.cc)
target_include_directories(script_calls_fixture PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(script_calls_fixture PRIVATE ${ENGINE_WARNINGS})
target_link_libraries(script_calls_fixture PRIVATE PkgConfig::LUA)

add_test(NAME ScriptCallCheck.NoLayerBeneathTheScriptRoomCallsLua
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -P ${CMAKE_SOURCE_DIR}/cmake/check_script_calls.cmake
    $<TARGET_FILE:engine_gfx> $<TARGET_FILE:engine_sound> $<TARGET_FILE:engine_framework>)
add_test(NAME ScriptCallCheck.NamesEachCallAndLetsABlockReferencePass
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -P ${CMAKE_SOURCE_DIR}/cmake/check_script_calls.cmake
    $<TARGET_FILE:script_calls_fixture>)
set_tests_properties(ScriptCallCheck.NamesEachCallAndLetsABlockReferencePass PROPERTIES
  PASS_REGULAR_EXPRESSION "calls_lua\\.cc\\.o\\): CurrentLuaState\\(\\).*calls_lua\\.cc\\.o\\): LUA_SetFieldInt\\(lua_State\\*, char const\\*, int\\).*calls_lua\\.cc\\.o\\): lua_gettop"
  FAIL_REGULAR_EXPRESSION "LUA_BlockRef")

add_test(NAME ScriptCallCheck.NoRoomButTheScriptRoomCallsLua
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
    "-DROOM_OBJECTS=$<JOIN:$<TARGET_OBJECTS:engine_app>,|>|$<JOIN:$<TARGET_OBJECTS:engine>,|>"
    -P ${CMAKE_SOURCE_DIR}/cmake/check_script_calls.cmake)
add_library(script_calls_rooms_fixture OBJECT
  ${CMAKE_SOURCE_DIR}/tests/layers/roomscripts/app/world/calls_lua.cpp
  ${CMAKE_SOURCE_DIR}/tests/layers/roomscripts/app/shell/opens_state.cpp
  ${CMAKE_SOURCE_DIR}/tests/layers/roomscripts/app/script/binds.cpp)
target_include_directories(script_calls_rooms_fixture PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(script_calls_rooms_fixture PRIVATE ${ENGINE_WARNINGS})
target_link_libraries(script_calls_rooms_fixture PRIVATE PkgConfig::LUA)
add_test(NAME ScriptCallCheck.RefusesARoomOtherThanTheScriptRoomCallingLua
  COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
    "-DROOM_OBJECTS=$<JOIN:$<TARGET_OBJECTS:script_calls_rooms_fixture>,|>"
    -P ${CMAKE_SOURCE_DIR}/cmake/check_script_calls.cmake)
set_tests_properties(ScriptCallCheck.RefusesARoomOtherThanTheScriptRoomCallingLua PROPERTIES
  PASS_REGULAR_EXPRESSION "calls into scripts outside the script room:.*app/shell/opens_state\\.cpp\\.o: LUA_Open\\(unsigned char\\).*app/world/calls_lua\\.cpp\\.o: CurrentLuaState\\(\\).*app/world/calls_lua\\.cpp\\.o: LUA_SetFieldFloat\\(lua_State\\*, char const\\*, float\\).*app/world/calls_lua\\.cpp\\.o: lua_gettop"
  FAIL_REGULAR_EXPRESSION "app/script/|LUA_BlockRef")
