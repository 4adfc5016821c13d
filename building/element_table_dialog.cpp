/*
 * Runs a modeless window of element buttons laid out as a periodic table, and a modal window
 * listing one element's properties. A button's id is 16 plus its atomic number, with 0 for the
 * lone pair, and this sum links templates, clicks, checked state and drawing. A click sets the
 * default element, moves the check mark, selects the drawing tool and repaints the old and new
 * buttons, whose sunken look is read back from the check mark. Outside requests to change the
 * element are sent in as the same click. Registration has to come before opening, since it
 * supplies both templates.
 */
#include "building/element_table_dialog.h"

#include <string>

#include "building/atom_properties.h"
#include "building/build_dialogs.h"
#include "building/element_buttons.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "core/element_table.h"
#include "lexory/ids.h"
#include "platform/gdi/window_paint.h"
#include "platform/win/dialogs.h"
#include "platform/win/input_state.h"
#include "platform/win/message_queue.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

namespace building {

namespace win = platform::win;
namespace gdi = platform::gdi;

namespace {

// Has to agree with kLastElementButton: 16 + 103 = 119. The template loop and the drawing code go
// by this number, the click range and the radio group by the other.
constexpr int kLastElement = 103;
constexpr int32_t kDrawingTool = 0;

// The selection brush of the open table, made when it opens.
gdi::DcHandle& SelectionBrush() {
  // One brush serves all the buttons; it is filled at WM_INITDIALOG and released at WM_DESTROY, so
  // between tables the handle is empty.
  static gdi::DcHandle brush;
  return brush;
}

std::string ElementSymbol(int element) {
  // Number 0 stands for the lone pair and is answered before any record lookup.
  if (element == 0) return "Lp";
  const ElementRecord* record = GetElementRecord(element);
  return record != nullptr ? record->symbol : GetElementSymbol(element);
}

// The place of an element's button in the periodic table: the lanthanides
// and actinides in two rows below, the lone pair before them.
void TablePlace(int element, int* row, int* column) {
  // The order of the tests matters: the last branch takes whatever the earlier ones leave, which
  // is 55, 56, 72 to 86, 87 and 88.
  if (element == 0) {
    *row = 7;
    *column = 0;
  } else if (element == 1) {
    *row = 0;
    *column = 0;
  } else if (element == 2) {
    *row = 0;
    *column = 17;
  } else if (element <= 18) {
    const int first = element <= 10 ? 3 : 11;
    // The first two elements of the row stay at the left and the other six skip ten columns.
    // Element 5 has offset 2 and goes to column 12; element 10 has offset 7 and goes to column 17.
    const int offset = element - first;
    *row = element <= 10 ? 1 : 2;
    *column = offset < 2 ? offset : offset + 10;
  } else if (element <= 54) {
    *row = element <= 36 ? 3 : 4;
    *column = element - (element <= 36 ? 19 : 37);
  } else if (element >= 57 && element <= 71) {
    *row = 7;
    *column = 2 + element - 57;
  } else if (element >= 89) {
    *row = 8;
    *column = 2 + element - 89;
  } else {
    const int first = element <= 86 ? 55 : 87;
    *row = element <= 86 ? 5 : 6;
    // Taking off 14 closes the gap left by the elements moved to row 7. Element 72 has offset 17
    // and lands in column 3, element 86 has offset 31 and lands in column 17; column 2 stays
    // empty.
    const int offset = element - first;
    *column = offset < 2 ? offset : offset - 14;
  }
}

// The name and the Properties button follow the default element; so does
// the checked state of the buttons, which the drawing shows sunken.
void ShowElement(win::WindowHandle dialog, int32_t element) {
  const ElementRecord* row = GetElementRecord(element);
  win::SetDlgItemText(dialog, kElementNameText, row != nullptr ? row->name : "");
  win::EnableDlgItem(dialog, kElementPropertiesButton, element != 0);
  // Checks the one button and clears the rest of the id range, so exactly one element shows as
  // chosen. It does not ask for a repaint of the two buttons; ElementClicked does that.
  win::CheckRadioButton(dialog, kLonePairButton, kLastElementButton, kLonePairButton + element);
}

void RepaintElementButton(win::WindowHandle dialog, int32_t element) {
  win::InvalidateWindow(win::GetDlgItem(dialog, kLonePairButton + element));
}

// Turns the item's state into a ButtonLook. Sunken comes from the check mark and not from the
// mouse being down, so the default element stays pressed in. If BeginPaint fails, nothing is drawn
// and EndPaint is not called.
void DrawElementButtonItem(win::WindowHandle dialog, const win::DrawItem& item) {
  const int element = item.controlId - kLonePairButton;
  if (element < 0 || element > kLastElement) return;
  gdi::PaintStruct paint;
  if (gdi::BeginPaint(item.control, &paint) == nullptr) return;
  element_buttons::ButtonLook look;
  look.sunken = win::IsDlgButtonChecked(dialog, item.controlId) == win::BST_CHECKED;
  look.focused = (item.state & win::ODS_FOCUS) != 0;
  look.disabled = (item.state & win::ODS_DISABLED) != 0;
  element_buttons::DrawElementButton(*paint.dc, paint.paint, win::GetWindowText(item.control), look,
                                     SelectionBrush().get());
  gdi::EndPaint(item.control, &paint);
}

// Choosing an element means drawing it: another tool gives way to drawing.
void SwitchToDrawingTool() {
  const StateVariableEntry* entry = GetItemEntry(kItemMouseMode);
  if (entry == nullptr || entry->type == kTypeUnknown || entry->word == nullptr) return;
  // The word is compared as stored, but the setter is given the value counted from the entry's
  // first. Nothing is set when the drawing tool is already active.
  if (*entry->word != kDrawingTool) SetVariableFromInteger(kItemMouseMode, kDrawingTool - entry->first);
}

// A switch whose entry is absent or of unknown type reads as off; SetSwitchItem ignores the same
// cases.
bool ItemOn(int32_t item) {
  const StateVariableEntry* entry = GetItemEntry(item);
  return entry != nullptr && entry->type != kTypeUnknown && GetBooleanVariable(item) != 0;
}

void SetSwitchItem(int32_t item, bool on) {
  const StateVariableEntry* entry = GetItemEntry(item);
  if (entry != nullptr && entry->type != kTypeUnknown) SetVariableFromBoolean(item, on ? 1 : 0);
}

void ElementClicked(win::WindowHandle dialog, int button) {
  // A negative key state means Shift is down. Shift-click shows the properties and leaves the
  // default element alone; the lone pair is left out of this test, so Shift-clicking it selects it
  // like a plain click.
  if (button >= kLonePairButton + 1 && win::GetKeyState(win::VK_SHIFT) < 0) {
    OpenElementPropertiesDialog(button - kLonePairButton);
    return;
  }
  // Read before the change, because afterwards the button that has to lose its sunken look could
  // no longer be found.
  const int32_t old = GetDefaultElement();
  SetDefaultElement(button - kLonePairButton);
  ShowElement(dialog, button - kLonePairButton);
  SwitchToDrawingTool();
  // The check mark has already moved in ShowElement, so both buttons are drawn in their new state.
  // When old and new are the same, one button is merely invalidated twice.
  RepaintElementButton(dialog, old);
  RepaintElementButton(dialog, button - kLonePairButton);
}

void CloseTable(win::WindowHandle dialog) {
  // Goes before DestroyWindow because it needs a live window; it is the counterpart of the
  // PlaceWindow call at WM_INITDIALOG.
  win::PlaceWindow(dialog, kElementTableDialog, false, 0);
  win::DestroyWindow(dialog);
}

// Returns 1 for messages it has dealt with and 0 for the rest. The button id range is tested first
// among the commands and overlaps none of the other control ids of this dialog.
intptr_t ElementTableProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  switch (message) {
    case win::WM_INITDIALOG:
      win::PlaceWindow(dialog, kElementTableDialog, true, GetMainWindowHandle());
      if (SelectionBrush() == nullptr) SelectionBrush() = element_buttons::CreateSelectionBrush();
      win::CheckDlgButton(dialog, kElementAllowIonsBox, ItemOn(kItemAllowIons) ? 1 : 0);
      win::CheckDlgButton(dialog, kElementExplicitHydrogensBox, ItemOn(kItemExplicitHydrogens) ? 1 : 0);
      ShowElement(dialog, GetDefaultElement());
      return 1;
    case win::WM_ACTIVATE:
      // Keys go to the table while it is active, never while a modal dialog
      // it opened (the element properties) is still winding up.
      if (!IsModalActive()) SetActiveDialogWindow(w != 0 ? dialog : 0);
      return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(win::LowWord(w));
      if (id >= kLonePairButton && id <= kLastElementButton) {
        // The first click of the pair has already arrived as BN_CLICKED and chosen the element, so
        // the second only has to close the table.
        if (win::HighWord(w) == win::BN_DOUBLECLICKED) CloseTable(dialog);
        else ElementClicked(dialog, id);
        return 1;
      }
      if (id == kElementAllowIonsBox || id == kElementExplicitHydrogensBox) {
        SetSwitchItem(id == kElementAllowIonsBox ? kItemAllowIons : kItemExplicitHydrogens,
                      win::IsDlgButtonChecked(dialog, id) == win::BST_CHECKED);
        return 1;
      }
      if (id == kElementPropertiesButton) {
        OpenElementPropertiesDialog(GetDefaultElement());
        return 1;
      }
      if (id == win::IDCANCEL) {
        CloseTable(dialog);
        return 1;
      }
      return 0;
    }
    case win::WM_DRAWITEM:
      if (l == 0) return 0;
      DrawElementButtonItem(dialog, *reinterpret_cast<const win::DrawItem*>(l));
      return 1;
    case win::WM_CLOSE:
      CloseTable(dialog);
      return 1;
    case win::WM_DESTROY:
      // Cleaning up here rather than in CloseTable also covers a window destroyed directly, as
      // ResetElementTableDialog does.
      SelectionBrush().reset();
      ForgetModelessDialog(kElementTableDialog);
      return 1;
    default: return 0;
  }
}

