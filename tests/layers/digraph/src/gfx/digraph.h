// Fixture: an include of the application spelt with the "%:" digraph.
#pragma once
%:include "app/shell/app_callbacks.h"
