// Fixture: a renderer header that reaches up into the application.
#pragma once
#include "base/T_string.h"
#include "app/shell/app_state.h"
