# The engine's layers, from the bottom up, and what each one may use beneath it. Read by the build
# (one static library per layer, linked in this direction) and by check_layers.cmake.
set(ENGINE_LAYERS platform base gfx sound framework app)
set(ENGINE_LAYER_DEPS_platform "")
set(ENGINE_LAYER_DEPS_base platform)
set(ENGINE_LAYER_DEPS_gfx base platform)
set(ENGINE_LAYER_DEPS_sound base platform)
set(ENGINE_LAYER_DEPS_framework gfx sound base platform)
set(ENGINE_LAYER_DEPS_app framework gfx sound base platform)

# The application's rooms (folders of src/app/, all in the app library), from the bottom up, and
# the rooms each one may use beneath it: the shell starts, turns and stops the engine and registers
# what the rooms below call upward; the script libraries bind the world, the resources and input;
# the world reads resources; state is what the rooms read (the application's sub-key, the calls
# the shell registers for the rooms below). Input uses only state; resources use no other room.
set(ENGINE_APP_ROOMS state input resources world script shell)
set(ENGINE_ROOM_DEPS_state "")
set(ENGINE_ROOM_DEPS_input state)
set(ENGINE_ROOM_DEPS_resources "")
set(ENGINE_ROOM_DEPS_world resources state)
set(ENGINE_ROOM_DEPS_script world resources input state)
set(ENGINE_ROOM_DEPS_shell script world resources input state)
