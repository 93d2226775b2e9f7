// Fixture: a header of the application named through ".." from the renderer's folder.
#pragma once
#include <../app/shell/app_callbacks.h>
