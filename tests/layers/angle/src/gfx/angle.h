// Fixture: a renderer header that reaches up into the application in angle brackets.
#pragma once
#include <vector>
#include <app/shell/app_callbacks.h>
