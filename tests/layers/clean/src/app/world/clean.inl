// Fixture: an inline part of the world that reads resources and state, in quotes and brackets.
#include <cstdio>
#include "app/resources/res_mngr.h"
#include <app/state/app_state.h>
#include <gfx/g_texture.h>