// The element number arrives as the parameter of WM_INITDIALOG and is used only there, to fill the
// value fields by id. OK ends the dialog with 1, cancelling with 0.
intptr_t ElementPropertiesProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam param) {
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kElementPropertiesDialog);
    for (const auto& [id, text] : FormatElementProperties(static_cast<int32_t>(param)))
      win::SetDlgItemText(dialog, id, text);
    return 1;
  }
  if (message == win::WM_COMMAND) {
    const int id = static_cast<int>(win::LowWord(w));
    if (id == win::IDOK || id == win::IDCANCEL) {
      CloseBuildDialog(dialog, kElementPropertiesDialog, id == win::IDOK ? 1 : 0);
      return 1;
    }
  }
  return 0;
}

// The open table takes a default-element change as a click on its button.
class OpenElementTable : public ElementDialog {
 public:
  // The command is a control id, so element 6 is sent as 22. SendMessage returns only after the
  // click has been handled; false means no table is open and nothing was done.
  bool SendCommand(int32_t command) override {
    const win::WindowHandle dialog = GetElementTableWindow();
    if (dialog == 0) return false;
    win::SendMessage(dialog, win::WM_COMMAND, win::MakeWParam(static_cast<uint32_t>(command), win::BN_CLICKED), 0);
    return true;
  }
};

