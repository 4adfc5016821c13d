/*
 * Keeps the settings for the next nucleotide and adds nucleotides to a strand, either from a
 * modeless dialog or from named commands. One static state object holds the torsions in radians,
 * the sugar form, the direction, the strandedness, the open chain end and the template palette.
 * Dialog buttons and the add command both end in AddNucleotideFromBuilder, which turns that state
 * into flags and arguments for AddResidueFromTemplate. The setters store a value and announce its
 * variable only when it differs. The template index has to be read before a name or a button can
 * be resolved, so both routes load it first.
 */
#include "building/nucleic_acid_builder.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "building/chain_building.h"
#include "building/nucleotide_chains.h"
#include "building/residue_templates.h"
#include "command/script_commands.h"
#include "command/ui_helpers.h"
#include "command/state_variable_table.h"
#include "core/checked_files.h"
#include "core/error_frames.h"
#include "core/item_changes.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

namespace building {

namespace win = platform::win;

namespace {

// Radians per degree: multiply on the way into the state, divide on the way out to the fields. An
// alpha of -39.17 degrees is stored as about -0.6836.
constexpr double kNucleicDeg = 3.14159265358979323846 / 180.0;
// Bounds both the palette read from the index and the buttons in the template, so an entry's
// position is also its button offset, 0 to 23.
constexpr int32_t kNucleicPaletteSize = 24;

// Torsion presets in degrees: alpha, beta, gamma, delta, epsilon, zeta, chi.
constexpr double kAForm[7] = {-74.82, -179.1, 58.9, 78.42, -154.98, -67.21, -158.97};
constexpr double kBForm[7] = {-39.17, -151.44, 30.89, 156.56, 159.19, -98.97, -95.44};
constexpr double kZFirst[7] = {47, 179, -165, 99, -104, -69, 68};
constexpr double kZSecond[7] = {-137, -139, 56, 138, -94, 80, -150};

// Same order as the torsion arrays, because SetNucleicTorsion announces the item at the index it
// has just stored.
const int32_t kTorsionItems[7] = {kItemNucleicAlpha,   kItemNucleicBeta, kItemNucleicGamma, kItemNucleicDelta,
                                  kItemNucleicEpsilon, kItemNucleicZeta, kItemNucleicChi};

// The defaults agree with each other: B torsions, sugar form 0 and the B radio.
struct NucleicAcidBuilderData {
  double torsions[7] = {kBForm[0] * kNucleicDeg, kBForm[1] * kNucleicDeg, kBForm[2] * kNucleicDeg, kBForm[3] * kNucleicDeg,
                        kBForm[4] * kNucleicDeg, kBForm[5] * kNucleicDeg, kBForm[6] * kNucleicDeg};
  int32_t backward = 0;
  int32_t doubleStranded = 0;
  // Doubles as the offset from the first sugar radio: 4107 + 0 is 2' endo, 4107 + 1 is 3' endo.
  int32_t sugarForm = 0;
  int32_t helixForm = kRadioBForm;
  bool zSecondNext = false;
  // The last angles used under "Other", kept apart from `torsions` so that looking at A, B or Z in
  // the dialog does not lose them.
  double other[7] = {kBForm[0], kBForm[1], kBForm[2], kBForm[3], kBForm[4], kBForm[5], kBForm[6]};  // degrees
  AtomNode* chainEnd = nullptr;
  std::vector<ResidueButtonEntry> palette;
  bool indexRead = false;
};

// The object lives until the program ends and never moves, which the variable and heap
// registrations need because they hold addresses of its fields.
NucleicAcidBuilderData& NucleicAcidBuilderState() {
  static NucleicAcidBuilderData state;
  return state;
}

void SetTorsions(const double* degrees) {
  for (int32_t i = 0; i < 7; ++i) SetNucleicTorsion(i, degrees[i] * kNucleicDeg);
}

// The next of the two Z sets in turn.
void TakeNextZSet() {
  // The flag picks the set and is then flipped, so two calls in a row give alpha 47 and then -137
  // when it starts false.
  SetTorsions(NucleicAcidBuilderState().zSecondNext ? kZSecond : kZFirst);
  NucleicAcidBuilderState().zSecondNext = !NucleicAcidBuilderState().zSecondNext;
}

// Reads the index once and keeps it. The flag is set last, so an exception on the way leaves the
// next call to read again.
void ReadNucleicPalette() {
  if (NucleicAcidBuilderState().indexRead) return;
  std::FILE* file = OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r");
  NucleicAcidBuilderState().palette = ReadResidueTemplateIndex(file, kNucleicPaletteSize, 'N');
  std::fclose(file);
  NucleicAcidBuilderState().indexRead = true;
}

// Adds a nucleotide with the current torsions and sugar form.
ResidueNode* AddNucleotideFromBuilder(bool backward, bool doubleStranded, bool z, uint32_t name) {
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  uint32_t flags = 0;
  if (backward) flags |= kGrowBackwards;
  if (doubleStranded) flags |= kGrowDoubleStrand;
  if (z) flags |= kGrowZForm;
  // The call works on a local copy, so the stored torsions stay as they are. The chain end goes by
  // address instead, which lets the call move it on for the next nucleotide.
  double torsions[7];
  for (int i = 0; i < 7; ++i) torsions[i] = s.torsions[i];
  return AddResidueFromTemplate(name, &s.chainEnd, s.sugarForm, flags, kResidueNucleotide, torsions, &s.palette,
                                kClassHelix, false);
}

// ---- Dialog 98 ----

constexpr int kNucleicFieldLength = 13;
// The order must match the captions in RegisterNucleicAcidsDialog. The ids must stay consecutive,
// since the radios are checked as a range from A to Other.
constexpr int32_t kFormRadios[] = {kRadioAForm, kRadioBForm, kRadioZForm, kRadioOtherForm};

// The torsion fields show `degrees`, or the builder's torsions when null.
void ShowTorsionFields(win::WindowHandle dialog, const double* degrees) {
  for (int i = 0; i < 7; ++i) {
    char text[32];
    // Stored radians are turned back into degrees and cut to seven significant digits. The presets
    // have five at most and show in full.
    std::snprintf(text, sizeof text, "%.7g", degrees != nullptr ? degrees[i] : NucleicAcidBuilderState().torsions[i] / kNucleicDeg);
    win::SetDlgItemText(dialog, kNucleicFirstField + i, text);
  }
}

// Moves the radio mark and stores the form at once, unlike the torsions, which wait for a
// nucleotide button.
void CheckSugarForm(win::WindowHandle dialog, int32_t form) {
  win::CheckRadioButton(dialog, kNucleicTwoEndo, kNucleicThreeEndo, kNucleicTwoEndo + form);
  SetNucleicSugarForm(form);
}

// A helix form: A and B set their sugar form first; the fields show the
// form's torsions (Z: the next set in turn); they can be typed only for
// "Other". The builder's torsions change only when a nucleotide is added.
void ShowHelixForm(win::WindowHandle dialog, int32_t radio) {
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  // The starting value serves "Other", the one radio without a branch below.
  const double* row = s.other;
  if (radio == kRadioAForm) {
    CheckSugarForm(dialog, 1);
    row = kAForm;
  } else if (radio == kRadioBForm) {
    CheckSugarForm(dialog, 0);
    row = kBForm;
  } else if (radio == kRadioZForm) {
    // Uses the same flag as TakeNextZSet, so choosing Z here also moves the alternation on by one
    // set.
    row = s.zSecondNext ? kZSecond : kZFirst;
    s.zSecondNext = !s.zSecondNext;
  }
  s.helixForm = radio;
  win::CheckRadioButton(dialog, kRadioAForm, kRadioOtherForm, radio);
  ShowTorsionFields(dialog, row);
  const bool other = radio == kRadioOtherForm;
  for (int i = 0; i < 7; ++i) {
    win::EnableDlgItem(dialog, kNucleicFirstField + i, other);
    win::EnableDlgItem(dialog, kNucleicFirstLabel + i, other);
  }
}

// Lower-cases the first letter and upper-cases the rest: "DA" becomes "dA". The casts matter
// because the character functions are undefined for negative char values.
std::string NucleicButtonCaption(uint32_t name) {
  std::string text = GetPooledString(name);
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>(i == 0 ? std::tolower(static_cast<unsigned char>(text[i]))
                                       : std::toupper(static_cast<unsigned char>(text[i])));
  return text;
}

void InitNucleicAcidsDialog(win::WindowHandle dialog) {
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  PlaceWindow(dialog, false, true, kNucleicAcidsDialog);
  ReadNucleicPalette();
  for (int32_t i = 0; i < kNucleicPaletteSize; ++i) {
    // Buttons past the end of the palette stay hidden, so they cannot be pressed with an index
    // that has no entry.
    const bool used = i < static_cast<int32_t>(s.palette.size());
    if (used) win::SetDlgItemText(dialog, kNucleicFirstButton + i, NucleicButtonCaption(s.palette[static_cast<size_t>(i)].name));
    win::ShowDlgItem(dialog, kNucleicFirstButton + i, used);
  }
  ShowHelixForm(dialog, s.helixForm);
  // ShowHelixForm marks a sugar radio only for A and B; with Z or "Other" the stored form is
  // marked here.
  win::CheckRadioButton(dialog, kNucleicTwoEndo, kNucleicThreeEndo, kNucleicTwoEndo + s.sugarForm);
  win::CheckDlgButton(dialog, kNucleicBackwardBox, s.backward != 0 ? win::BST_CHECKED : win::BST_UNCHECKED);
  win::CheckDlgButton(dialog, kNucleicDoubleStrandedBox, s.doubleStranded != 0 ? win::BST_CHECKED : win::BST_UNCHECKED);
  for (int i = 0; i < 7; ++i) LimitDialogItemText(dialog, kNucleicFirstField + i, kNucleicFieldLength);
}

// Reads all seven fields before storing any, so one that fails the -360 to 360 check leaves the
// builder unchanged. The angles come back in radians.
void PressNucleotideButton(win::WindowHandle dialog, size_t index) {
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  double torsions[7];
  for (int i = 0; i < 7; ++i)
    if (!GetDialogItemAngle(dialog, &torsions[i], kNucleicFirstField + i, -360, 360, true)) return;
  for (int i = 0; i < 7; ++i) SetNucleicTorsion(i, torsions[i]);
  const bool z = s.helixForm == kRadioZForm;
  if (z) {
    // Replaces the angles just taken from the fields; the fields are then refreshed to show the
    // set this nucleotide gets.
    TakeNextZSet();
    ShowTorsionFields(dialog, nullptr);
  }
  if (s.helixForm == kRadioOtherForm)
    for (int i = 0; i < 7; ++i) s.other[i] = torsions[i] / kNucleicDeg;
  SetNucleicBackward(win::IsDlgButtonChecked(dialog, kNucleicBackwardBox) == win::BST_CHECKED);
  SetNucleicDoubleStranded(win::IsDlgButtonChecked(dialog, kNucleicDoubleStrandedBox) == win::BST_CHECKED);
  // A NumberedError stops here instead of passing out through the window procedure. The torsions
  // and choices stored above stay changed, and the frame is popped on this path as well as after
  // success.
  ErrorFrame frame;
  try {
    AddNucleotideFromBuilder(s.backward != 0, s.doubleStranded != 0, z, s.palette[index].name);
  } catch (const NumberedError&) {
  }
  PopErrorFrame(1);
}

intptr_t NucleicAcidsDlgProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  switch (message) {
    case win::WM_INITDIALOG: InitNucleicAcidsDialog(dialog); return 1;
    case win::WM_COMMAND: {
      const int id = static_cast<int>(w & 0xFFFF);
      for (int32_t radio : kFormRadios)
        if (id == radio) {
          ShowHelixForm(dialog, radio);
          return 1;
        }
      if (id == kNucleicTwoEndo || id == kNucleicThreeEndo) {
        CheckSugarForm(dialog, id - kNucleicTwoEndo);
        return 1;
      }
      // Ids below the first button give a negative index and fall through; 4122 gives palette
      // entry 3.
      const int index = id - kNucleicFirstButton;
      if (index >= 0 && index < static_cast<int>(NucleicAcidBuilderState().palette.size())) {
        PressNucleotideButton(dialog, static_cast<size_t>(index));
        return 1;
      }
      if (id == win::IDCANCEL) {
        win::DestroyWindow(dialog);
        return 1;
      }
      return 0;
    }
    case win::WM_CLOSE: win::DestroyWindow(dialog); return 1;
    // Cancel and close both arrive here through DestroyWindow, so the bookkeeping for the closed
    // dialog is done in one place.
    case win::WM_DESTROY:
      PlaceWindow(dialog, false, false, kNucleicAcidsDialog);
      ForgetModelessDialog(kNucleicAcidsDialog);
      return 0;
    // The low word is zero when the window loses activation, which clears the active dialog.
    case win::WM_ACTIVATE: SetActiveDialogWindow((w & 0xFFFF) != 0 ? dialog : 0); return 0;
    default: return 0;
  }
}

}  // namespace

