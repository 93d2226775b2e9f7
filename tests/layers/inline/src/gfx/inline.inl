// Fixture: an inline part of a renderer header that reaches up into the application.
#include "base/T_string.h"
#include "app/shell/app_callbacks.h"
