# The engine's layers, from the bottom up, and what each one may use beneath it. Read by the build
# (one static library per layer, linked in this direction) and by check_layers.cmake.
set(ENGINE_LAYERS platform base gfx sound framework app)
set(ENGINE_LAYER_DEPS_platform "")
set(ENGINE_LAYER_DEPS_base platform)
set(ENGINE_LAYER_DEPS_gfx base platform)
set(ENGINE_LAYER_DEPS_sound base platform)
set(ENGINE_LAYER_DEPS_framework gfx sound base platform)
set(ENGINE_LAYER_DEPS_app framework gfx sound base platform)
