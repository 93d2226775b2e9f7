// Fixture: an include of the application continued over two lines, which the compiler joins.
#pragma once
#include \
    "app/shell/app_callbacks.h"
