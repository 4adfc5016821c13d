// The Labels, Element Color and User Colors dialogs.
#include "view/display_dialogs.h"

#include <algorithm>
#include <array>
#include <vector>

#include "building/residues.h"
#include "command/atom_items.h"
#include "command/change_delivery.h"
#include "command/menu_dispatcher.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "files/document_state.h"
#include "lexory/ids.h"
#include "platform/win/common_dialogs.h"
#include "platform/win/dialogs.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_scene.h"
#include "view/view_labels.h"

namespace view {

namespace win = platform::win;

namespace {

// Elements are numbered from 1, so tables indexed by element need 104 entries, with entry 0
// unused.
constexpr int kElementCount = 103;
constexpr int kUserColorCount = 4;
constexpr int kUserNameChars = 16;
// The four user colours follow the eight fixed ones: user i has colour index 8 + i, so 8 to 11.
constexpr int kFirstUserColor = 8;

const std::array<std::string, kUserColorCount> kDefaultUserNames = {"White", "Yellow", "White", "White"};

struct DialogsState {
  std::array<std::string, kUserColorCount> userNames = kDefaultUserNames;
};

DialogsState& DisplayDialogsState() {
  static DialogsState state;
  return state;
}

// Colour index and list position map both ways (green and cyan, yellow and
// white change places).
constexpr int32_t kListOrder[12] = {0, 1, 3, 2, 4, 5, 7, 6, 8, 9, 10, 11};

uint32_t DialogLowWord(win::WParam w) { return static_cast<uint32_t>(w) & 0xFFFF; }
uint32_t DialogHighWord(win::WParam w) { return (static_cast<uint32_t>(w) >> 16) & 0xFFFF; }

void Close(win::WindowHandle dialog, int number, intptr_t result) {
  // PlaceWindow comes first, while the dialog has not yet been told to end.
  win::PlaceWindow(dialog, number, false, 0);
  win::EndDialog(dialog, result);
}

// ---- Labels -----------------------------------------------------------------------------

// Each group's mode; -1 leaves that group's labels as they are (the dialog
// opened on mixed labels and the user chose nothing in the group).
struct LabelChoice {
  int32_t atom = 0;
  int32_t residue = 0;
  int32_t bond = 0;  // 0 none, 1 length, 2 order
};

// Decides whether the Labels dialog is about the selection or the whole system. CurrentLabels and
// ApplyLabels both ask it, so the buttons describe the same atoms that OK will change.
bool SelectionHoldsAtoms() {
  const NamedSelection* list = GetCurrentSelection();
  return list != nullptr && list->count > 0;
}

// Writes one atom's label mode and its own side of the bond labels. Bond labels are bits numbered
// by neighbour slot, so the other end keeps its own bits and gets them when the walk in
// ApplyLabels reaches that atom.
void LabelAtom(AtomNode* atom, const LabelChoice& choice, bool selectedOnly) {
  if (choice.atom >= 0) atom->flags = (atom->flags & ~kAtomLabelModeMask) | static_cast<uint32_t>(choice.atom);
  if (choice.bond < 0) return;
  BondLabelMasks masks = GetBondLabelMasks(atom);
  // The bound of 16 comes from the masks, which have 16 bits, one for each neighbour slot.
  for (int i = 0; i < atom->neighbourCount && i < kMaxNeighbours && i < 16; ++i) {
    const AtomNode* b = atom->neighbours[i];
    // With a selection, a bond counts only if both ends are selected; the bits of bonds leading
    // out of it stay as they were.
    if (b == nullptr || (selectedOnly && (b->flags & kAtomSelected) == 0)) continue;
    const uint16_t bit = static_cast<uint16_t>(1u << i);
    // Cleared in both masks before one is set, so a bond does not end up with length and order
    // together. For slot 3 the bit is 8: choice 1 sets it in length, choice 2 in order, and choice
    // 0 leaves both clear.
    masks.length &= static_cast<uint16_t>(~bit);
    masks.order &= static_cast<uint16_t>(~bit);
    if (choice.bond == 1) masks.length |= bit;
    if (choice.bond == 2) masks.order |= bit;
  }
  SetBondLabelMasks(atom, masks);
}

void LabelResidue(ResidueNode* residue, const LabelChoice& choice) {
  if (choice.residue < 0) return;
  // Reads the old mode, so it has to come before the flags are rewritten. Only the step from no
  // label to some label asks for a new projection; changing one label for another does not.
  if ((residue->flags & kResidueLabelModeMask) == 0 && choice.residue != 0)
    residue->point.colourWord |= kProjectAgain;
  residue->flags = (residue->flags & ~kResidueLabelModeMask) | static_cast<uint32_t>(choice.residue);
}

// A residue counts as selected as soon as one of its atoms is; the walk stops at the first one
// found.
bool ResidueHasSelectedAtom(TreeNode* residue) {
  TreeWalker w;
  BeginWalk(&w, residue, kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w))
    if ((static_cast<AtomNode*>(node)->flags & kAtomSelected) != 0) return true;
  return false;
}

// Applies the choice in one walk over residues and atoms. With a selection, a residue is labelled
// if it holds a selected atom, while atoms are tested one by one. A group set to -1 passes through
// untouched, both in the nodes and in the defaults.
void ApplyLabels(const LabelChoice& choice) {
  const bool selection = SelectionHoldsAtoms();
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms | kMaskResidue);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind == kResidueNodeType) {
      if (!selection || ResidueHasSelectedAtom(node)) LabelResidue(static_cast<ResidueNode*>(node), choice);
      continue;
    }
    auto* atom = static_cast<AtomNode*>(node);
    if (!selection || (atom->flags & kAtomSelected) != 0) LabelAtom(atom, choice, selection);
  }
  if (!selection) {
    // New atoms and residues take the labels chosen for the whole system.
    if (choice.atom >= 0) SetDefaultLabelMode(choice.atom);
    if (choice.residue >= 0) SetResidueLabelMode(choice.residue);
  }
  InvalidateView();
  RequestRedraw();
}

