// Fixture: an include of the application named through a macro.
#pragma once
#define ENGINE_UP_HEADER "app/shell/app_callbacks.h"
#include ENGINE_UP_HEADER
