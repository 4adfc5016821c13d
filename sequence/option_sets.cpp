#include "sequence/option_sets.h"

#include "command/ui_helpers.h"
#include "platform/win/window_system.h"
#include "sequence/data_source_choosers.h"
#include "sequence/dialog_controls.h"

namespace sequence {

namespace win = platform::win;


namespace {

win::ControlTemplate OptionControl(int id, win::ControlKind kind, const std::string& caption, int row, int column,
                                   int columnSpan = 1) {
  return DialogControl(id, kind, caption, row, column, 1, columnSpan);
}

}  // namespace

// ---- Items ---------------------------------------------------------------------------------------

void OptionItemBool::CreateControls(OptionLayout* layout) {
  control = layout->nextId++;
  layout->dialog->controls.push_back(OptionControl(control, win::ControlKind::CheckBox, label, layout->row++, 0, 2));
}

void OptionItemBool::ShowValue(win::WindowHandle dialog) {
  win::CheckDlgButton(dialog, control, *bound ? win::BST_CHECKED : win::BST_UNCHECKED);
}

void OptionItemBool::ReadControls(win::WindowHandle dialog) {
  *bound = win::IsDlgButtonChecked(dialog, control) == win::BST_CHECKED;
}

int OptionItemEnum::IndexOfValue(int32_t value) const {
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i].value == value) return static_cast<int>(i);
  return -1;
}

void OptionItemEnum::CreateControls(OptionLayout* layout) {
  labelControl = layout->nextId++;
  control = layout->nextId++;
  layout->dialog->controls.push_back(OptionControl(labelControl, win::ControlKind::StaticText, enumLabel, layout->row, 0));
  win::ControlTemplate list = OptionControl(control, win::ControlKind::ComboBox, "", layout->row++, 1);
  list.readOnly = true;  // a drop-down list: the choices only
  layout->dialog->controls.push_back(list);
}

void OptionItemEnum::ShowValue(win::WindowHandle dialog) {
  for (const Choice& choice : choices) win::ListAddItem(dialog, control, choice.name);
  win::ListSetSelection(dialog, control, IndexOfValue(*bound));
}

void OptionItemEnum::ReadControls(win::WindowHandle dialog) {
  int selected = win::ListGetSelection(dialog, control);
  if (selected >= 0 && static_cast<size_t>(selected) < choices.size()) *bound = choices[static_cast<size_t>(selected)].value;
}

namespace {

std::string SourceText(const DataSourceBase* source) { return source ? source->GetName() : "NULL"; }

}  // namespace

void OptionItemDataSource::CreateControls(OptionLayout* layout) {
  labelControl = layout->nextId++;
  control = layout->nextId++;
  layout->dialog->controls.push_back(OptionControl(labelControl, win::ControlKind::StaticText, label, layout->row, 0));
  layout->dialog->controls.push_back(OptionControl(control, win::ControlKind::Button, SourceText(*bound), layout->row++, 1));
}

void OptionItemDataSource::ShowValue(win::WindowHandle dialog) { win::SetDlgItemText(dialog, control, SourceText(*bound)); }

void OptionItemDataSource::OnCommand(int id, win::WindowHandle dialog) {
  if (id != control) return;
  DataSourceBase* chosen = ChooseDataSource(kind, nullptr);
  if (chosen == nullptr) return;
  if (*bound && *bound != saved) (*bound)->Release();
  *bound = chosen;
  win::SetDlgItemText(dialog, control, SourceText(chosen));
}

void OptionItemDataSource::RestoreValue() {
  if (*bound && *bound != saved) (*bound)->Release();
  *bound = saved;
}

// ---- The set -------------------------------------------------------------------------------------

OptionItemEnum* OptionSet::AddEnum(std::string text, int32_t* value) {
  auto item = std::make_unique<OptionItemEnum>(std::move(text), value);
  OptionItemEnum* raw = item.get();
  items.push_back(std::move(item));
  return raw;
}

OptionItemBool* OptionSet::AddBool(std::string text, bool* flag) {
  auto item = std::make_unique<OptionItemBool>(std::move(text), flag);
  OptionItemBool* raw = item.get();
  items.push_back(std::move(item));
  return raw;
}

OptionItemDataSource* OptionSet::AddDataSource(std::string text, DataSourceBase** source, int32_t kind) {
  auto item = std::make_unique<OptionItemDataSource>(std::move(text), source, kind);
  OptionItemDataSource* raw = item.get();
  items.push_back(std::move(item));
  return raw;
}

void OptionSet::CreateControls(OptionLayout* layout) {
  control = layout->nextId++;
  layout->dialog->controls.push_back(OptionControl(control, win::ControlKind::GroupBox, label, 0, 0, 2));
  int y = kOptionsFirstTop;
  for (auto& item : items) {
    item->CreateControls(layout);
    y += item->Measure(0, 10).second + kOptionsItemGap;
  }
  laidOutHeight = y + kOptionsBottomMargin;
}

void OptionSet::ShowValue(win::WindowHandle dialog) {
  win::SetWindowText(dialog, label);
  for (auto& item : items) item->ShowValue(dialog);
}

void OptionSet::ReadControls(win::WindowHandle dialog) {
  for (auto& item : items) item->ReadControls(dialog);
}

void OptionSet::RestoreValue() {
  for (auto& item : items) item->RestoreValue();
}

void OptionSet::OnCommand(int id, win::WindowHandle dialog) {
  for (auto& item : items) item->OnCommand(id, dialog);
}

win::DialogTemplate OptionSet::BuildDialogTemplate() {
  win::DialogTemplate dialog;
  dialog.number = kOptionsDialog;
  dialog.caption = "Options";
  OptionLayout layout;
  layout.dialog = &dialog;
  CreateControls(&layout);
  dialog.controls.push_back(OptionControl(win::IDOK, win::ControlKind::DefaultButton, "OK", layout.row, 0));
  dialog.controls.push_back(OptionControl(win::IDCANCEL, win::ControlKind::Button, "Cancel", layout.row, 1));
  return dialog;
}

bool OptionSet::ShowModal() {
  // The dialog is generated for this set: its template is made anew.
  win::RegisterDialogTemplate(BuildDialogTemplate());
  intptr_t result = RunModalDialog(
      kOptionsDialog,
      [this](win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) -> intptr_t {
        if (message == win::WM_INITDIALOG) {
          ShowValue(dialog);
          return 1;
        }
        if (message != win::WM_COMMAND) return 0;
        int id = static_cast<int>(w & 0xFFFF);
        if (id == win::IDOK) {
          ReadControls(dialog);
          win::EndDialog(dialog, win::IDOK);
        } else if (id == win::IDCANCEL) {
          RestoreValue();
          win::EndDialog(dialog, win::IDCANCEL);
        } else {
          OnCommand(id, dialog);
        }
        return 1;
      },
      0);
  return result == win::IDOK;
}

}  // namespace sequence