void RegisterNucleicAcidsDialog() {
  win::DialogTemplate t;
  t.number = kNucleicAcidsDialog;
  t.caption = "Nucleic Acids";
  for (int i = 0; i < kNucleicPaletteSize; ++i) {
    // Six to a row, 24 buttons fill rows 0 to 3, so the other controls start at row 4. Button 13
    // lands in column 1 of row 2.
    win::ControlTemplate b = win::TemplateControl(kNucleicFirstButton + i, win::ControlKind::Button, "", i % 6, i / 6);
    b.hidden = true;
    t.controls.push_back(b);
  }
  const char* forms[] = {"&A Form", "&B Form", "Z &Form", "&Other"};
  for (int i = 0; i < 4; ++i) {
    win::ControlTemplate r = win::TemplateControl(kFormRadios[i], win::ControlKind::RadioButton, forms[i], i, 4);
    // Starting a group at the first radio of each set keeps the helix choice and the sugar choice
    // independent.
    r.groupStart = i == 0;
    t.controls.push_back(r);
  }
  win::ControlTemplate two = win::TemplateControl(kNucleicTwoEndo, win::ControlKind::RadioButton, "&2' Endo", 4, 4);
  two.groupStart = true;
  t.controls.push_back(two);
  t.controls.push_back(win::TemplateControl(kNucleicThreeEndo, win::ControlKind::RadioButton, "&3' Endo", 5, 4));
  t.controls.push_back(win::TemplateControl(kNucleicBackwardBox, win::ControlKind::CheckBox, "Back&ward", 6, 4));
  t.controls.push_back(win::TemplateControl(kNucleicDoubleStrandedBox, win::ControlKind::CheckBox, "Do&uble Stranded", 7, 4));
  const char* labels[] = {"Alpha:", "Beta:", "Gamma:", "Delta:", "Epsilon:", "Zeta:", "Chi:"};
  for (int i = 0; i < 7; ++i) {
    t.controls.push_back(win::TemplateControl(kNucleicFirstLabel + i, win::ControlKind::StaticText, labels[i], i, 5));
    t.controls.push_back(win::TemplateControl(kNucleicFirstField + i, win::ControlKind::Edit, "", i, 6));
  }
  win::RegisterDialogTemplate(t);
}

