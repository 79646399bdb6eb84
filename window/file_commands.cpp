// Placeholder: filled in by its own change. The two handlers do nothing until then.

#include "window/frmMain.h"

void frmMain::cmdLoad_Click() {}
void frmMain::cmdSave_Click() {}