void RegisterElementTableTemplates() {
  win::DialogTemplate t{kElementTableDialog, "Element Table", {}};
  for (int element = 0; element <= kLastElement; ++element) {
    int row = 0, column = 0;
    TablePlace(element, &row, &column);
    t.controls.push_back(win::SizedTemplateControl(kLonePairButton + element, win::ControlKind::OwnerDrawnButton,
                                                   ElementSymbol(element), row, column, kElementButtonWidth,
                                                   kElementButtonHeight));
  }
  // The name, boxes and button sit in the gap at the top of the table. Rows 1 and 2 have no
  // elements in columns 2 to 11, and these controls stay within columns 3 to 10.
  win::ControlTemplate name = win::TemplateControl(kElementNameText, win::ControlKind::StaticText, "", 0, 3);
  name.columnSpan = 8;
  t.controls.push_back(name);
  win::ControlTemplate ions =
      win::TemplateControl(kElementAllowIonsBox, win::ControlKind::CheckBox, "&Allow Arbitrary Valence", 1, 3);
  ions.columnSpan = 4;
  t.controls.push_back(ions);
  win::ControlTemplate hydrogens =
      win::TemplateControl(kElementExplicitHydrogensBox, win::ControlKind::CheckBox, "&Explicit Hydrogens", 1, 7);
  hydrogens.columnSpan = 4;
  t.controls.push_back(hydrogens);
  win::ControlTemplate properties =
      win::TemplateControl(kElementPropertiesButton, win::ControlKind::Button, "Properties...", 2, 3);
  properties.columnSpan = 3;
  t.controls.push_back(properties);
  win::RegisterDialogTemplate(t);

  win::DialogTemplate p{kElementPropertiesDialog, "Element Properties", {}};
  // The ids have to match those FormatElementProperties returns. Some equal ids of the element
  // table, such as 4096, which does no harm because ids are looked up within one dialog.
  const std::pair<int, const char*> fields[] = {
      {4096, "Atomic number:"},      {4116, "Symbol:"},          {4115, "Name:"},
      {4097, "Atomic weight:"},      {4102, "Electronegativity:"}, {4099, "Configuration:"},
      {4108, "Atomic radius:"},      {4103, "First ionization:"}, {4104, "Second ionization:"},
      {4105, "Third ionization:"},   {4100, "Melting point:"},    {4101, "Boiling point:"},
      {4114, "Heat of fusion:"},     {4113, "Heat of vaporization:"}, {4111, "Density:"},
      {4112, "Specific heat:"}};
  int row = 0;
  for (const auto& [id, label] : fields) {
    // Labels share id 0 because no code addresses them; only the value beside each one gets text
    // later.
    p.controls.push_back(win::TemplateControl(0, win::ControlKind::StaticText, label, row, 0));
    p.controls.push_back(win::TemplateControl(id, win::ControlKind::StaticText, "", row, 1));
    ++row;
  }
  p.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "OK", 0, 2));
  win::RegisterDialogTemplate(p);
}

}  // namespace

