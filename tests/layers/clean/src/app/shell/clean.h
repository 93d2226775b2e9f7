// Fixture: the application may use every layer beneath it.
#pragma once
#include "app/shell/app_state.h"
#include "framework/dxut_engine.h"
#include "sound/snd_dev.h"
