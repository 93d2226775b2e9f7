# The script-call check (cmake/check_script_calls.cmake) as tests: on the built gfx, sound and
# framework libraries, and on a fixture that calls into scripts, where it must name each call and let
# the block reference pass.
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