// The labels the dialog would change show now: each group's mode when every
// atom (residue, bond) it applies to shares it, else -1 (no button checked).
LabelChoice CurrentLabels() {
  const bool selection = SelectionHoldsAtoms();
  // Each value follows the modes met on the walk. Modes 1, 1, 2 take it from -1 to 1, keep it at 1
  // and then turn it to -2; real modes are not negative, so it stays -2 whatever comes after.
  int32_t atomMode = -1, residueMode = -1, bondMode = -1;
  // -1: nothing seen yet, -2: modes differ.
  auto share = [](int32_t& shared, int32_t mode) { shared = shared == -1 || shared == mode ? mode : -2; };
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms | kMaskResidue);
  while (TreeNode* node = NextWalkNode(&w)) {
    if (node->kind == kResidueNodeType) {
      auto* residue = static_cast<ResidueNode*>(node);
      if (!selection || ResidueHasSelectedAtom(node))
        share(residueMode, static_cast<int32_t>(residue->flags & kResidueLabelModeMask));
      continue;
    }
    auto* atom = static_cast<AtomNode*>(node);
    // The same tests for atoms, residues and bonds as in ApplyLabels and LabelAtom; change them
    // together, or the dialog will show labels other than those it sets.
    if (selection && (atom->flags & kAtomSelected) == 0) continue;
    share(atomMode, static_cast<int32_t>(atom->flags & kAtomLabelModeMask));
    const BondLabelMasks masks = GetBondLabelMasks(atom);
    for (int i = 0; i < atom->neighbourCount && i < kMaxNeighbours && i < 16; ++i) {
      const AtomNode* b = atom->neighbours[i];
      if (b == nullptr || (selection && (b->flags & kAtomSelected) == 0)) continue;
      const uint16_t bit = static_cast<uint16_t>(1u << i);
      // If both bits of a bond are set, it counts as labelled with its length.
      share(bondMode, (masks.length & bit) != 0 ? 1 : (masks.order & bit) != 0 ? 2 : 0);
    }
  }
  // Mixed modes become -1, which checks no button and changes nothing on OK. A group in which
  // nothing was seen becomes 0, so its None button is checked.
  auto shown = [](int32_t mode) { return mode == -2 ? -1 : std::max(mode, 0); };
  return LabelChoice{shown(atomMode), shown(residueMode), shown(bondMode)};
}

