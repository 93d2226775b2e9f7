// Fixture: a header named without its layer.
#pragma once
#include "text.h"