void OpenNucleicAcidsDialog() {
  if (GetModelessDialogWindow(kNucleicAcidsDialog) != 0) RaiseError(kErrNucleicAcidsOpen);
  // Opened and closed as a trial, so an error raised for the index ends the command before a
  // window exists.
  std::fclose(OpenStreamChecked(ResidueTemplateFilePath(0).c_str(), "r"));
  CreateModelessDialog(kNucleicAcidsDialog, NucleicAcidsDlgProc, 0);
}

// An index outside 0 to 6 is ignored. The comparison is exact, and the value is stored before the
// announcement so that listeners read the new one.
void SetNucleicTorsion(int32_t index, double radians) {
  if (index < 0 || index > 6 || NucleicAcidBuilderState().torsions[index] == radians) return;
  NucleicAcidBuilderState().torsions[index] = radians;
  AnnounceItemChange(kTorsionItems[index]);
}

void SetNucleicSugarForm(int32_t form) {
  if (NucleicAcidBuilderState().sugarForm == form) return;
  NucleicAcidBuilderState().sugarForm = form;
  AnnounceItemChange(kItemNucleicSugarForm);
}

// Unlike the dialog's radios, this changes the torsions at once. A radio without a preset keeps
// them and only records the form.
void SelectNucleicForm(int32_t radio) {
  switch (radio) {
    case kRadioAForm:
      SetTorsions(kAForm);
      SetNucleicSugarForm(1);
      break;
    case kRadioBForm:
      SetTorsions(kBForm);
      SetNucleicSugarForm(0);
      break;
    case kRadioZForm:
      SetTorsions(kZFirst);
      break;
    default: break;
  }
  NucleicAcidBuilderState().helixForm = radio;
  // The click runs ShowHelixForm in an open dialog, which updates the marks and fields but not the
  // stored torsions; those must be set above.
  if (win::WindowHandle dialog = GetModelessDialogWindow(kNucleicAcidsDialog)) win::ClickDialogItem(dialog, radio);
}