intptr_t LabelsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // Static because the procedure is called anew for each message; it is filled when the dialog
  // opens and read when OK arrives.
  static LabelChoice choice;
  switch (message) {
    case win::WM_INITDIALOG:
      win::PlaceWindow(dialog, kLabelsDialog, true, GetMainWindowHandle());
      choice = CurrentLabels();
      // A group of mixed labels checks none of its buttons.
      win::CheckRadioButton(dialog, kLabelAtomNone, kLabelAtomCustom, kLabelAtomNone + choice.atom);
      // A mode of -1 gives an id just below the group's first button, which matches none of them.
      win::CheckRadioButton(dialog, kLabelResidueNone, kLabelResidueSecondary, kLabelResidueNone + choice.residue);
      win::CheckRadioButton(dialog, kLabelBondNone, kLabelBondOrder, kLabelBondNone + choice.bond);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(DialogLowWord(w));
      // The mode is the distance from the group's first button, so the captions in
      // RegisterLabelsTemplate must stay in the order of the mode numbers.
      if (id >= kLabelAtomNone && id <= kLabelAtomCustom) choice.atom = id - kLabelAtomNone;
      else if (id >= kLabelResidueNone && id <= kLabelResidueSecondary) choice.residue = id - kLabelResidueNone;
      else if (id >= kLabelBondNone && id <= kLabelBondOrder) choice.bond = id - kLabelBondNone;
      const bool doubleClick = DialogHighWord(w) == win::BN_DOUBLECLICKED;
      // The id range spans all three groups. On a double click the mode was already taken from the
      // id above, so the button just hit is part of what is applied.
      if (id == win::IDOK || (doubleClick && id >= kLabelAtomNone && id <= kLabelBondOrder)) {
        // OK without a click writes back the modes read at opening: shared ones are set to the
        // same value again and mixed ones are left alone.
        ApplyLabels(choice);
        Close(dialog, kLabelsDialog, win::IDOK);
        NotifyStateVariableChanged(kItemAtomLabel);
        return 1;
      }
      if (id == win::IDCANCEL) {
        Close(dialog, kLabelsDialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void RegisterLabelsTemplate() {
  static const char* const kAtomModes[] = {"&None",   "&Symbol",           "Na&me",  "Num&ber",
                                           "T&ype",   "C&harge",           "S&pin Population", "M&ass",
                                           "Basis Se&t", "Chira&lity",     "&RMS Gradient",    "Custom"};
  static const char* const kResidueModes[] = {"Non&e", "N&ame", "Se&quence", "Name&+Seq", "PDB Seq.",
                                              "Sec. Structure"};
  static const char* const kBondModes[] = {"None", "Bond &Length", "Bond &Order"};
  win::DialogTemplate t;
  t.number = kLabelsDialog;
  t.caption = "Labels";
  // Group boxes get id 0, since the procedure does not address them.
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::GroupBox, "Atoms", 0, 0));
  for (int i = 0; i < 12; ++i)
    t.controls.push_back(
        win::TemplateControl(kLabelAtomNone + i, win::ControlKind::RadioButton, kAtomModes[i], 1 + i, 0, i == 0));
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::GroupBox, "Residues", 0, 1));
  for (int i = 0; i < 6; ++i)
    t.controls.push_back(
        win::TemplateControl(kLabelResidueNone + i, win::ControlKind::RadioButton, kResidueModes[i], 1 + i, 1, i == 0));
  // The residue buttons end at row 6, so the bond group starts at row 8 of the same column and its
  // buttons fill rows 9 to 11.
  t.controls.push_back(win::TemplateControl(0, win::ControlKind::GroupBox, "Bonds", 8, 1));
  for (int i = 0; i < 3; ++i)
    t.controls.push_back(
        win::TemplateControl(kLabelBondNone + i, win::ControlKind::RadioButton, kBondModes[i], 9 + i, 1, i == 0));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 1, 2));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 2, 2));
  win::RegisterDialogTemplate(t);
}

// ---- Element Color ------------------------------------------------------------------------

