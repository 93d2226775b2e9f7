// Fixture: includes that follow the layers.
#pragma once
#include <cstdio>
#include "base/T_string.h"
#include "gfx/g_texture.h"
#include "platform/text.h"