ResidueNode* AddNucleotideResidue(const char* name) {
  // A null name becomes empty, and characters after the tenth are dropped before the lookup.
  std::string upper = name != nullptr ? std::string(name).substr(0, 10) : "";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ReadNucleicPalette();
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  const ResidueButtonEntry* entry = nullptr;
  for (const ResidueButtonEntry& e : s.palette)
    if (entry == nullptr && strcasecmp(GetPooledString(e.name), upper.c_str()) == 0) entry = &e;
  // RaiseError must not return, since `entry` is dereferenced below. Failing before the Z step
  // also means an unknown name does not use up a set.
  if (entry == nullptr) RaiseError(kErrNotNucleotideTemplate, upper.c_str());
  const bool z = s.helixForm == kRadioZForm;
  if (z) {
    TakeNextZSet();
    if (win::WindowHandle dialog = GetModelessDialogWindow(kNucleicAcidsDialog)) ShowTorsionFields(dialog, nullptr);
  }
  return AddNucleotideFromBuilder(s.backward != 0, s.doubleStranded != 0, z, entry->name);
}

void ClearNucleicChainEnd() { NucleicAcidBuilderState().chainEnd = nullptr; }

// Points at the live array, so a caller that keeps the pointer sees later changes.
const double* NucleicTorsions() { return NucleicAcidBuilderState().torsions; }
int32_t NucleicSugarForm() { return NucleicAcidBuilderState().sugarForm; }
int32_t NucleicHelixForm() { return NucleicAcidBuilderState().helixForm; }

