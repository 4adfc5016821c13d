// The Setup Image page.
#include "view/image_setup_page.h"

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/page_help.h"
#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "view/image_capture.h"

namespace view {

namespace win = platform::win;

namespace {

// IsDialogControl walks this list. The colour and cursor boxes are in neither list, because
// ticking them changes no other control.
constexpr int kFormatBoxes[] = {kImageBitmapBox, kImageRgbBox, kImageMetafileBox};
constexpr int kDestinationBoxes[] = {kImageFileBox, kImageClipboardBox};

bool Checked(win::WindowHandle page, int id) { return win::IsDlgButtonChecked(page, id) != 0; }

// RGB Bitmap takes the view to a file only; File enables the file name.
void ShowDependencies(win::WindowHandle page) {
  // Works from the ticks on the page, not from the settings, so it can run after each click;
  // nothing is saved until Store.
  const bool rgb = Checked(page, kImageRgbBox);
  if (rgb) {
    // RGB forces one fixed combination: the Workspace window, no other format, and the file as
    // sole destination. The controls are then greyed so it cannot be broken by hand. Clearing RGB
    // later enables them again but leaves the forced ticks as they are.
    win::CheckRadioButton(page, kImageTopLevel, kImageFullScreen, kImageWorkspace);
    win::CheckDlgButton(page, kImageBitmapBox, 0);
    win::CheckDlgButton(page, kImageMetafileBox, 0);
    win::CheckDlgButton(page, kImageClipboardBox, 0);
    win::CheckDlgButton(page, kImageFileBox, 1);
  }
  // Relies on the four window ids being consecutive, 14002 to 14005; Store walks the same range.
  for (int id = kImageTopLevel; id <= kImageFullScreen; ++id) win::EnableDlgItem(page, id, !rgb);
  win::EnableDlgItem(page, kImageBitmapBox, !rgb);
  // Stays grey while an isosurface is shown, even with RGB off.
  win::EnableDlgItem(page, kImageMetafileBox, !rgb && !IsMetafileUnfitForView());
  for (int id : kDestinationBoxes) win::EnableDlgItem(page, id, !rgb);
  // Reads the File box again rather than an earlier value, since the RGB branch may just have
  // ticked it. With RGB on, the name can be edited although the File box itself is greyed.
  win::EnableDlgItem(page, kImageFileNameField, Checked(page, kImageFileBox));
}

void Fill(win::WindowHandle page) {
  const ImageCaptureSettings& s = GetImageCaptureSettings();
  win::CheckRadioButton(page, kImageTopLevel, kImageFullScreen, s.window);
  win::CheckDlgButton(page, kImageBitmapBox, s.formatBitmap);
  win::CheckDlgButton(page, kImageRgbBox, s.formatBitmapRgb);
  win::CheckDlgButton(page, kImageMetafileBox, s.formatMetafile);
  win::CheckDlgButton(page, kImageFileBox, s.destinationFile);
  win::CheckDlgButton(page, kImageClipboardBox, s.destinationClipboard);
  win::CheckDlgButton(page, kImageColorBox, s.color);
  win::CheckDlgButton(page, kImageCursorBox, s.includeCursor);
  win::LimitDlgItemText(page, kImageFileNameField, kMaxImageFileName);
  win::SetDlgItemText(page, kImageFileNameField, s.fileName);
  // The stored setting may still ask for a metafile, so the page swaps that tick for Bitmap. Only
  // the boxes change here; the settings follow when the page is stored.
  if (IsMetafileUnfitForView()) {
    win::CheckDlgButton(page, kImageMetafileBox, 0);
    win::CheckDlgButton(page, kImageBitmapBox, 1);
  }
  // Must come last, as it derives the enabled states from the ticks set above. If RGB is stored as
  // on, it also clears the Bitmap tick just made.
  ShowDependencies(page);
}

// Writes the variable without going through the SetImage functions and their exclusion rules;
// ShowDependencies has already settled the combination and Store checks the result at the end. An
// unchanged value sends no notification.
void StoreDirect(int32_t* storage, int32_t item, int32_t value) {
  if (*storage == value) return;
  *storage = value;
  NotifyStateVariableChanged(item);
}

// Stores the page; answers the warning that a capture would give (13312 no
// format, 13328 no destination), 0 when none.
int32_t Store(win::WindowHandle page) {
  ImageCaptureSettings& s = GetImageCaptureSettings();
  // The id of the ticked button is itself the value stored, so Workspace gives 14003. With no
  // button ticked, the old window is kept.
  for (int id = kImageTopLevel; id <= kImageFullScreen; ++id)
    if (Checked(page, id)) StoreDirect(&s.window, kItemImageWindow, id);
  StoreDirect(&s.formatBitmap, kItemImageFormatBitmap, Checked(page, kImageBitmapBox) ? 1 : 0);
  StoreDirect(&s.formatBitmapRgb, kItemImageFormatBitmapRgb, Checked(page, kImageRgbBox) ? 1 : 0);
  StoreDirect(&s.formatMetafile, kItemImageFormatMetafile, Checked(page, kImageMetafileBox) ? 1 : 0);
  StoreDirect(&s.destinationFile, kItemImageDestinationFile, Checked(page, kImageFileBox) ? 1 : 0);
  StoreDirect(&s.destinationClipboard, kItemImageDestinationClipboard, Checked(page, kImageClipboardBox) ? 1 : 0);
  // With File off, the name typed on the page is dropped and the stored one stays.
  if (s.destinationFile != 0)
    SetVariableFromText(kItemImageFileName, win::GetDlgItemText(page, kImageFileNameField).c_str());
  SetVariableFromBoolean(kItemImageColor, Checked(page, kImageColorBox) ? 1 : 0);
  SetVariableFromBoolean(kItemImageIncludeCursor, Checked(page, kImageCursorBox) ? 1 : 0);
  // The values are already stored by now, so a warning does not undo them. With neither a format
  // nor a destination ticked, only the format warning is answered.
  if (s.formatBitmap == 0 && s.formatBitmapRgb == 0 && s.formatMetafile == 0) return kErrNoImageFormat;
  if (s.destinationFile == 0 && s.destinationClipboard == 0) return kErrNoImageDestination;
  return 0;
}

// The ids whose commands make the page refresh its dependencies; other commands are reported as
// not handled.
bool IsDialogControl(int id) {
  if (id >= kImageTopLevel && id <= kImageFullScreen) return true;
  for (int box : kFormatBoxes)
    if (id == box) return true;
  return id == kImageFileBox || id == kImageClipboardBox;
}

// Serves the Preferences sheet directly, and the stand-alone dialog through ImageDialogProc.
intptr_t ImagePageProc(win::WindowHandle page, uint32_t message, win::WParam w, win::LParam l) {
  if (message == win::WM_INITDIALOG) {
    Fill(page);
    return 1;
  }
  if (message == win::WM_COMMAND) {
    // The low word holds the control id. The notification code in the high word is not looked at,
    // which does no harm because repeating the refresh gives the same state.
    if (IsDialogControl(win::LowWord(w))) ShowDependencies(page);
    return IsDialogControl(win::LowWord(w)) ? 1 : 0;
  }
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  if (header->code == win::PSN_APPLY) {
    // On the sheet a warning is only shown: the apply is still accepted below. The stand-alone
    // dialog stays open instead.
    const int32_t warning = Store(page);
    if (warning != 0) ShowWarning(warning);
  }
  // A dialog procedure's return value only says that the message was handled, so the answer to the
  // notification is passed as the message result.
  win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
  return 1;
}

// Takes OK and Cancel itself, because the page procedure leaves both unhandled, and passes on the
// rest, including the filling at start-up.
intptr_t ImageDialogProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam l) {
  if (message == win::WM_COMMAND && win::LowWord(w) == win::IDOK) {
    const int32_t warning = Store(dialog);
    if (warning != 0) ShowWarning(warning);
    else win::EndDialog(dialog, win::IDOK);
    return 1;
  }
  if (message == win::WM_COMMAND && win::LowWord(w) == win::IDCANCEL) {
    // Nothing has to be restored on Cancel, since clicks alter only the controls.
    win::EndDialog(dialog, 0);
    return 1;
  }
  return ImagePageProc(dialog, message, w, l);
}

}  // namespace

