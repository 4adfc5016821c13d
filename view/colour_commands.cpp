/*
 * Turns a colour choice from a menu dialog or a text command into an index from -1 to 11 and
 * writes it into the points of atoms or residues. Both entry ways meet in ColorAtomsByIndex and
 * ColorResiduesByIndex, which pick the selection or, without one, the whole workspace. Residue
 * colours can also be remembered as defaults, which RestoreSelectedResidueColours later paints
 * back. The switches and the remembered colours share one static state, and RegisterColourCommands
 * has to run before the dialogs are opened, since it registers their templates.
 */
#include "view/colour_commands.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/atoms_bonds.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/settings_codecs.h"
#include "core/structure_helpers.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/window_system.h"
#include "view/display_dialogs.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"

namespace view {

namespace win = platform::win;

namespace {

constexpr uint32_t kByElement = 127;
constexpr uint16_t kNameCommand = 0x804;  // writable, one text
constexpr int kNameLength = 64;

struct ColourState {
  bool secondarySwitch = false;
  bool byElement = true;
  // Keyed by serial and not by node address, so the map holds no pointer that could outlive its
  // residue.
  std::unordered_map<uint64_t, uint32_t> savedResidueColour;  // residue serial -> colour
};

ColourState& ColourCommandsState() {
  static ColourState state;
  return state;
}

// Real indices end at 11, so 127, the largest seven-bit value, cannot be mistaken for one.
uint32_t ColourCode(int32_t index) { return index < 0 ? kByElement : static_cast<uint32_t>(index) & 0x7F; }

void Paint(ProjectedPoint* point, uint32_t colour) {
  // Masks both sides: the other bits of the word survive, and a colour too large for its field
  // cannot spill into them.
  point->colourWord = (point->colourWord & ~kColourIndexMask) | (colour & kColourIndexMask);
}

bool NothingOrEverythingSelected() {
  const int32_t selected = CountSelectedAtoms(true);
  // No selection counts as everything because a residue colouring then reaches the whole
  // workspace.
  return selected == 0 || selected == CountShownAtoms(false);
}

// The residues of the selected atoms, each once, in selection order; every
// residue of the workspace when nothing is selected.
template <typename F>
void ForEachTargetResidue(F f) {
  const NamedSelection* list = GetCurrentSelection();
  if (list != nullptr && list->count > 0) {
    // A residue turns up once per selected atom; the set lets the first one through and drops the
    // rest.
    std::unordered_set<ResidueNode*> seen;
    for (int32_t i = 0; i < list->count; ++i) {
      ResidueNode* residue = ResidueOf(list->atoms[i]);
      if (residue != nullptr && seen.insert(residue).second) f(residue);
    }
    return;
  }
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return;
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType) f(static_cast<ResidueNode*>(r));
  }
}

// The index of a colour name in a word list (-1 to 11), or raises 15504.
int32_t ColourIndexOfName(int32_t item, int32_t listId, const char* name) {
  // The first word of the list stands for by element or default, so list positions run one ahead
  // of colour indices: word 0 gives -1, word 1 gives 0 and word 12 gives 11. A null name is looked
  // up as empty text.
  const int32_t word = FindListWord(listId, name != nullptr ? name : "");
  if (word < 0 || word > 12) RaiseError(kErrColourName, GetItemName(item).c_str(), name != nullptr ? name : "");
  return word - 1;
}

std::string ReadName(int32_t item, ValueBuffer* arguments) {
  const bool parenthesised = OpenArgumentList(arguments);
  char name[kNameLength] = {};
  if (!IsTextValueBuffer(arguments)) {
    int32_t word = 0;
    if (ReadValueLong(arguments, &word)) {
      std::string text;
      // A number is translated through the same list that the name is checked against afterwards.
      // If the list has no text for it, its digits are returned, so that an error can quote what
      // was entered.
      LoadListWord(&text, word, item == kItemColorSelection ? kColourWordsList : kResidueColourWords, 0);
      return text.empty() ? std::to_string(word) : text;
    }
  }
  if (!ReadValueString(arguments, name, sizeof name)) RaiseError(kErrColourName, GetItemName(item).c_str(), "");
  EndArgumentList(arguments, parenthesised);
  return name;
}

void OnColorSelection(int32_t item, ValueBuffer* arguments) {
  ColorSelectionByName(item, ReadName(item, arguments).c_str());
}

void OnColorSecondary(int32_t item, ValueBuffer* arguments) {
  ColorSecondaryByName(item, ReadName(item, arguments).c_str());
}

void NoValue(int32_t, ValueBuffer*) {}

