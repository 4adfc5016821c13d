// The Select Parameter Set dialog (31): the sets of the current force field
// (or of the Zandor method) in a list; OK makes the chosen one current.
#include "forcefield/parameter_set_dialog.h"

#include <cctype>
#include <cstdarg>
#include <string>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"
#include "core/numbered_text.h"

namespace forcefield {

namespace win = platform::win;

namespace {


// Shows the parameter sets of one kind in a modal list and makes the picked one current. The
// template is registered first, and the menu command then runs the dialog with the procedure
// below. The procedure works out the kind anew for each message, fills the list when the dialog
// opens, and on OK or a double-click hands the selected row to ChooseSet. List rows are used as
// set indices, so the names must stay in the order of the stored sets.
uint32_t LowWord(win::WParam w) { return static_cast<uint32_t>(w) & 0xFFFF; }
uint32_t HighWord(win::WParam w) { return (static_cast<uint32_t>(w) >> 16) & 0xFFFF; }

// The kind the dialog shows: the current force field (the later versions as
// their base), or the parameter sets of the semi-empirical method chosen
// where its values come from sets of its own (Zandor's).
int32_t DialogKind() {
  ComputationSettings& settings = ComputationSettingsRole().Get();
  const protocol::catalogue::MethodRow* row =
      protocol::catalogue::FindMethod(settings.CalculationMethod(), settings.SemiEmpiricalMethod());
  // The row may be null, so it is tested before its options are read; a negative parameterSets
  // means the method has no sets of its own.
  if (protocol::catalogue::TakesSemiEmpiricalFiles(settings.CalculationMethod()) && row != nullptr &&
      row->options.parameterSets >= 0)
    return row->options.parameterSets;
  return BaseForceFieldKind(settings.CurrentForceField());
}

// Zandor gets a fixed word, Orvel its whole name in capitals, and other kinds only a capital first
// letter. The cast to unsigned char is needed because toupper is undefined for negative char
// values.
std::string TitleName(int32_t kind) {
  if (kind == kForceFieldZandor) return "ZANDOR";
  std::string name = GetForceFieldName(kind);
  if (kind == kForceFieldOrvel) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (!name.empty()) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return name;
}

void ChooseSet(int32_t kind, int32_t index) {
  if (kind == kForceFieldZandor) {
    SelectParameterSetIndex(kForceFieldZandor, index);
    return;
  }
  // Setting the version item can switch the force field, so CurrentForceField is read only
  // afterwards. With kind 1 current and row 3 chosen, the switch goes to kind 4 and row 3 becomes
  // the current set of kind 4.
  SetParameterVersionItem(index);
  SetCurrentParameterSet(ComputationSettingsRole()->CurrentForceField(), index);
}

intptr_t SelectParameterSetProc(WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  const int32_t kind = DialogKind();
  switch (message) {
    case win::WM_INITDIALOG: {
      win::PlaceWindow(dialog, kSelectParameterSetDialog, true, GetMainWindowHandle());
      win::SetWindowText(dialog, NumberedText(kSelectParameterSetTitle, TitleName(kind).c_str()));
      win::EnableDlgItem(dialog, kParameterSetCopy, kind == kForceFieldZandor);
      for (const std::string& name : ListParameterSetNames(kind)) win::ListAddItem(dialog, kParameterSetList, name);
      // The names come from the base kind, but the selected row must come from the force field in
      // use, since a later version keeps a current set of its own.
      const int32_t current = kind == kForceFieldZandor ? GetCurrentParameterSet(kind)
                                                        : GetCurrentParameterSet(GetCurrentForceField());
      win::ListSetSelection(dialog, kParameterSetList, current);
      return 1;
    }
    case win::WM_COMMAND: {
      const uint32_t id = LowWord(w);
      const bool doubleClick = id == kParameterSetList && HighWord(w) == win::LBN_DBLCLK;
      if (id == static_cast<uint32_t>(win::IDOK) || doubleClick) {
        const int selection = win::ListGetSelection(dialog, kParameterSetList);
        // A negative selection closes the dialog with the current set unchanged.
        if (selection >= 0) ChooseSet(kind, selection);
        win::PlaceWindow(dialog, kSelectParameterSetDialog, false, 0);
        win::EndDialog(dialog, win::IDOK);
        return 1;
      }
      if (id == static_cast<uint32_t>(win::IDCANCEL)) {
        win::PlaceWindow(dialog, kSelectParameterSetDialog, false, 0);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

void RegisterParameterSetDialog() {
  win::DialogTemplate t;
  t.number = kSelectParameterSetDialog;
  t.caption = "Select Parameter Set";
  win::ControlTemplate list = win::TemplateControl(kParameterSetList, win::ControlKind::ListBox, "", 0, 0);
  list.rowSpan = 4;
  t.controls.push_back(list);
  t.controls.push_back(win::TemplateControl(win::IDOK, win::ControlKind::DefaultButton, "&OK", 0, 1));
  t.controls.push_back(win::TemplateControl(win::IDCANCEL, win::ControlKind::Button, "&Cancel", 1, 1));
  t.controls.push_back(win::TemplateControl(kParameterSetCopy, win::ControlKind::Button, "Copy", 2, 1));
  win::RegisterDialogTemplate(t);
}

void OpenSelectParameterSetDialog() {
  RunModalDialog(kSelectParameterSetDialog, SelectParameterSetProc, 0);
}

}  // namespace forcefield
