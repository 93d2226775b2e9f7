// Fixture: an application header that lies in none of its rooms.
#pragma once
#include "base/T_string.h"