void ShowElementColor(win::WindowHandle dialog, const std::vector<int32_t>& colours) {
  const int element = win::ListGetSelection(dialog, kElementColorElements);
  if (element < 0) return;
  // List position 0 is element 1, hence the + 1: position 5 shows the colour of element 6. The
  // colour index must also be converted, because the list has its own order.
  win::ListSetSelection(dialog, kElementColorColors, ColorIndexToListPosition(colours[element + 1]));
}

void FillColourList(win::WindowHandle dialog) {
  // The list is alphabetical and colour indices are not: green is index 2 but stands at position
  // 3. ColorIndexToListPosition and ListPositionToColorIndex translate, so a change of order here
  // needs the same change in kListOrder.
  static const char* const kNames[8] = {"Black", "Blue", "Cyan", "Green", "Red", "Violet", "White", "Yellow"};
  for (const char* name : kNames) win::ListAddItem(dialog, kElementColorColors, name);
  for (int user = 0; user < kUserColorCount; ++user)
    win::ListAddItem(dialog, kElementColorColors, GetUserColorName(user));
}

intptr_t ElementColorProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // A working copy: choices in the lists change it, and the element table itself is written on OK,
  // so Cancel has nothing to undo.
  static std::vector<int32_t> colours;  // by element, 1-103
  switch (message) {
    case win::WM_INITDIALOG: {
      win::PlaceWindow(dialog, kElementColorDialog, true, GetMainWindowHandle());
      colours.assign(kElementCount + 1, 0);
      for (int e = 1; e <= kElementCount; ++e) {
        const ElementRecord* row = GetElementRecord(e);
        colours[e] = row != nullptr ? row->colour : 0;
        // An element without a record still gets an empty entry; leaving it out would shift all
        // later positions away from their element numbers.
        win::ListAddItem(dialog, kElementColorElements, row != nullptr ? row->name : "");
      }
      FillColourList(dialog);
      win::ListSetSelection(dialog, kElementColorElements, 0);
      ShowElementColor(dialog, colours);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(DialogLowWord(w));
      if (id == kElementColorElements && DialogHighWord(w) == win::LBN_SELCHANGE) {
        ShowElementColor(dialog, colours);
        return 1;
      }
      if (id == kElementColorColors && DialogHighWord(w) == win::LBN_SELCHANGE) {
        const int element = win::ListGetSelection(dialog, kElementColorElements);
        const int32_t colour = ListPositionToColorIndex(win::ListGetSelection(dialog, kElementColorColors));
        // Either list may have no selection, which gives a negative value here, and then nothing
        // is stored.
        if (element >= 0 && colour >= 0) colours[element + 1] = colour;
        return 1;
      }
      if (id == win::IDOK) {
        for (int e = 1; e <= kElementCount; ++e)
          SetElementColour(e, colours[e]);
        RequestRedraw();
        MarkStructureChanged();
        Close(dialog, kElementColorDialog, win::IDOK);
        colours.clear();
        return 1;
      }
      // Revert acts at once on the element table and drops the choices made in the dialog. It
      // closes with the cancel result although the view and the document have been refreshed.
      if (id == kElementColorRevert) {
        ReloadElementTable();
        InvalidateView();
        RequestRedraw();
        MarkStructureChanged();
        Close(dialog, kElementColorDialog, win::IDCANCEL);
        colours.clear();
        return 1;
      }
      if (id == win::IDCANCEL) {
        Close(dialog, kElementColorDialog, win::IDCANCEL);
        colours.clear();
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void RegisterElementColorTemplate() {
  win::DialogTemplate t;
  t.number = kElementColorDialog;
  t.caption = "Element Color";
  win::ControlTemplate elements = win::TemplateControl(kElementColorElements, win::ControlKind::ListBox, "", 0, 0);
  // Both lists cover rows 0 to 4, next to the three buttons in column 2.
  elements.rowSpan = 5;
  win::ControlTemplate colours = win::TemplateControl(kElementColorColors, win::ControlKind::ListBox, "", 0, 1);
  colours.rowSpan = 5;
  t.controls.push_back(elements);
  t.controls.push_back(colours);
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 0, 2));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, 2));
  t.controls.push_back(win::TemplateControl(kElementColorRevert, win::ControlKind::Button, "&Revert", 2, 2));
  win::RegisterDialogTemplate(t);
}