void OpenDefaultElementDialog() {
  const win::WindowHandle open = GetElementTableWindow();
  if (open != 0) {
    win::SetActiveWindow(open);
    return;
  }
  CreateModelessDialog(kElementTableDialog, ElementTableProc, 0);
}

win::WindowHandle GetElementTableWindow() { return GetModelessDialogWindow(kElementTableDialog); }

// Changes only the mark in the box and does not write the variable, as does its neighbour for
// explicit hydrogens.
void ShowAllowIonsInElementTable(bool on) {
  const win::WindowHandle dialog = GetElementTableWindow();
  if (dialog != 0) win::CheckDlgButton(dialog, kElementAllowIonsBox, on ? 1 : 0);
}

void ShowExplicitHydrogensInElementTable(bool on) {
  const win::WindowHandle dialog = GetElementTableWindow();
  if (dialog != 0) win::CheckDlgButton(dialog, kElementExplicitHydrogensBox, on ? 1 : 0);
}

void OpenElementPropertiesDialog(int32_t element) {
  RunModalDialog(kElementPropertiesDialog, ElementPropertiesProc, static_cast<win::LParam>(element));
}

void RegisterElementTableDialog() {
  // Static because the role is handed a pointer to it, which must stay valid after this function
  // returns.
  static OpenElementTable table;
  RegisterElementTableTemplates();
  ElementDialogRole().Install(&table);
  // Grey while the table is open: it is modeless, and one is enough.
  RegisterMenuCommand({.id = kMenuBuildDefaultElement,
                       .caption = "&Default Element...",
                       .place = {MenuBarMenu::Build, 0, 0},
                       .handler = [](int32_t) { OpenDefaultElementDialog(); },
                       .enabled = [] { return GetElementTableWindow() == 0; }});
}

// Destroys the window without the PlaceWindow step of CloseTable. Uninstalling the role comes last
// and happens whether or not a table was open.
void ResetElementTableDialog() {
  const win::WindowHandle dialog = GetElementTableWindow();
  if (dialog != 0) win::DestroyWindow(dialog);
  ForgetModelessDialog(kElementTableDialog);
  ElementDialogRole().Install(nullptr);
}

}  // namespace building
