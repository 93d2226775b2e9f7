// Fixture: the sound layer reaching sideways into rendering.
#pragma once
#include "gfx/g_texture.h"
