// The main window's accelerator table and its toolbar, as data. The menu
// bar is built from the commands' records (BuildMainMenuBar); the keys that
// an item's caption names after its tab are given here.
#include <cstdint>
#include <vector>

#include "command/menu_dispatcher.h"
#include "shell/main_window.h"
#include "platform/win/menus.h"
#include "lexory/ids.h"

namespace shell {

namespace win = platform::win;

// Builds the window's keyboard shortcuts and its toolbar as plain tables, made afresh on each call
// and returned by value. The two share no state and meet only in the command ids: Ctrl+S and the
// save button both carry kMenuFileSave, so either way in leads to the same command.
std::vector<win::Accelerator> MainAcceleratorEntries() {
  using win::FCONTROL;
  using win::FSHIFT;
  using win::FVIRTKEY;
  auto key = [](uint8_t flags, int k, int command) {
    // FVIRTKEY makes the key a virtual-key code, and for letters that is the capital's character
    // code; a lower-case 'a' (0x61) would mean a numeric keypad key.
    return win::Accelerator{static_cast<uint8_t>(FVIRTKEY | flags), static_cast<uint16_t>(k),
                            static_cast<uint16_t>(command)};
  };
  // Modifiers tell entries with the same key apart: F12 alone is Save As, with Ctrl Open, with
  // Shift Save.
  return {
      key(FCONTROL, 'A', kMenuFileSaveAs),
      key(0, win::VK_F12, kMenuFileSaveAs),
      key(FCONTROL, 'B', kMenuAnnotationsMoveBackward),
      key(FCONTROL, 'C', kMenuEditCopy),
      key(FCONTROL, 'D', kMenuAnnotationsDelete),
      key(FCONTROL, 'F', kMenuAnnotationsMoveForward),
      key(FCONTROL, 'K', kMenuAnnotationsSelectNext),
      key(FCONTROL, 'L', kMenuAnnotationsSelectPrevious),
      key(FCONTROL, 'N', kMenuFileNew),
      key(FCONTROL, 'O', kMenuFileOpen),
      key(FCONTROL, win::VK_F12, kMenuFileOpen),
      key(FCONTROL, 'P', kMenuFilePrint),
      key(FCONTROL, 'S', kMenuFileSave),
      key(FSHIFT, win::VK_F12, kMenuFileSave),
      key(FCONTROL, 'V', kMenuEditPaste),
      key(0, win::VK_DELETE, kMenuEditClear),
      key(FSHIFT, win::VK_DELETE, kMenuEditCut),
      key(FCONTROL, 'X', kMenuEditCut),
      key(0, win::VK_F11, kMenuComputeProperties),
      // The key every user tries first to take an edit back.
      key(FCONTROL, 'Z', kMenuEditUndo),
  };
}

std::vector<win::ToolbarButton> MainToolbarButtons() {
  std::vector<win::ToolbarButton> buttons;
  auto add = [&](int id, int image, bool group) {
    win::ToolbarButton b;
    b.id = id;
    b.image = image;
    b.checkGroup = group;
    buttons.push_back(b);
  };
  // A default-constructed button, with no id or image set, stands for the gap.
  auto separator = [&] { buttons.push_back(win::ToolbarButton{}); };
  for (int i = 0; i < 8; ++i) add(kFirstToolButton + i, i, true);
  separator();
  // Carries on from the loop above, so the last id is 10288 + 11 = 10299, kLastToolButton.
  for (int i = 8; i < 12; ++i) add(kFirstToolButton + i, i, true);
  separator();
  for (int i = 0; i < 4; ++i) add(kFirstBuildKey + i, 12 + i, true);
  separator();
  add(kMenuFileNew, 16, false);
  add(kMenuFileOpen, 17, false);
  add(kMenuFileSave, 18, false);
  separator();
  add(kMenuEditCut, 19, false);
  add(kMenuEditCopy, 20, false);
  add(kMenuEditPaste, 21, false);
  separator();
  add(kMenuFilePrint, 22, false);
  // Image 23 is passed over here; the numbers index the image strip, not the button's position.
  add(kMenuHelpIndex, 24, false);
  return buttons;
}

}  // namespace shell
