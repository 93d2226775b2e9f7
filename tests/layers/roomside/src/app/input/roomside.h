// Fixture: input reaching sideways into the world.
#pragma once
#include "app/state/app_state.h"
#include "app/world/GO_list.h"
