#include "confsearch/dialogs.h"

#include <climits>
#include <functional>
#include <map>

#include "confsearch/grids.h"
#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/host_system.h"
#include "confsearch/numbers.h"
#include "confsearch/program.h"
#include "confsearch/run_state.h"
#include "confsearch/search_data.h"
#include "confsearch/search_run.h"
#include "confsearch/search_settings.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"
#include "platform/win/window_system.h"

namespace win = platform::win;
using win::ControlKind;
using win::ControlTemplate;
using win::WindowHandle;

namespace confsearch {

namespace {

constexpr double kSingleMax = static_cast<double>(3.4e38f);

ControlTemplate Control(int id, ControlKind kind, const char* caption, int row, int column, int span = 1) {
  ControlTemplate c = win::TemplateControl(id, kind, caption, row, column);
  c.columnSpan = span;
  return c;
}

ControlTemplate Label(const char* text, int row, int column, int span = 1) {
  return Control(0, ControlKind::StaticText, text, row, column, span);
}

ControlTemplate Edit(int id, int row, int column) { return Control(id, ControlKind::Edit, "", row, column); }

ControlTemplate Radio(int id, const char* caption, int row, int column, bool first, int span = 1) {
  ControlTemplate c = win::TemplateControl(id, ControlKind::RadioButton, caption, row, column, first);
  c.columnSpan = span;
  return c;
}

std::vector<ControlTemplate> OkCancel(int row, bool defaultOk = true) {
  return {defaultOk ? Control(kIdOk, ControlKind::DefaultButton, "&OK", row, 3)
                    : Control(kIdPlainOk, ControlKind::Button, "&OK", row, 3),
          Control(kIdCancel, ControlKind::Button, "&Cancel", row, 4)};
}

win::DialogTemplate Template(OptionDialog which) {
  win::DialogTemplate t;
  t.number = DialogTemplateNumber(which);
  auto add = [&](std::vector<ControlTemplate> controls) {
    t.controls.insert(t.controls.end(), controls.begin(), controls.end());
  };
  switch (which) {
    case OptionDialog::Ranges:
      t.caption = "Setup Ranges";
      add({Control(0, ControlKind::GroupBox, "Ranges For Variations", 0, 0, 5),
           Label("Number of &simultaneous variations:", 1, 0), Edit(kIdLowSimul, 1, 1), Label("to", 1, 2),
           Edit(kIdHighSimul, 1, 3), Label("Range for &acyclic torsion variation:", 2, 0), Edit(kIdLowAcyc, 2, 1),
           Label("to", 2, 2), Edit(kIdHighAcyc, 2, 3), Label("°", 2, 4),
           Label("Range for ring torsion fle&xing:", 3, 0), Edit(kIdLowCyc, 3, 1), Label("to", 3, 2),
           Edit(kIdHighCyc, 3, 3), Label("°", 3, 4)});
      add(OkCancel(4));
      break;
    case OptionDialog::Method:
      t.caption = "Search Method";
      add({Control(0, ControlKind::GroupBox, "Initial Conformations", 0, 0, 5),
           Label("Choose initial conformations to vary by:", 1, 0, 2),
           Radio(kIdInitialUsage, "&Usage Directed", 1, 2, true), Radio(kIdInitialWalk, "Random &Walk", 1, 3, false),
           Control(0, ControlKind::GroupBox, "Acceptance Energy Criterion", 2, 0, 5),
           Radio(kIdAcceptMaximum, "Ma&ximum", 3, 0, true), Edit(kIdMaximumEnergy, 3, 1),
           Label("kcal/mol above best", 3, 2), Radio(kIdAcceptMetropolis, "&Metropolis Criterion:", 4, 0, false),
           Label("Use &T =", 5, 0), Edit(kIdMetropolis0, 5, 1), Label("K, s&witch to", 5, 2),
           Edit(kIdMetropolis1, 5, 3), Label("K", 5, 4), Label("after", 6, 0), Edit(kIdMetropolis2, 6, 1),
           Label("&repeated or", 6, 2), Edit(kIdMetropolis3, 6, 3), Label("re&jected", 6, 4)});
      add(OkCancel(7));
      break;
    case OptionDialog::Tests:
      t.caption = "Test Options For Search";
      add({Control(0, ControlKind::GroupBox, "Pre-Optimization Checks", 0, 0, 5),
           Control(kIdCloseContactCheck, ControlKind::CheckBox, "Skip if &atoms closer than", 1, 0, 2),
           Edit(kIdCloseContact, 1, 2), Label("Å", 1, 3),
           Control(kIdTorsionalMemoryCheck, ControlKind::CheckBox, "Skip if &torsions within", 2, 0, 2),
           Edit(kIdTorsionalMemory, 2, 2), Label("° of prev.", 2, 3),
           Control(0, ControlKind::GroupBox, "Post-Optimization Check", 3, 0, 5),
           Control(kIdChiralityCheck, ControlKind::CheckBox, "&Discard if chiral centers change", 4, 0, 3),
           Control(0, ControlKind::GroupBox, "Duplication Tests", 5, 0, 5),
           Label("Consider structures to be duplicates if:", 6, 0, 3),
           Control(kIdDuplicationCheck0, ControlKind::CheckBox, "&Energy within", 7, 0, 2),
           Edit(kIdDuplication0, 7, 2), Label("kcal/mol", 7, 3),
           Control(kIdDuplicationCheck1, ControlKind::CheckBox, "&Varied torsions within", 8, 0, 2),
           Edit(kIdDuplication1, 8, 2), Label("°", 8, 3),
           Control(kIdDuplicationCheck2, ControlKind::CheckBox, "&RMS error within", 9, 0, 2),
           Edit(kIdDuplication2, 9, 2), Label("Å", 9, 3),
           Control(kIdIgnoreH, ControlKind::CheckBox, "&Ignore hydrogens in RMS fit", 10, 0, 3),
           Control(kIdPermute, ControlKind::CheckBox, "&Use equivalent atom orders", 11, 0, 3),
           Control(kIdToCompareButton, ControlKind::Button, "&Specify Atoms To Compare...", 12, 0, 3)});
      add(OkCancel(13));
      break;
    case OptionDialog::Optimization:
      t.caption = "Optimization Options";
      add({Control(0, ControlKind::GroupBox, "Optimization Termination", 0, 0, 5), Label("RMS &Gradient", 1, 0),
           Edit(kIdRMSGradient, 1, 1), Label("kcal/(Å mol)", 1, 2), Label("Maximum C&ycles", 2, 0),
           Edit(kIdMaximumCycles, 2, 1), Label("Screen update period", 3, 0), Edit(kIdUpdate, 3, 1),
           Label("cycles", 3, 2)});
      add(OkCancel(4));
      break;
    case OptionDialog::Seed:
      t.caption = "Random Number Seed";
      add({Control(0, ControlKind::GroupBox, "Random Number Generation", 0, 0, 5),
           Label("For a new search the seed is:", 1, 0, 3),
           Radio(kIdSeedClock, "From the &computer's clock", 2, 0, true, 2),
           Radio(kIdSeedNumber, "The &number:", 3, 0, false), Edit(kIdRandomNumber, 3, 1)});
      add(OkCancel(4));
      break;
    case OptionDialog::Limits:
      t.caption = "Limits For Search";
      add({Control(0, ControlKind::GroupBox, "Termination", 0, 0, 5), Label("Stop search after:", 1, 0),
           Edit(kIdTriesLimit, 1, 1), Label("&iterations or", 1, 2), Edit(kIdOptimLimit, 2, 1),
           Label("o&ptimizations", 2, 2), Control(0, ControlKind::GroupBox, "Conformations", 3, 0, 5),
           Label("Don't keep more than:", 4, 0), Edit(kIdConfLimit, 4, 1), Label("&conformations", 4, 2)});
      add(OkCancel(5));
      break;
    case OptionDialog::AutoSave:
      t.caption = "Auto Save Option";
      add({Label("Check this option if you wish to have the output file automatically updated as the search proceeds.",
                 0, 0, 5),
           Label("If this option is checked, you will be asked for a file name when starting or resuming a "
                 "conformational search.",
                 1, 0, 5),
           Control(kIdAutoSaveCheck, ControlKind::CheckBox, "Automatically save while running", 2, 0, 3)});
      add(OkCancel(3));
      break;
    case OptionDialog::About:
      t.caption = "About Conformational Search";
      add({Label("Taviro", 0, 0, 3), Label("Conformational Search", 1, 0, 3), Control(kIdVersion, ControlKind::StaticText, "", 2, 0, 3),
           Control(kIdOk, ControlKind::DefaultButton, "OK", 3, 1)});
      break;
    case OptionDialog::ChooseTorsions:
      t.caption = "Choose Torsions";
      add({Label("&Named Torsion Angles:", 0, 0), Label("Torsions To &Vary:", 0, 2),
           Control(kIdNamedTors, ControlKind::ListBox, "", 1, 0), Control(kIdAddName, ControlKind::Button, "&Add ->", 1, 1),
           Control(kIdTorsToVary, ControlKind::ListBox, "", 1, 2),
           Control(kIdDeleteName, ControlKind::Button, "<- &Del", 2, 1),
           Control(kIdAddAll, ControlKind::Button, "Add A&ll", 3, 1),
           Control(kIdDeleteAll, ControlKind::Button, "D&el All", 4, 1),
           Control(kIdOk, ControlKind::DefaultButton, "&OK", 1, 3), Control(kIdCancel, ControlKind::Button, "&Cancel", 2, 3),
           Control(kIdDefineRings, ControlKind::Button, "Define &Rings...", 3, 3),
           Control(kIdRMSAtoms, ControlKind::Button, "R&MS Atoms...", 4, 3),
           Control(kIdSetRanges, ControlKind::Button, "Set Ran&ges...", 5, 3)});
      break;
    case OptionDialog::Rings:
      t.caption = "Define Rings";
      add({Label("Use this dialog box to specify which atoms are in rings.  The previous selection will be restored "
                 "when this dialog is closed.  Only rings with bond torsions to be varied need to be defined.",
                 0, 0, 5),
           Label("1. Select a ring of atoms in Taviro.", 1, 0, 5),
           Label("2. Press the Add button to define the ring and add it to the list.", 2, 0, 5),
           Label("3. Repeat for all rings with bond torsions to be varied.", 3, 0, 5),
           Label("&Rings (Atom,Molecule Atom,Molecule ...):", 4, 0, 3),
           Control(kIdRingList, ControlKind::ListBox, "", 5, 0, 3),
           Control(kIdRingAdd, ControlKind::Button, "&Add", 5, 3), Control(kIdRingDelete, ControlKind::Button, "&Delete", 6, 3)});
      add(OkCancel(7, false));
      break;
    case OptionDialog::ToCompare: {
      t.caption = "Atoms To RMS Compare";
      ControlTemplate text = Control(kIdToCompareText, ControlKind::Edit, "", 4, 0, 3);
      text.multiLine = true;
      text.readOnly = true;
      add({Label("Use this dialog box to specify which atoms are to be compared in an RMS fit.  The previous "
                 "selection will be restored when this dialog is closed.  If none are specified, all will be used.",
                 0, 0, 5),
           Label("1. Select the atoms to compare in Taviro.", 1, 0, 5),
           Label("2. Press the Accept button to accept the selection.", 2, 0, 5),
           Label("&Atoms to compare (Atom,Molecule Atom,Molecule ...):", 3, 0, 3), text,
           Control(kIdToCompareAccept, ControlKind::Button, "&Accept", 4, 3),
           Control(kIdToCompareDelete, ControlKind::Button, "&Delete", 5, 3)});
      add(OkCancel(6, false));
      break;
    }
  }
  return t;
}

// ---- Text checks ---------------------------------------------------------------------------------

void Refuse(WindowHandle dialog, int id, const std::string& message, bool selectFirst = false) {
  if (selectFirst) win::FocusDlgItem(dialog, id);
  ShowError(message);
  if (!selectFirst) win::FocusDlgItem(dialog, id);
}

std::string Text(WindowHandle dialog, int id) { return win::GetDlgItemText(dialog, id); }
void SetText(WindowHandle dialog, int id, const std::string& text) { win::SetDlgItemText(dialog, id, text); }
bool Checked(WindowHandle dialog, int id) { return win::IsDlgButtonChecked(dialog, id) == win::BST_CHECKED; }
void Check(WindowHandle dialog, int id, bool on) {
  win::CheckDlgButton(dialog, id, on ? win::BST_CHECKED : win::BST_UNCHECKED);
}

// ---- The settings dialogs ------------------------------------------------------------------------

void EnableFor(WindowHandle dialog, std::initializer_list<int> ids, bool on) {
  for (int id : ids) win::EnableDlgItem(dialog, id, on);
}

void ApplyEnabling(OptionDialog which, WindowHandle dialog) {
  switch (which) {
    case OptionDialog::Method: {
      bool maximum = Checked(dialog, kIdAcceptMaximum);
      win::EnableDlgItem(dialog, kIdMaximumEnergy, maximum);
      EnableFor(dialog, {kIdMetropolis0, kIdMetropolis1, kIdMetropolis2, kIdMetropolis3}, !maximum);
      break;
    }
    case OptionDialog::Tests:
      win::EnableDlgItem(dialog, kIdCloseContact, Checked(dialog, kIdCloseContactCheck));
      win::EnableDlgItem(dialog, kIdTorsionalMemory, Checked(dialog, kIdTorsionalMemoryCheck));
      win::EnableDlgItem(dialog, kIdDuplication0, Checked(dialog, kIdDuplicationCheck0));
      win::EnableDlgItem(dialog, kIdDuplication1, Checked(dialog, kIdDuplicationCheck1));
      win::EnableDlgItem(dialog, kIdDuplication2, Checked(dialog, kIdDuplicationCheck2));
      EnableFor(dialog, {kIdIgnoreH, kIdPermute, kIdToCompareButton}, Checked(dialog, kIdDuplicationCheck2));
      break;
    case OptionDialog::Seed:
      win::EnableDlgItem(dialog, kIdRandomNumber, Checked(dialog, kIdSeedNumber));
      break;
    default:
      break;
  }
}

void Fill(OptionDialog which, WindowHandle dialog) {
  const SearchSettings& s = Settings();
  switch (which) {
    case OptionDialog::Ranges:
      SetText(dialog, kIdLowSimul, std::to_string(s.MinVary));
      SetText(dialog, kIdHighSimul, std::to_string(s.MaxVary));
      SetText(dialog, kIdLowAcyc, GeneralText(s.MinAcyclic));
      SetText(dialog, kIdHighAcyc, GeneralText(s.MaxAcyclic));
      SetText(dialog, kIdLowCyc, GeneralText(s.MinCyclic));
      SetText(dialog, kIdHighCyc, GeneralText(s.MaxCyclic));
      break;
    case OptionDialog::Method:
      win::CheckRadioButton(dialog, kIdInitialUsage, kIdInitialWalk, s.ChooseInitial == 1 ? kIdInitialWalk : kIdInitialUsage);
      win::CheckRadioButton(dialog, kIdAcceptMaximum, kIdAcceptMetropolis,
                            s.Acceptance == 1 ? kIdAcceptMetropolis : kIdAcceptMaximum);
      SetText(dialog, kIdMaximumEnergy, GeneralText(s.MaxEnergy));
      SetText(dialog, kIdMetropolis0, GeneralText(s.NormalTemperature));
      SetText(dialog, kIdMetropolis1, GeneralText(s.StuckTemperature));
      SetText(dialog, kIdMetropolis2, std::to_string(s.StuckSameMax));
      SetText(dialog, kIdMetropolis3, std::to_string(s.StuckRejectMax));
      break;
    case OptionDialog::Tests:
      Check(dialog, kIdCloseContactCheck, s.TooClose);
      Check(dialog, kIdTorsionalMemoryCheck, s.PreviousTorsions);
      Check(dialog, kIdChiralityCheck, s.KeepChiralCenters);
      Check(dialog, kIdDuplicationCheck0, s.CompareEnergy);
      Check(dialog, kIdDuplicationCheck1, s.CompareTorsions);
      Check(dialog, kIdDuplicationCheck2, s.CompareRMS);
      Check(dialog, kIdIgnoreH, s.RMSIgnoreH);
      Check(dialog, kIdPermute, s.RMSEquivalentOrders);
      SetText(dialog, kIdCloseContact, GeneralText(s.TooCloseCriterion));
      SetText(dialog, kIdTorsionalMemory, GeneralText(s.PreviousTorsionsCriterion));
      SetText(dialog, kIdDuplication0, GeneralText(s.CompareEnergyCriterion));
      SetText(dialog, kIdDuplication1, GeneralText(s.CompareTorsionsCriterion));
      SetText(dialog, kIdDuplication2, GeneralText(s.CompareRMSCriterion));
      break;
    case OptionDialog::Optimization:
      SetText(dialog, kIdRMSGradient, GeneralText(s.MaxGradient));
      SetText(dialog, kIdMaximumCycles, std::to_string(s.MaxCycles));
      SetText(dialog, kIdUpdate, std::to_string(s.ScreenUpdatePeriod));
      break;
    case OptionDialog::Seed:
      win::CheckRadioButton(dialog, kIdSeedClock, kIdSeedNumber, s.SeedChoice == 0 ? kIdSeedClock : kIdSeedNumber);
      SetText(dialog, kIdRandomNumber, GeneralText(s.SeedValue));
      break;
    case OptionDialog::Limits:
      SetText(dialog, kIdTriesLimit, std::to_string(s.MaxTries));
      SetText(dialog, kIdOptimLimit, std::to_string(s.MaxOpts));
      SetText(dialog, kIdConfLimit, std::to_string(s.MaxConfs));
      break;
    case OptionDialog::AutoSave:
      Check(dialog, kIdAutoSaveCheck, Program().autoSave);
      break;
    case OptionDialog::About:
      SetText(dialog, kIdVersion, "Version 8.0");
      break;
    default:
      break;
  }
  ApplyEnabling(which, dialog);
}

// Checks the boxes in order and stores each value as soon as it passes;
// false at the first box that fails (the values before it stay stored).
bool Store(OptionDialog which, WindowHandle dialog) {
  SearchSettings& s = Settings();
  auto integer = [&](int id, int64_t low, int64_t high, auto& field) {
    auto value = CheckIntegerText(dialog, id, low, high);
    if (!value) return false;
    field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
    return true;
  };
  auto real = [&](int id, int kind, double low, double high, float& field) {
    auto value = CheckRealText(dialog, id, kind, low, high);
    if (!value) return false;
    field = static_cast<float>(*value);
    return true;
  };
  switch (which) {
    case OptionDialog::Ranges:
      return integer(kIdLowSimul, 1, 32766, s.MinVary) && integer(kIdHighSimul, s.MinVary, 32767, s.MaxVary) &&
             real(kIdLowAcyc, 4, 0, 180, s.MinAcyclic) && real(kIdHighAcyc, 2, s.MinAcyclic, 180, s.MaxAcyclic) &&
             real(kIdLowCyc, 4, 0, 180, s.MinCyclic) && real(kIdHighCyc, 2, s.MinCyclic, 180, s.MaxCyclic);
    case OptionDialog::Method:
      s.ChooseInitial = Checked(dialog, kIdInitialUsage) ? 0 : 1;
      if (Checked(dialog, kIdAcceptMaximum)) {
        s.Acceptance = 0;
        return real(kIdMaximumEnergy, 3, 0, kSingleMax, s.MaxEnergy);
      }
      s.Acceptance = 1;
      return real(kIdMetropolis0, 3, 0, kSingleMax, s.NormalTemperature) &&
             real(kIdMetropolis1, 3, s.NormalTemperature, kSingleMax, s.StuckTemperature) &&
             integer(kIdMetropolis2, 1, 32767, s.StuckSameMax) && integer(kIdMetropolis3, 1, 32767, s.StuckRejectMax);
    case OptionDialog::Tests:
      s.TooClose = Checked(dialog, kIdCloseContactCheck);
      s.PreviousTorsions = Checked(dialog, kIdTorsionalMemoryCheck);
      s.KeepChiralCenters = Checked(dialog, kIdChiralityCheck);
      s.CompareEnergy = Checked(dialog, kIdDuplicationCheck0);
      s.CompareTorsions = Checked(dialog, kIdDuplicationCheck1);
      s.CompareRMS = Checked(dialog, kIdDuplicationCheck2);
      s.RMSIgnoreH = Checked(dialog, kIdIgnoreH);
      s.RMSEquivalentOrders = Checked(dialog, kIdPermute);
      return (!s.TooClose || real(kIdCloseContact, 3, 0, kSingleMax, s.TooCloseCriterion)) &&
             (!s.PreviousTorsions || real(kIdTorsionalMemory, 3, 0, 180, s.PreviousTorsionsCriterion)) &&
             (!s.CompareEnergy || real(kIdDuplication0, 3, 0, kSingleMax, s.CompareEnergyCriterion)) &&
             (!s.CompareTorsions || real(kIdDuplication1, 3, 0, 180, s.CompareTorsionsCriterion)) &&
             (!s.CompareRMS || real(kIdDuplication2, 3, 0, kSingleMax, s.CompareRMSCriterion));
    case OptionDialog::Optimization:
      // The workbench takes at least one cycle and a collection period of at
      // least one: 0 would be refused at every optimisation.
      return real(kIdRMSGradient, 2, 0, 100, s.MaxGradient) && integer(kIdMaximumCycles, 1, 32767, s.MaxCycles) &&
             integer(kIdUpdate, 1, 32767, s.ScreenUpdatePeriod);
    case OptionDialog::Seed:
      if (Checked(dialog, kIdSeedClock)) {
        s.SeedChoice = 0;
        return true;
      }
      s.SeedChoice = 1;
      return real(kIdRandomNumber, 3, 0, kSingleMax, s.SeedValue);
    case OptionDialog::Limits:
      return integer(kIdTriesLimit, 0, INT32_MAX, s.MaxTries) && integer(kIdOptimLimit, 0, s.MaxTries, s.MaxOpts) &&
             integer(kIdConfLimit, 0, INT32_MAX, s.MaxConfs);
    case OptionDialog::AutoSave:
      Program().autoSave = Checked(dialog, kIdAutoSaveCheck);
      return true;
    default:
      return true;
  }
}

// ---- The selection dialogs -----------------------------------------------------------------------

// The atoms of the workbench's current selection as " 1,1 2,1 " and their count.
std::string SelectedAtomsText(int* count) {
  ReplyBuffer& reply = Link().Reply();
  reply.SetBlockSize(1);
  Link().Query("selected-atom");
  std::string text = " ";
  *count = 0;
  for (int32_t k = 0; k < reply.BlockCount(); ++k) {
    std::string line = reply.Line(k);
    int position = 0;
    std::string atom = GetField(line, 1, 1, &position);
    std::string molecule = GetField(line, position, 1, &position);
    text += atom + molecule + " ";
    ++*count;
  }
  return text;
}

// The plain selecting state: several atoms may be selected, none is, the
// mouse selects ("selecting" is the workbench's name of that tool) and the view
// follows every change.
void EnterSelectingState() {
  ChangeState();
  if (RunState().systemChanged) {
    CheckSystemChanged();
    GetSystem(true);
  }
  Link().Exec("[multiple-selections true][select-none][mouse-mode selecting][inhibit-redisplay false]");
}

void LeaveSelectingState() {
  if (IsStateChanged()) RestoreState();
}

void ListItems(WindowHandle dialog, int id, const std::vector<std::string>& items) {
  win::ListReset(dialog, id);
  for (const std::string& item : items) win::ListAddItem(dialog, id, item);
}

std::vector<std::string> Items(WindowHandle dialog, int id) {
  std::vector<std::string> items;
  for (int i = 0; i < win::ListGetCount(dialog, id); ++i) items.push_back(win::ListGetItemText(dialog, id, i));
  return items;
}

bool Listed(WindowHandle dialog, int id, const std::string& text) {
  for (const std::string& item : Items(dialog, id))
    if (item == text) return true;
  return false;
}

void ShowButtonError(const char* heading, const std::exception& e) {
  ShowError(std::string(heading) + "\n" + e.what());
}

constexpr const char* kNoNamedTorsions =
    "Quelmar has no named torsions yet.  In Quelmar, select the four bonded atoms of each torsion to vary "
    "and name the selection (Select/Name Selection...); the names then show here.";

// Opening of a selection dialog; false when it must close at once.
bool OpenSelectionDialog(OptionDialog which, WindowHandle dialog) {
  ShowHourglass(true);
  try {
    switch (which) {
      case OptionDialog::ChooseTorsions: {
        if (RunState().systemChanged) CheckSystemChanged();
        const std::vector<std::string> named = ReadNamedTorsionNames();
        ListItems(dialog, kIdNamedTors, named);
        ListItems(dialog, kIdTorsToVary, Search().torsionsToVary);
        // The list offers the torsions named in the workbench: an empty one
        // says how to name them.
        if (named.empty())
          ShowWarning(kNoNamedTorsions);
        break;
      }
      case OptionDialog::Rings:
        EnterSelectingState();
        ListItems(dialog, kIdRingList, Search().rings);
        break;
      case OptionDialog::ToCompare:
        EnterSelectingState();
        SetText(dialog, kIdToCompareText, Search().toCompareText);
        break;
      default:
        break;
    }
  } catch (const CancelError&) {
    ShowHourglass(false);
    return false;
  } catch (const std::exception& e) {
    ShowHourglass(false);
    ShowError(std::string("Error opening dialog box:\r\n") + e.what());
    return false;
  }
  ShowHourglass(false);
  return true;
}

struct DialogRun {
  OptionDialog which;
  int toCompareCount = 0;  // travels with the atoms text of the compare dialog
};

void SelectionCommand(DialogRun& run, WindowHandle dialog, int id) {
  switch (id) {
    case kIdAddName:
    case kIdDeleteName:
    case kIdAddAll:
    case kIdDeleteAll:
      try {
        int selected = win::ListGetSelection(dialog, kIdNamedTors);
        if (id == kIdAddName && selected >= 0) {
          std::string name = win::ListGetItemText(dialog, kIdNamedTors, selected);
          if (!Listed(dialog, kIdTorsToVary, name)) win::ListAddItem(dialog, kIdTorsToVary, name);
        } else if (id == kIdDeleteName) {
          int chosen = win::ListGetSelection(dialog, kIdTorsToVary);
          if (chosen >= 0) win::ListDeleteItem(dialog, kIdTorsToVary, chosen);
        } else if (id == kIdAddAll) {
          ListItems(dialog, kIdTorsToVary, Items(dialog, kIdNamedTors));
        } else if (id == kIdDeleteAll) {
          win::ListReset(dialog, kIdTorsToVary);
        }
      } catch (const std::exception& e) {
        ShowButtonError("Error while moving torsion names:", e);
      }
      return;
    case kIdDefineRings:
      ShowOptionDialog(OptionDialog::Rings);
      return;
    case kIdRMSAtoms:
    case kIdToCompareButton:
      ShowOptionDialog(OptionDialog::ToCompare);
      return;
    case kIdSetRanges:
      ShowOptionDialog(OptionDialog::Ranges);
      return;
    case kIdRingAdd:
      try {
        int count = 0;
        std::string ring = SelectedAtomsText(&count);
        if (count > 0) win::ListAddItem(dialog, kIdRingList, ring);
      } catch (const CancelError&) {
      } catch (const std::exception& e) {
        ShowButtonError("Error while adding ring selection:", e);
      }
      return;
    case kIdRingDelete: {
      int chosen = win::ListGetSelection(dialog, kIdRingList);
      if (chosen >= 0) win::ListDeleteItem(dialog, kIdRingList, chosen);
      return;
    }
    case kIdToCompareAccept:
      try {
        int count = 0;
        std::string text = SelectedAtomsText(&count);
        SetText(dialog, kIdToCompareText, count > 0 ? text : "");
        run.toCompareCount = count;
      } catch (const CancelError&) {
      } catch (const std::exception& e) {
        ShowButtonError("Error while getting atoms to compare:", e);
      }
      return;
    case kIdToCompareDelete:
      SetText(dialog, kIdToCompareText, "");
      run.toCompareCount = 0;
      return;
    default:
      return;
  }
}

bool StoreSelection(DialogRun& run, WindowHandle dialog) {
  switch (run.which) {
    case OptionDialog::ChooseTorsions: {
      std::vector<std::string> chosen = Items(dialog, kIdTorsToVary);
      const bool changed = chosen != Search().torsionsToVary;
      Search().torsionsToVary = chosen;
      AddTorsionColumns();
      if (changed && Search().progress.ConfsKept > 0) {
        try {
          ComputePreviousTorsions();
        } catch (const CancelError&) {
        }
      }
      return true;
    }
    case OptionDialog::Rings:
      Search().rings = Items(dialog, kIdRingList);
      return true;
    case OptionDialog::ToCompare:
      Search().toCompareText = Text(dialog, kIdToCompareText);
      Search().toCompareCount = static_cast<int16_t>(run.toCompareCount);
      return true;
    default:
      return true;
  }
}

bool IsSelectionDialog(OptionDialog which) {
  return which == OptionDialog::ChooseTorsions || which == OptionDialog::Rings || which == OptionDialog::ToCompare;
}

}  // namespace

int DialogTemplateNumber(OptionDialog which) { return static_cast<int>(which); }

std::optional<int32_t> CheckIntegerText(WindowHandle dialog, int id, std::optional<int64_t> lowest,
                                        std::optional<int64_t> highest) {
  std::string text = Text(dialog, id);
  std::optional<double> real = ParseReal(text);
  if (!real) {
    Refuse(dialog, id, "Provide an integer value.");
    return std::nullopt;
  }
  auto value = ParseInt32(text);
  if (!value) {
    Refuse(dialog, id, "Overflow", true);
    return std::nullopt;
  }
  if (lowest && *value < *lowest) {
    Refuse(dialog, id, "Provide an integer greater than or equal to " + std::to_string(*lowest) + ".");
    return std::nullopt;
  }
  if (highest && *value > *highest) {
    Refuse(dialog, id, "Provide an integer less than or equal to " + std::to_string(*highest) + ".");
    return std::nullopt;
  }
  return value;
}

std::optional<double> CheckRealText(WindowHandle dialog, int id, int kind, double low, double high) {
  std::optional<double> value = ParseReal(Text(dialog, id));
  if (!value) {
    Refuse(dialog, id, "Provide a floating-point value.");
    return std::nullopt;
  }
  if (!CheckRange(*value, kind, low, high, "", true)) {
    win::FocusDlgItem(dialog, id);
    return std::nullopt;
  }
  return value;
}

intptr_t ShowOptionDialog(OptionDialog which) {
  win::RegisterDialogTemplate(Template(which));
  DialogRun run{which, Search().toCompareCount};
  int number = DialogTemplateNumber(which);
  bool ended = false;
  auto close = [&](WindowHandle dialog, intptr_t result) {
    if (ended) return;
    ended = true;
    win::PlaceWindow(dialog, number, false, 0);
    if (which == OptionDialog::Rings || which == OptionDialog::ToCompare) {
      try {
        LeaveSelectingState();
      } catch (const std::exception&) {
      }
    }
    win::EndDialog(dialog, result);
  };
  return win::DialogBoxParam(
      number, MainWindow(),
      [&](WindowHandle dialog, uint32_t message, win::WParam wParam, win::LParam) -> intptr_t {
        if (message == win::WM_INITDIALOG) {
          win::PlaceWindow(dialog, number, true, MainWindow());
          Fill(which, dialog);
          if (IsSelectionDialog(which) && !OpenSelectionDialog(which, dialog)) close(dialog, win::IDCANCEL);
          return 1;
        }
        if (message == win::WM_CLOSE) {
          close(dialog, win::IDCANCEL);
          return 1;
        }
        if (message != win::WM_COMMAND) return 0;
        int id = static_cast<int>(wParam & 0xFFFF);
        int code = static_cast<int>((wParam >> 16) & 0xFFFF);
        bool plainOk = which == OptionDialog::Rings || which == OptionDialog::ToCompare;
        if (plainOk && id == kIdOk) return 1;  // Return
        if (plainOk && id == kIdPlainOk) id = kIdOk;
        if (id == kIdOk) {
          try {
            bool stored = IsSelectionDialog(which) ? StoreSelection(run, dialog) : Store(which, dialog);
            if (stored) close(dialog, win::IDOK);
          } catch (const CancelError&) {
          } catch (const std::exception& e) {
            ShowError(std::string("Error while processing dialog boxes choices:\n") + e.what());
          }
          return 1;
        }
        if (id == kIdCancel) {
          if (which != OptionDialog::About) close(dialog, win::IDCANCEL);
          return 1;
        }
        if (code == static_cast<int>(win::LBN_DBLCLK) && id == kIdNamedTors) id = kIdAddName;
        else if (code == static_cast<int>(win::LBN_DBLCLK) && id == kIdTorsToVary) id = kIdDeleteName;
        else if (code != static_cast<int>(win::BN_CLICKED)) return 0;
        ApplyEnabling(which, dialog);
        SelectionCommand(run, dialog, id);
        return 1;
      },
      0);
}

}  // namespace confsearch
