// The Preferences property sheet and its pages.
#include "view/preferences_sheet.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/page_help.h"
#include "command/ui_helpers.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/property_sheet.h"
#include "platform/win/template_controls.h"
#include "view/display_dialogs.h"
#include "view/display_state.h"
#include "view/image_setup_page.h"

namespace view {

namespace win = platform::win;

namespace {

// The code builds the Preferences templates at start-up and runs the sheet with one page procedure
// for each kind of page. The colour pages are driven by a table and keep their opened and chosen
// values in one static record, which ShowPreferencesSheet clears before the pages start. The steps
// and paths pages leave the edits in their controls and read them back when the sheet sends
// PSN_APPLY. Settings change in that notification, mostly through change routines or setters,
// while steps and folders are written straight to their storage. RegisterPreferencesSheet has to
// run before the sheet is opened, since the pages refer to templates by number.
constexpr double kPreferenceDegreesPerRadian = 57.29577951308232;
// Indexed by colour number, 0 to 7; numbers from 8 on are user colours and have no entry here.
const char* const kColourNames[] = {"Black", "Blue", "Green", "Cyan", "Red", "Violet", "Yellow", "White"};

// ---- Colour pages ----

// One group of radio buttons: `count` buttons from `firstId`, the first
// standing for `firstValue`; the choice is read and written through `get`
// and `apply`.
struct ColourGroup {
  // Button ids and colour values run in step: the button firstId + k stands for firstValue + k, so
  // the ids of a group must be consecutive.
  int firstId;
  int firstValue;
  int count;
  int32_t (*get)();
  void (*apply)(int32_t value);
  int32_t defaultValue;  // chosen by the page's Default button
};

struct ColourPage {
  int templateNumber;
  const char* title;
  // A group's position in this vector is half of its key in the sheet's maps and also its column
  // in the template.
  std::vector<ColourGroup> groups;
  int defaultButton;  // 0: none
  bool doubleClickPressesOk;
};

struct PreferencesSheetData {
  // The opening and the chosen value of each group, by page and group.
  std::map<std::pair<int, int>, int32_t> opened, chosen;
  std::map<int, bool> made;
};

PreferencesSheetData& PreferencesSheetState() {
  static PreferencesSheetData state;
  return state;
}

bool IsBlackWhite() { return (GetRenderOutputFlags() & kOutputBlackWhite) != 0; }
// Changes this one bit and writes the other output flags back as they were.
void SetBlackWhiteBit(bool on) {
  const int32_t flags = GetRenderOutputFlags();
  SetRenderOutputFlags(on ? (flags | kOutputBlackWhite) : (flags & ~kOutputBlackWhite));
}

// Hands the value to the item's change routine, as an assignment would after
// reading it.
void CallChangeRoutine(int32_t item, int32_t value) {
  StateVariableEntry* e = GetItemEntry(item);
  // An item that is not registered, or has no change routine, is passed over silently.
  if (e != nullptr && e->setWord != nullptr) e->setWord(item, value);
}

void ApplyWindowColor(int32_t value) {
  // White is handed on as -1 when the drawing is black and white or the atoms are black.
  // WindowColorShown turns a negative colour back into 7, so the page still shows White.
  if (value == 7 && (IsBlackWhite() || GetAtomColor() == 0)) value = -1;
  CallChangeRoutine(kItemWindowColor, value);
  InvalidateView();
}
void ApplyBondColor(int32_t value) {
  // Black bonds on a white background switch black-and-white drawing on, and any other pairing
  // switches it off. The bit is set before the change routine runs, so that routine already sees
  // the new mode.
  SetBlackWhiteBit(value == 0 && GetBackgroundColor() == 7);
  CallChangeRoutine(kItemBondColor, value);
}
void ApplySelectionColor(int32_t value) { CallChangeRoutine(kItemSelectionColor, value); }
void ApplyPositive(int32_t value) {
  SetPositiveIsoColor(value);
  SetSceneChanged(true);
}
void ApplyNegative(int32_t value) {
  SetNegativeIsoColor(value);
  SetSceneChanged(true);
}
void ApplyHelix(int32_t value) {
  SetHelixColor(value);
  InvalidateView();
}

int32_t WindowColorShown() {
  const int32_t c = GetBackgroundColor();
  return c < 0 ? 7 : c;  // white drawn black and white
}

// The order matters: ShowPreferencesSheet picks pages by index, and RegisterPreferencesTemplates
// pairs them with its titles by position. The table is static because the page procedures keep
// references to its elements for as long as the sheet runs.
const std::vector<ColourPage>& ColourPages() {
  static const std::vector<ColourPage> pages = {
      {kWindowColorPage, "Window Color", {{kWindowBlack, 0, 12, WindowColorShown, ApplyWindowColor, 0}}, 0, false},
      {kBondColorPage, "Bond Color", {{kBondByElement, -1, 13, GetAtomColor, ApplyBondColor, -1}}, 0, true},
      {kSelectionColorPage,
       "Selection Color",
       {{kSelectionThickLine, -1, 13, GetSelectionColor, ApplySelectionColor, -1}},
       0,
       true},
      {kIsosurfaceColorPage,
       "Isosurface Colors",
       {{kPositiveBlack, 0, 12, GetPositiveIsoColor, ApplyPositive, 2},
        {kNegativeBlack, 0, 12, GetNegativeIsoColor, ApplyNegative, 5}},
       kIsoDefault,
       true},
      {kSecondaryColorPage,
       "Secondary Structure Colors",
       {{kHelixBlack, 0, 12, GetHelixColor, ApplyHelix, 4},
        {kSheetBlack, 0, 12, GetBetaSheetColor, SetBetaSheetColor, 2},
        {kTurnBlack, 0, 12, GetBetaTurnColor, SetBetaTurnColor, 1},
        {kCoilBlack, 0, 12, GetRandomCoilColor, SetRandomCoilColor, 6}},
       kSecondaryDefault,
       true},
  };
  return pages;
}

// User colours are numbered from 0 in their own list, so value 8 asks for name 0. Negative values
// have no colour name and give an empty text.
std::string ButtonCaption(int value) {
  if (value < 0) return "";
  if (value < 8) return kColourNames[value];
  return GetUserColorName(value - 8);
}

void CheckGroup(win::WindowHandle page, const ColourGroup& g, int32_t value) {
  // On the bond page, where 4105 stands for -1, colour 3 gives 4105 + 4 = 4109. A value outside
  // the group checks the first button, but the caller's stored value is left alone, so this
  // fallback does not by itself count as a change.
  int id = g.firstId + (value - g.firstValue);
  if (value < g.firstValue || value >= g.firstValue + g.count) id = g.firstId;
  win::CheckRadioButton(page, g.firstId, g.firstId + g.count - 1, id);
}

// Returns 1 for a message it has dealt with and 0 for the rest. Clicks only update the chosen
// values; the setters are called in PSN_APPLY.
intptr_t ColourPageProc(const ColourPage& p, win::WindowHandle page, uint32_t message, win::WParam w,
                        win::LParam l) {
  PreferencesSheetData& s = PreferencesSheetState();
  if (message == win::WM_INITDIALOG) {
    s.made[p.templateNumber] = true;
    for (size_t i = 0; i < p.groups.size(); ++i) {
      const ColourGroup& g = p.groups[i];
      const int32_t value = g.get();
      // Both maps start from the same value, so a page that is left untouched compares equal when
      // it is applied.
      s.opened[{p.templateNumber, static_cast<int>(i)}] = value;
      s.chosen[{p.templateNumber, static_cast<int>(i)}] = value;
      for (int k = 0; k < g.count; ++k) {
        const int v = g.firstValue + k;
        // The template carries placeholder captions such as User1, and the current names replace
        // them each time the page is initialised.
        if (v >= 8) win::SetDlgItemText(page, g.firstId + k, ButtonCaption(v));  // the user colours' names
      }
      CheckGroup(page, g, value);
    }
    return 1;
  }
  if (message == win::WM_COMMAND) {
    const int id = win::LowWord(w);
    const uint32_t code = win::HighWord(w);
    // Default chooses and checks the default colours without applying them, so Cancel still
    // discards them. On the isosurface page that means 2 (Green) and 5 (Violet).
    if (p.defaultButton != 0 && id == p.defaultButton) {
      for (size_t i = 0; i < p.groups.size(); ++i) {
        s.chosen[{p.templateNumber, static_cast<int>(i)}] = p.groups[i].defaultValue;
        CheckGroup(page, p.groups[i], p.groups[i].defaultValue);
      }
      return 1;
    }
    for (size_t i = 0; i < p.groups.size(); ++i) {
      const ColourGroup& g = p.groups[i];
      // The id ranges within a page do not overlap, so the first group that contains the id owns
      // it. On the isosurface page, id 4147 skips the positive group and gives 4147 - 4145 = 2 in
      // the negative one.
      if (id < g.firstId || id >= g.firstId + g.count) continue;
      s.chosen[{p.templateNumber, static_cast<int>(i)}] = g.firstValue + (id - g.firstId);
      // The choice is stored before OK is pressed, so the double-clicked colour is the one that
      // gets applied.
      if (code == win::BN_DOUBLECLICKED && p.doubleClickPressesOk)
        win::PropSheetPressButton(win::PropSheetFromPage(page), win::PSBTN_OK);
      return 1;
    }
    return 0;
  }
  // WM_NOTIFY carries a pointer to its header in l, so a zero is turned away before it is read.
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  if (header->code == win::PSN_SETACTIVE) {
    // The buttons are set again from the chosen values whenever the page comes to the front, which
    // keeps them in agreement with what PSN_APPLY will use.
    for (size_t i = 0; i < p.groups.size(); ++i)
      CheckGroup(page, p.groups[i], s.chosen[{p.templateNumber, static_cast<int>(i)}]);
  } else if (header->code == win::PSN_APPLY) {
    for (size_t i = 0; i < p.groups.size(); ++i) {
      const int32_t value = s.chosen[{p.templateNumber, static_cast<int>(i)}];
      // A page applies only what changed, so that OK on an untouched page
      // never rewrites a colour (or the black-and-white bit).
      if (value != s.opened[{p.templateNumber, static_cast<int>(i)}]) p.groups[i].apply(value);
    }
  }
  win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
  return 1;
}

// ---- Steps pages ----

enum class StepKind { Angle, Distance, Zoom };

// Ties an edit field to the state variable that stores its step; the kind selects the unit and the
// permitted range.
struct StepField {
  int id;
  int32_t item;
  StepKind kind;
};

// The captions in RegisterPreferencesTemplates follow this order and are paired by index, so a
// field added or moved here needs the same change there.
constexpr StepField kDragFields[] = {
    {4096, kItemXyRotationDrag, StepKind::Angle},     {4097, kItemZRotationDrag, StepKind::Angle},
    {4098, kItemZTranslationDrag, StepKind::Distance}, {4099, kItemZoomDragStep, StepKind::Zoom},
    {4100, kItemClipDragStep, StepKind::Distance},
};
// Also paired by index with its captions; the loop that builds the template counts to 6 by a
// literal.
constexpr StepField kButtonFields[] = {
    {4103, kItemXyRotationStep, StepKind::Angle},       {4104, kItemZRotationStep, StepKind::Angle},
    {4105, kItemXyTranslationStep, StepKind::Distance}, {4106, kItemZTranslationStep, StepKind::Distance},
    {4107, kItemZoomStep, StepKind::Zoom},              {4108, kItemClipStep, StepKind::Distance},
};

// The step's storage (radians for angles), or null while the tools have not
// registered it.
double* PreferenceStepStorage(int32_t item) {
  StateVariableEntry* e = GetItemEntry(item);
  // An entry may exist without real storage, so callers have to test the result in either case.
  return e != nullptr ? e->real : nullptr;
}

std::string FormatStep(double value) {
  char text[32];
  // Seven significant digits hide the noise of the unit conversion: 0.5235988 radians is shown as
  // 30. The longest result in this format fits well within the 32 characters.
  std::snprintf(text, sizeof text, "%.7g", value);
  return text;
}

// Reads and checks one field: angles in [0, 3600] degrees, distances in
// (0, 1000], zoom factors in (1, 1000].
bool ReadStep(win::WindowHandle page, const StepField& f, double* value) {
  // StepsPageProc stores the value as it comes back, so the angle reader has to deliver radians
  // although its limits are in degrees.
  switch (f.kind) {
    case StepKind::Angle: return GetDialogItemAngle(page, value, f.id, 0.0, 3600.0, true);
    case StepKind::Distance: return GetDialogItemDouble(page, value, f.id, 0.0, 1000.0, 2, true);
    case StepKind::Zoom: return GetDialogItemDouble(page, value, f.id, 1.0, 1000.0, 2, true);
  }
  return false;
}

// Serves both steps pages; N is taken from the field table, and toolPage adds the two check boxes
// that only the Tool page has.
template <size_t N>
intptr_t StepsPageProc(const StepField (&fields)[N], bool toolPage, win::WindowHandle page, uint32_t message,
                       win::WParam, win::LParam l) {
  if (message == win::WM_INITDIALOG) {
    for (const StepField& f : fields) {
      const double* storage = PreferenceStepStorage(f.item);
      // A step without storage gets a disabled, empty field, and the checks below pass over it in
      // the same way.
      if (storage == nullptr) {
        win::EnableDlgItem(page, f.id, false);
        continue;
      }
      win::LimitDlgItemText(page, f.id, 13);
      win::SetDlgItemText(page, f.id, FormatStep(f.kind == StepKind::Angle ? *storage * kPreferenceDegreesPerRadian : *storage));
    }
    if (toolPage) {
      win::CheckDlgButton(page, kFastTranslationBox, 0);
      win::EnableDlgItem(page, kFastTranslationBox, !IsOpenGlRendering());
      const StateVariableEntry* e = GetItemEntry(kItemTranslateWholeMolecules);
      win::CheckDlgButton(page, kWholeMoleculeBox, e != nullptr && e->word != nullptr && *e->word != 0);
    }
    return 1;
  }
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  // Reads the fields in table order and stops at the first bad one, giving it the focus. On
  // success the list holds one value for each field.
  auto validate = [&](std::vector<double>* values) {
    for (const StepField& f : fields) {
      double value = 0;
      if (PreferenceStepStorage(f.item) == nullptr) {
        // A placeholder for the missing step keeps values[i] lined up with fields[i]; it is never
        // stored, because the storing loop skips the same fields.
        values->push_back(0);
        continue;
      }
      if (!ReadStep(page, f, &value)) {
        win::FocusDlgItem(page, f.id);
        return false;
      }
      values->push_back(value);
    }
    return true;
  };
  std::vector<double> values;
  // Leaving the page checks it but stores nothing. A result of 1 refuses the change of page, and 0
  // allows it.
  if (header->code == win::PSN_KILLACTIVE) {
    win::SetDialogMessageResult(page, validate(&values) ? 0 : 1);
    return 1;
  }
  if (header->code == win::PSN_APPLY) {
    // All fields are checked before the first is stored, so one bad field leaves every step of
    // this page as it was. The result given here keeps the sheet open on the page.
    if (!validate(&values)) {
      win::SetDialogMessageResult(page, win::PSNRET_INVALID_NOCHANGEPAGE);
      return 1;
    }
    for (size_t i = 0; i < N; ++i) {
      double* storage = PreferenceStepStorage(fields[i].item);
      if (storage == nullptr) continue;
      // The page stores the steps directly: its ranges are its own.
      if (*storage != values[i]) {
        *storage = values[i];
        // Sent after the new value is in place, and only for a step that differs, so unchanged
        // steps cause no announcement.
        NotifyStateVariableChanged(fields[i].item);
      }
    }
    if (toolPage) {
      // The whole-molecule switch goes through SetVariableFromBoolean instead of being written
      // directly, and only when the box differs from the stored word.
      StateVariableEntry* e = GetItemEntry(kItemTranslateWholeMolecules);
      const int32_t on = win::IsDlgButtonChecked(page, kWholeMoleculeBox) ? 1 : 0;
      if (e != nullptr && e->word != nullptr && *e->word != on) SetVariableFromBoolean(kItemTranslateWholeMolecules, on);
    }
  }
  win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
  return 1;
}

// ---- Paths page ----

std::string* PathOf(int index) {
  ProgramPaths& p = GetProgramPaths();
  // The index is the field's offset from kExecutableFolderField. The pointer leads to the live
  // setting, so writing through it changes the program's path at once.
  switch (index) {
    case 0: return &p.programFolder;
    case 1: return &p.parameterFolder;
    case 2: return &p.logFolder;
    case 3: return &p.scriptFolder;
    case 5: return &p.tempFolder;
    default: return nullptr;  // the integrals folder belongs to the computations
  }
}

// Remembers the temporary folder as it was when the page was initialised, so that applying the
// page can tell whether it was edited.
std::string& OpenedTempFolder() {
  static std::string folder;
  return folder;
}

intptr_t PathsPageProc(win::WindowHandle page, uint32_t message, win::WParam, win::LParam l) {
  if (message == win::WM_INITDIALOG) {
    for (int i = 0; i < 6; ++i) {
      const std::string* path = PathOf(i);
      // The limit is set even for the integrals field, which is then disabled because PathOf gives
      // null for index 4.
      win::LimitDlgItemText(page, kExecutableFolderField + i, i == 4 ? 127 : 259);
      if (path == nullptr) win::EnableDlgItem(page, kExecutableFolderField + i, false);
      else win::SetDlgItemText(page, kExecutableFolderField + i, *path);
    }
    OpenedTempFolder() = GetProgramPaths().tempFolder;
    return 1;
  }
  if (message != win::WM_NOTIFY || l == 0) return 0;
  const auto* header = reinterpret_cast<const win::NotifyHeader*>(l);
  if (header->code == win::PSN_APPLY) {
    for (int i = 0; i < 6; ++i)
      if (std::string* path = PathOf(i)) *path = win::GetDlgItemText(page, kExecutableFolderField + i);
    std::string& temp = GetProgramPaths().tempFolder;
    // The comparison uses the text as typed, before a slash is added. The folder is kept with a
    // closing slash, so /tmp/work becomes /tmp/work/; the test for an empty text comes first
    // because back() needs a character. The save follows the loop above, so it sees all the new
    // paths.
    if (temp != OpenedTempFolder()) {
      if (temp.empty() || temp.back() != '/') temp += '/';
      SaveSettingsToRegistry();
    }
  }
  win::SetDialogMessageResult(page, win::PSNRET_NOERROR);
  return 1;
}

// ---- Templates ----

void AddRadioGroup(std::vector<win::ControlTemplate>* controls, const ColourGroup& g, int column,
                   const char* title) {
  // The title box takes row 0 and the buttons start at row 1, all in the group's own column.
  // Groups without a title get no box but keep the same rows.
  if (title != nullptr) controls->push_back(win::TemplateControl(0, win::ControlKind::GroupBox, title, 0, column));
  for (int k = 0; k < g.count; ++k) {
    const int v = g.firstValue + k;
    // The first test covers the extra -1 button, whose meaning depends on the page. User colours
    // count from 1 in their captions, so value 8 is User1 and 11 is User4.
    std::string caption = v < 0 ? (g.firstId == kBondByElement ? "By &element" : "&Thick Line")
                          : v < 8 ? kColourNames[v]
                                  : "User" + std::to_string(v - 7);
    controls->push_back(
        win::TemplateControl(g.firstId + k, win::ControlKind::RadioButton, caption, k + 1, column, k == 0));
  }
}

void RegisterPreferencesTemplates() {
  using K = win::ControlKind;
  // One row for each entry of ColourPages(), in the same order, and one title for each group. The
  // unnamed places are null, which AddRadioGroup takes as no box. A new colour page needs a row
  // here, or the lookup by pageIndex runs past the end.
  const char* const groupTitles[][4] = {{nullptr},
                                        {nullptr},
                                        {nullptr},
                                        {"Positive", "Negative"},
                                        {"Cylinder", "Thick Ribbon", "Thin Ribbon", "Tubular Coil"}};
  int pageIndex = 0;
  for (const ColourPage& p : ColourPages()) {
    win::DialogTemplate t;
    t.number = p.templateNumber;
    t.caption = p.title;
    for (size_t i = 0; i < p.groups.size(); ++i)
      AddRadioGroup(&t.controls, p.groups[i], static_cast<int>(i), groupTitles[pageIndex][i]);
    // Row 14 lies below the groups, whose 12 buttons on the pages with this button end at row 12.
    if (p.defaultButton != 0) t.controls.push_back(win::TemplateControl(p.defaultButton, K::Button, "Default", 14, 0));
    win::RegisterDialogTemplate(t);
    ++pageIndex;
  }
  win::DialogTemplate tool;
  tool.number = kToolStepsPage;
  tool.caption = "Tool";
  const char* const dragCaptions[] = {"XY rotation:", "Z rotation:", "Z translation:", "Zoom:", "Clipping:"};
  for (int i = 0; i < 5; ++i) win::AddLabelledField(&tool.controls, kDragFields[i].id, K::Edit, dragCaptions[i], i, 0);
  tool.controls.push_back(win::TemplateControl(kFastTranslationBox, K::CheckBox, "&Fast translation", 5, 0));
  tool.controls.push_back(win::TemplateControl(kWholeMoleculeBox, K::CheckBox, "&Whole molecule translation", 6, 0));
  // Both check boxes have just been appended, so the last two controls are the ones to widen;
  // anything added between would shift these positions.
  tool.controls[tool.controls.size() - 2].columnSpan = 2;
  tool.controls.back().columnSpan = 2;
  win::RegisterDialogTemplate(tool);
  win::DialogTemplate buttons;
  buttons.number = kButtonStepsPage;
  buttons.caption = "Options";
  const char* const buttonCaptions[] = {"XY rotation:", "Z rotation:", "XY translation:", "Z translation:", "Zoom:",
                                        "Clipping:"};
  for (int i = 0; i < 6; ++i)
    win::AddLabelledField(&buttons.controls, kButtonFields[i].id, K::Edit, buttonCaptions[i], i, 0);
  win::RegisterDialogTemplate(buttons);
  win::DialogTemplate paths;
  paths.number = kPathsPage;
  paths.caption = "Paths";
  const char* const pathCaptions[] = {"&Executable Files:", "&Parameter Files:", "&Log Files:",
                                      "&Script Files:",     "&Ab Initio Integrals:", "Temporary Files:"};
  // The integrals folder has its label and field here as well; PathsPageProc disables the field
  // when the page opens.
  for (int i = 0; i < 6; ++i)
    win::AddLabelledField(&paths.controls, kExecutableFolderField + i, K::Edit, pathCaptions[i], i, 0);
  win::RegisterDialogTemplate(paths);
  RegisterImageSetupTemplate();
}

win::PropertySheetPage ColourSheetPage(const ColourPage& p) {
  win::PropertySheetPage page;
  page.templateNumber = p.templateNumber;
  page.title = p.title;
  // The procedure holds p by reference, which is valid because ColourPages() returns a static
  // table. Passing a temporary page here would leave it dangling.
  page.proc = WithPageHelp(
      [&p](win::WindowHandle d, uint32_t m, win::WParam w, win::LParam l) { return ColourPageProc(p, d, m, w, l); },
      p.templateNumber);
  return page;
}

void MenuCommand(int32_t) { OpenPreferences(); }

}  // namespace

intptr_t ShowPreferencesSheet(win::WindowHandle parent) {
  // Starts each run with empty maps, so choices abandoned in an earlier sheet cannot be applied in
  // this one.
  PreferencesSheetState() = PreferencesSheetData{};
  const std::vector<ColourPage>& colours = ColourPages();
  win::PropertySheetHeader header;
  header.owner = parent;
  header.caption = "Preferences";
  header.hasHelpButton = true;
  // Tabs appear in the order in which they are pushed. The secondary structure page, colours[4],
  // therefore comes after the image page instead of beside the other colours.
  header.pages.push_back(ColourSheetPage(colours[0]));
  header.pages.push_back(ColourSheetPage(colours[1]));
  header.pages.push_back(ColourSheetPage(colours[2]));
  header.pages.push_back(ColourSheetPage(colours[3]));
  win::PropertySheetPage tool;
  tool.templateNumber = kToolStepsPage;
  tool.title = "Tool";
  tool.proc = WithPageHelp([](win::WindowHandle d, uint32_t m, win::WParam w,
                              win::LParam l) { return StepsPageProc(kDragFields, true, d, m, w, l); },
                           kToolStepsPage);
  header.pages.push_back(tool);
  win::PropertySheetPage options;
  options.templateNumber = kButtonStepsPage;
  options.title = "Options";
  options.proc = WithPageHelp([](win::WindowHandle d, uint32_t m, win::WParam w,
                                 win::LParam l) { return StepsPageProc(kButtonFields, false, d, m, w, l); },
                              kButtonStepsPage);
  header.pages.push_back(options);
  header.pages.push_back(MakeImageSetupPage());
  header.pages.push_back(ColourSheetPage(colours[4]));
  // The folders can be edited only when the settings live in the registry; otherwise the sheet has
  // no Paths page.
  if (IsSettingsInRegistry()) {
    win::PropertySheetPage paths;
    paths.templateNumber = kPathsPage;
    paths.title = "Paths";
    paths.proc = WithPageHelp(PathsPageProc, kPathsPage);
    header.pages.push_back(paths);
  }
  const intptr_t result = win::PropertySheet(header);
  // Requested whatever the result, so a cancelled sheet also leads to a redraw.
  RequestRedraw();
  return result;
}

void OpenPreferences() {
  ShowPreferencesSheet(GetMainWindowHandle());
  // Settles the bit from the final colours, whichever page was applied and in whatever order. If
  // the bonds are already black and only the window turns white, ApplyBondColor does not run, and
  // this line sets the bit. Calling ShowPreferencesSheet directly leaves this step out.
  SetBlackWhiteBit(GetAtomColor() == 0 && GetBackgroundColor() == 7);
}

// The templates go first, so that both menu entries lead to a sheet that can be built. The File
// and Edit entries share one handler and open the same sheet.
void RegisterPreferencesSheet() {
  RegisterPreferencesTemplates();
  RegisterMenuCommand({.id = kMenuFilePreferences,
                       .caption = "Pre&ferences...",
                       .place = {MenuBarMenu::File, 3, 1},
                       .handler = MenuCommand});
  RegisterMenuCommand({.id = kMenuEditPreferences,
                       .caption = "Pr&eferences...",
                       .place = {MenuBarMenu::Edit, 6, 0},
                       .handler = MenuCommand});
}

// Forgets the opened and chosen colours, as the start of a new sheet does; settings that were
// already applied stay.
void ResetPreferencesSheet() { PreferencesSheetState() = PreferencesSheetData{}; }

}  // namespace view
