#pragma once
// Each seam keeps its state beside the code it stands in for, and clears it for
// ui::testing::reset().
namespace ui::testing::detail {

void resetBoxes();        // ui/message_box.cpp: message and password boxes
void resetSaveDialogs();  // ui/platform.cpp: the file dialogs
void resetOpened();       // ui/platform.cpp: addresses and files opened
void resetTerminations(); // ui/platform.cpp: the process's end
void resetClock();        // ui/platform.cpp: the fixed time
void resetModalHooks();   // ui/dialog.cpp: hooks run inside modal runs

} // namespace ui::testing::detail