void SetNucleicDoubleStranded(bool on) {
  // Compared as on or off, so any nonzero stored value counts as on.
  if ((NucleicAcidBuilderState().doubleStranded != 0) == on) return;
  NucleicAcidBuilderState().doubleStranded = on ? 1 : 0;
  AnnounceItemChange(kItemNucleicDoubleStranded);
}

void SetNucleicBackward(bool on) {
  if ((NucleicAcidBuilderState().backward != 0) == on) return;
  NucleicAcidBuilderState().backward = on ? 1 : 0;
  AnnounceItemChange(kItemNucleicBackward);
}

void RegisterNucleicAcidVariables() {
  NucleicAcidBuilderData& s = NucleicAcidBuilderState();
  // The variables are bound to the state's own fields, with limits in degrees although the fields
  // hold radians.
  for (int i = 0; i < 7; ++i) RegisterDoubleAngleVariable(kTorsionItems[i], &s.torsions[i], -360, 360, 0xE00, 0);
  RegisterBooleanVariable(kItemNucleicBackward, &s.backward, 0xE00);
  RegisterBooleanVariable(kItemNucleicDoubleStranded, &s.doubleStranded, 0xE00);
  RegisterEnumVariable(kItemNucleicSugarForm, &s.sugarForm, 0, 0xE00, nullptr, kSugarFormList);
  RegisterHeapPointer(&s.chainEnd);
  RegisterNucleicAcidsDialog();
  BindArglessCommand(kItemNucleicAForm, [](int32_t) { SelectNucleicForm(kRadioAForm); });
  BindArglessCommand(kItemNucleicBForm, [](int32_t) { SelectNucleicForm(kRadioBForm); });
  BindArglessCommand(kItemNucleicZForm, [](int32_t) { SelectNucleicForm(kRadioZForm); });
  BindStringArgCommand(kItemAddNucleicAcid, [](int32_t, const char* name) { AddNucleotideResidue(name); });
}

// Assigns into the existing object, so registered addresses stay valid. It also empties the
// palette and clears its flag, so the index is read again on next use; no change is announced.
void ResetNucleicAcidBuilder() { NucleicAcidBuilderState() = NucleicAcidBuilderData{}; }

}  // namespace building
