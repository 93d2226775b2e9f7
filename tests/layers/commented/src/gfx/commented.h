// Fixture: an include of the application with a comment inside the directive.
#pragma once
#include /* the callbacks */ "app/shell/app_callbacks.h"