// WM_COMMAND carries the control id in the low word and the notification code in the high word.
uint32_t LowWord(win::WParam w) { return static_cast<uint32_t>(w) & 0xFFFF; }
uint32_t HighWord(win::WParam w) { return (static_cast<uint32_t>(w) >> 16) & 0xFFFF; }

// Dialogs 11 and 161: two radio groups of the thirteen choices; one of them
// is shown (atoms for 11, residues for 161).
intptr_t RunColourDialog(int number, int32_t* choice) {
  const bool residues = number == kSecondaryColorDialog;
  // The procedure writes through the caller's choice pointer while the dialog runs, so that
  // variable has to live until RunModalDialog returns.
  auto proc = [=](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
    const int first = residues ? kResidueColorFirst : kAtomColorFirst;
    switch (message) {
      case win::WM_INITDIALOG: {
        win::PlaceWindow(dialog, number, true, GetMainWindowHandle());
        *choice = -1;
        for (int group : {kAtomColorFirst, kResidueColorFirst}) {
          win::CheckRadioButton(dialog, group, group + kColorChoiceCount - 1, group);
          for (int user = 0; user < 4; ++user) win::SetDlgItemText(dialog, group + 9 + user, GetUserColorName(user));
        }
        // Both groups occupy the same places in the template. The one not wanted is disabled as
        // well as hidden, to keep it out of keyboard use.
        const int hidden = residues ? kAtomColorFirst : kResidueColorFirst;
        for (int i = 0; i < kColorChoiceCount; ++i) {
          win::ShowDlgItem(dialog, hidden + i, false);
          win::EnableDlgItem(dialog, hidden + i, false);
        }
        win::EnableDlgItem(dialog, kDefineUserColorButton, false);
        return 1;
      }
      case win::WM_COMMAND: {
        const int id = static_cast<int>(LowWord(w));
        if (id >= first && id < first + kColorChoiceCount) {
          *choice = id - first - 1;
          // A single click only records the choice: 4096 gives -1, 4097 gives 0 and 4108 gives 11.
          // A double click falls through and closes the dialog as OK does.
          if (HighWord(w) != win::BN_DOUBLECLICKED) return 1;
        } else if (id != win::IDOK && id != win::IDCANCEL) {
          return 0;
        }
        win::PlaceWindow(dialog, number, false, 0);
        win::EndDialog(dialog, id == win::IDCANCEL ? win::IDCANCEL : win::IDOK);
        return 1;
      }
      default: return 0;
    }
  };
  return RunModalDialog(number, proc, 0);
}

void RegisterColourTemplate(int number, const char* caption) {
  static const char* const kAtomCaptions[kColorChoiceCount] = {"By &element", "Blac&k", "&Blue", "&Green",
                                                               "&Cyan", "&Red", "&Violet", "&Yellow", "&White",
                                                               "User1", "User2", "User3", "User4"};
  win::DialogTemplate t;
  t.number = number;
  t.caption = caption;
  // Both dialogs get both groups, laid over each other in column 0; RunColourDialog shows one of
  // them. The User1 to User4 captions are replaced by the current names when the dialog opens.
  for (int group : {kAtomColorFirst, kResidueColorFirst}) {
    for (int i = 0; i < kColorChoiceCount; ++i) {
      win::ControlTemplate c;
      c.id = group + i;
      c.kind = win::ControlKind::RadioButton;
      c.caption = group == kResidueColorFirst && i == 0 ? "&Default" : kAtomCaptions[i];
      c.row = i;
      c.column = 0;
      c.groupStart = i == 0;
      t.controls.push_back(c);
    }
  }
  win::ControlTemplate define;
  define.id = kDefineUserColorButton;
  define.kind = win::ControlKind::Button;
  define.caption = "Define User Color";
  define.row = 0;
  define.column = 1;
  t.controls.push_back(define);
  win::ControlTemplate ok;
  ok.id = win::IDOK;
  ok.kind = win::ControlKind::DefaultButton;
  ok.caption = "OK";
  ok.row = 1;
  ok.column = 1;
  t.controls.push_back(ok);
  win::ControlTemplate cancel = ok;
  cancel.id = win::IDCANCEL;
  cancel.kind = win::ControlKind::Button;
  cancel.caption = "Cancel";
  cancel.row = 2;
  t.controls.push_back(cancel);
  win::RegisterDialogTemplate(t);
}

}  // namespace

