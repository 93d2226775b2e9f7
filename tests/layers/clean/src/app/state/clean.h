// Fixture: the state room uses only the layers beneath the application.
#pragma once
#include "base/engine_host.h"
