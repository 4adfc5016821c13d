// The Help menu: contents, help on help, the help topics, the manual, the
// tutorials and Home.
#pragma once

// Registers the Help menu's commands.
void RegisterHelpMenu();
