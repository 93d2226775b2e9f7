// Fixture: the world reaching up into the shell.
#pragma once
#include "app/resources/res_mngr.h"
#include "app/shell/app_main.h"