win::PropertySheetPage MakeImageSetupPage() {
  win::PropertySheetPage page;
  page.templateNumber = kImageSetupTemplate;
  page.title = "Setup Image";
  page.proc = WithPageHelp(ImagePageProc, kImageSetupTemplate);
  return page;
}

intptr_t RunImageSetupDialog() {
  // Uses the same template and help as the sheet page, with the procedure that adds OK and Cancel.
  // The dialog ends with IDOK after a successful store and 0 after Cancel.
  return RunModalDialog(kImageSetupTemplate, WithPageHelp(ImageDialogProc, kImageSetupTemplate), 0);
}

void RegisterImageSetupTemplate() {
  using K = win::ControlKind;
  win::DialogTemplate t;
  t.number = kImageSetupTemplate;
  t.caption = "Setup Image";
  t.controls = {win::TemplateControl(0, K::GroupBox, "Window", 0, 0),
                win::TemplateControl(kImageTopLevel, K::RadioButton, "&Top level", 1, 0, true),
                win::TemplateControl(kImageWorkspace, K::RadioButton, "&Workspace", 2, 0),
                win::TemplateControl(kImageMainWindow, K::RadioButton, "&Taviro", 3, 0),
                win::TemplateControl(kImageFullScreen, K::RadioButton, "Full &screen", 4, 0),
                win::TemplateControl(0, K::GroupBox, "Format", 0, 1),
                win::TemplateControl(kImageBitmapBox, K::CheckBox, "&Bitmap", 1, 1),
                win::TemplateControl(kImageRgbBox, K::CheckBox, "&RGB Bitmap", 2, 1),
                win::TemplateControl(kImageMetafileBox, K::CheckBox, "&Metafile", 3, 1),
                win::TemplateControl(kImageColorBox, K::CheckBox, "Co&lor", 4, 1),
                win::TemplateControl(0, K::GroupBox, "Destination", 0, 2),
                win::TemplateControl(kImageFileBox, K::CheckBox, "&File", 1, 2),
                win::TemplateControl(kImageClipboardBox, K::CheckBox, "Cli&pboard", 2, 2),
                win::TemplateControl(kImageCursorBox, K::CheckBox, "C&ursor", 3, 2),
                win::TemplateControl(kImageFileNameField, K::Edit, "Filename", 5, 0)};
  // Widens the file name field, which must therefore stay last in the list above.
  t.controls.back().columnSpan = 3;
  win::RegisterDialogTemplate(t);
}

}  // namespace view
