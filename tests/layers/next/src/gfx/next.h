// Fixture: an include of the application through #include_next.
#pragma once
#include_next "app/shell/app_callbacks.h"
