// The GUI side of the input turn: the players move the software cursor (or the system cursor
// places it), and the held GUI button becomes left-button messages for the dialogs.
#pragma once

void APP_GuiCursorTurn();