void ColorAtomsByIndex(int32_t index) {
  const uint32_t colour = ColourCode(index);
  const NamedSelection* list = GetCurrentSelection();
  if (list != nullptr && list->count > 0) {
    for (int32_t i = 0; i < list->count; ++i) Paint(&list->atoms[i]->point, colour);
  } else if (WorkspaceNode* workspace = GetWorkspace()) {
    TreeWalker w;
    BeginWalk(&w, workspace, kWalkPreOrder, kMaskAtoms);
    while (TreeNode* n = NextWalkNode(&w)) Paint(&static_cast<AtomNode*>(n)->point, colour);
  }
  // While redrawing is suspended the points are painted without a refresh, but the change is still
  // announced below.
  if (!IsRedrawSuspended()) {
    InvalidateView();
    RequestRedraw();
  }
  NotifyStateVariableChanged(kItemAtomColor);
}

void ColorResiduesByIndex(int32_t index, bool makeDefault) {
  const uint32_t colour = ColourCode(index);
  ForEachTargetResidue([&](ResidueNode* residue) {
    Paint(&residue->point, colour);
    if (makeDefault) ColourCommandsState().savedResidueColour[residue->serial] = colour;
  });
  // Stays set only if by-element colour went to the whole system. Giving -1 to a few selected
  // residues clears it, as does any real colour.
  ColourCommandsState().byElement = colour == kByElement && NothingOrEverythingSelected();
  InvalidateSceneLists();
  InvalidateView();
  RequestRedraw();
}

void ColorSelectionByName(int32_t item, const char* name) {
  // The name is resolved before anything is painted, so an unknown one raises with all colours
  // unchanged.
  ColorAtomsByIndex(ColourIndexOfName(item, kColourWordsList, name));
}

void ColorSecondaryByName(int32_t item, const char* name) {
  ColorResiduesByIndex(ColourIndexOfName(item, kResidueColourWords, name), true);
  // Set after the colouring, so a rejected name leaves the switch as it was.
  ColourCommandsState().secondarySwitch = true;
}

void ShowAtomColorDialog() {
  int32_t choice = -1;
  if (RunColourDialog(kAtomColorDialog, &choice) == win::IDOK) ColorAtomsByIndex(choice);
}

void ShowSecondaryColorDialog() {
  int32_t choice = -1;
  if (RunColourDialog(kSecondaryColorDialog, &choice) != win::IDOK) return;
  ColorResiduesByIndex(choice, true);
  ColourCommandsState().secondarySwitch = true;
}

bool IsSecondaryColourSwitchOn() { return ColourCommandsState().secondarySwitch; }
void SetSecondaryColourSwitch(bool on) { ColourCommandsState().secondarySwitch = on; }
bool IsByElementColouring() { return ColourCommandsState().byElement; }
void SetByElementColouring(bool on) { ColourCommandsState().byElement = on; }

void RestoreSelectedResidueColours() {
  const NamedSelection* list = GetCurrentSelection();
  // Without this return, ForEachTargetResidue would take an empty selection as the whole workspace
  // and repaint every residue.
  if (list == nullptr || list->count == 0) return;
  ForEachTargetResidue([](ResidueNode* residue) {
    auto saved = ColourCommandsState().savedResidueColour.find(residue->serial);
    // Only the points change here; no redraw is requested, so that is left to the caller.
    Paint(&residue->point, saved != ColourCommandsState().savedResidueColour.end() ? saved->second : kByElement);
  });
}

void RegisterColourCommands() {
  RegisterScalarItem(kItemColorSelection, kNameCommand, OnColorSelection, NoValue);
  RegisterScalarItem(kItemColorSecondarySelection, kNameCommand, OnColorSecondary, NoValue);
  // Positions 1 and 3 of this menu group fit between the Labels, Element Color and User Colors
  // entries, which take 0, 2 and 4.
  RegisterMenuCommand({.id = kMenuDisplayColorAtoms,
                       .caption = "&Color Atoms...",
                       .place = {MenuBarMenu::Display, 5, 1},
                       .handler = [](int32_t) { ShowAtomColorDialog(); }});
  RegisterMenuCommand({.id = kMenuDisplayColorSecondaryStructure,
                       .caption = "Color Secondary Structure...",
                       .place = {MenuBarMenu::Display, 5, 3},
                       .handler = [](int32_t) { ShowSecondaryColorDialog(); }});
  RegisterColourTemplate(kAtomColorDialog, "Selection Color for Atoms");
  RegisterColourTemplate(kSecondaryColorDialog, "Selection Color for Secondary Structures");
}

// Forgets the remembered colours and resets both switches; colours already painted on atoms and
// residues stay.
void ResetColourCommands() { ColourCommandsState() = ColourState{}; }

}  // namespace view