// ---- User Colors --------------------------------------------------------------------------

struct PendingUserColors {
  std::array<std::array<float, 3>, kUserColorCount> rgb{};
  std::array<std::string, kUserColorCount> names;
  int current = 0;
  // Kept from one use of the colour chooser to the next while the dialog is open, and emptied when
  // it opens again.
  win::CustomColors custom{};
};

win::ColorRef ToColorRef(const std::array<float, 3>& rgb) {
  // Cuts the fraction off, so 0.5 becomes 127. Red goes into the lowest byte: {1, 0.5, 0} gives
  // 0x007FFF.
  auto channel = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 255.0f)) & 0xFF; };
  return channel(rgb[0]) | (channel(rgb[1]) << 8) | (channel(rgb[2]) << 16);
}

std::array<float, 3> FromColorRef(win::ColorRef c) {
  return {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f};
}

void ShowUser(win::WindowHandle dialog, PendingUserColors& p, int user) {
  // The name field belongs to the old user colour until current changes, so its text is saved
  // first. With the order reversed, the typed name would land on the newly chosen colour.
  p.names[static_cast<size_t>(p.current)] = win::GetDlgItemText(dialog, kUserColorName);
  p.current = user;
  win::SetDlgItemText(dialog, kUserColorName, p.names[static_cast<size_t>(user)]);
  win::InvalidateWindow(win::GetDlgItem(dialog, kUserColorSwatch));
}

intptr_t UserColorsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  static PendingUserColors p;
  switch (message) {
    case win::WM_INITDIALOG: {
      win::PlaceWindow(dialog, kUserColorsDialog, true, GetMainWindowHandle());
      // Starts afresh each time, which drops edits from a cancelled run. Current becomes 0, in
      // line with the first button being checked below.
      p = PendingUserColors{};
      float(*table)[4] = GetGlColorTable();
      for (int i = 0; i < kUserColorCount; ++i) {
        // Takes three of the four values in each table row; the fourth is not part of what this
        // dialog edits.
        for (int k = 0; k < 3; ++k) p.rgb[static_cast<size_t>(i)][static_cast<size_t>(k)] = table[kFirstUserColor + i][k];
        p.names[static_cast<size_t>(i)] = GetUserColorName(i);
      }
      win::CheckRadioButton(dialog, kUserColor1, kUserColor1 + 3, kUserColor1);
      win::LimitDlgItemText(dialog, kUserColorName, kUserNameChars);
      win::SetDlgItemText(dialog, kUserColorName, p.names[0]);
      return 1;
    }
    case win::WM_COMMAND: {
      const int id = static_cast<int>(DialogLowWord(w));
      if (id >= kUserColor1 && id < kUserColor1 + kUserColorCount) {
        if (DialogHighWord(w) == win::BN_DOUBLECLICKED) {
          // Goes through the OK branch below by sending the dialog its own OK command, so both
          // ways of accepting store the same things.
          win::SendMessage(dialog, win::WM_COMMAND, win::IDOK, 0);
          return 1;
        }
        ShowUser(dialog, p, id - kUserColor1);
        return 1;
      }
      if (id == kUserColorDefine) {
        // Serves both ways: it gives the chooser the present colour to start from and receives the
        // new one.
        win::ColorRef colour = ToColorRef(p.rgb[static_cast<size_t>(p.current)]);
        // Pure black is what a cancelled chooser leaves: it changes nothing.
        if (win::ChooseColorDialog(dialog, colour, p.custom) && colour != 0) {
          p.rgb[static_cast<size_t>(p.current)] = FromColorRef(colour);
          win::InvalidateWindow(win::GetDlgItem(dialog, kUserColorSwatch));
        }
        return 1;
      }
      if (id == win::IDOK) {
        // ShowUser saves a name when the user switches to another colour, so the one still in the
        // field has to be fetched here or its last edit would be lost.
        p.names[static_cast<size_t>(p.current)] = win::GetDlgItemText(dialog, kUserColorName);
        for (int i = 0; i < kUserColorCount; ++i) {
          const auto& rgb = p.rgb[static_cast<size_t>(i)];
          // Table entry, name and material are updated together for indices 8 to 11; skipping the
          // material would leave it compiled with the old colour.
          SetGlColorTableEntry(kFirstUserColor + i, rgb[0], rgb[1], rgb[2]);
          SetUserColorName(i, p.names[static_cast<size_t>(i)]);
          RecompileUserColorMaterial(kFirstUserColor + i, rgb.data());
        }
        RequestRedraw();
        Close(dialog, kUserColorsDialog, 1);
        return 1;
      }
      if (id == win::IDCANCEL) {
        Close(dialog, kUserColorsDialog, 0);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

void RegisterUserColorsTemplate() {
  win::DialogTemplate t;
  t.number = kUserColorsDialog;
  t.caption = "User Colors";
  for (int i = 0; i < kUserColorCount; ++i)
    t.controls.push_back(win::TemplateControl(kUserColor1 + i, win::ControlKind::RadioButton,
                                              "User" + std::to_string(i + 1), i, 0, i == 0));
  t.controls.push_back(win::TemplateControl(kUserColorSwatch, win::ControlKind::StaticText, "", 0, 1));
  win::ControlTemplate name = win::TemplateControl(kUserColorName, win::ControlKind::Edit, "", 1, 1);
  // The same limit of 16 characters that the dialog sets again on opening.
  name.textLimit = kUserNameChars;
  t.controls.push_back(name);
  t.controls.push_back(win::TemplateControl(kUserColorDefine, win::ControlKind::Button, "&Define User Color", 2, 1));
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 0, 2));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", 1, 2));
  win::RegisterDialogTemplate(t);
}

}  // namespace

