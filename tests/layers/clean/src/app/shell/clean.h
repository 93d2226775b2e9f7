// Fixture: the application may use every layer beneath it, and the shell every room beneath it.
#pragma once
#include "app/script/LuaF_app.h"
#include "app/state/app_state.h"
#include "framework/dxut_engine.h"
#include "sound/snd_dev.h"