int32_t ColorIndexToListPosition(int32_t index) {
  if (index < 0 || index >= 12) return -1;
  return kListOrder[index];
}

int32_t ListPositionToColorIndex(int32_t position) {
  // A list without a selection reports a negative position, which passes through here as -1;
  // ElementColorProc relies on that to ignore it.
  if (position < 0 || position >= 12) return -1;
  return kListOrder[position];
}

// Returns a reference into the dialog state, so a later SetUserColorName shows through it; copy
// the text if it has to stay the same. Numbers outside 0 to 3 give an empty name.
const std::string& GetUserColorName(int user) {
  static const std::string none;
  if (user < 0 || user >= kUserColorCount) return none;
  return DisplayDialogsState().userNames[static_cast<size_t>(user)];
}

void SetUserColorName(int user, const std::string& name) {
  if (user < 0 || user >= kUserColorCount) return;
  // Cuts at 31 characters, more than the 16 the dialog lets the user type, so longer names can
  // arrive from other callers.
  DisplayDialogsState().userNames[static_cast<size_t>(user)] = name.substr(0, 31);
}

void RegisterDisplayDialogs() {
  // The menu handlers open the dialogs by number, so the templates are registered first.
  RegisterLabelsTemplate();
  RegisterElementColorTemplate();
  RegisterUserColorsTemplate();
  RegisterMenuCommand({.id = kMenuDisplayLabels,
                       .caption = "La&bels...",
                       .place = {MenuBarMenu::Display, 5, 0},
                       .handler = [](int32_t) { RunModalDialog(kLabelsDialog, LabelsProc, 0); }});
  RegisterMenuCommand({.id = kMenuDisplayElementColor,
                       .caption = "&Element Color...",
                       .place = {MenuBarMenu::Display, 5, 2},
                       .handler = [](int32_t) { RunModalDialog(kElementColorDialog, ElementColorProc, 0); }});
  RegisterMenuCommand({.id = kMenuDisplayUserColors,
                       .caption = "User Colors...",
                       .place = {MenuBarMenu::Display, 5, 4},
                       .handler = [](int32_t) { RunModalDialog(kUserColorsDialog, UserColorsProc, 0); }});
}

// Puts the user color names back to their defaults; the colours themselves live in the GL table
// and are not touched.
void ResetDisplayDialogs() { DisplayDialogsState() = DialogsState{}; }

}  // namespace view
