// Setup > Semi-empirical... with the options of its methods, configuration
// interaction and polarizabilities, and Setup > Set Finite Field...
//
// The option dialogs work on a copy of the quantum record and apply the
// whole copy on OK, so a dialog left with Cancel (or a refused field) has
// changed nothing.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "building/build_dialogs.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/compute_menu_rules.h"
#include "compute/options/option_state.h"
#include "compute/quantum/quantum_job.h"
#include "compute/setup/setup_dialogs.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/tree_walker.h"
#include "forcefield/force_fields.h"
#include "softrender/plot_settings.h"
#include "lexory/ids.h"
#include "platform/win/dialogs.h"
#include "platform/win/template_controls.h"

namespace compute {

namespace win = platform::win;
namespace catalogue = protocol::catalogue;
using protocol::wire::QuantumOptionRecord;

namespace {

// Takes the place of a semi-empirical method number in ciMethod. It is negative so that it cannot
// match a method, whose numbers start at 0.
constexpr int32_t kAbInitioCaller = -1;
// Proposed when polarizabilities are switched on and the record holds a field of 0.
constexpr double kDefaultFieldStep = 0.0005;

// Shared by the semi-empirical dialogs, which open one another. The single instance carries the
// working copy down to the nested dialogs, so only one chain of them can be open at a time.
struct QuantumDialogState {
  QuantumOptionRecord copy;  // what the open options dialog edits
  int32_t method = 0;        // the semi-empirical method chosen or edited
  int32_t hiddenMultiplicity = 1;  // shown again when "Lowest" comes back
  bool showingSinglet = false;     // the multiplicity field shows 1 for "Next Lowest"
  // The configuration-interaction dialog: the record it edits and its caller.
  QuantumOptionRecord* ciTarget = nullptr;
  // The semi-empirical method number of the caller, or kAbInitioCaller.
  int32_t ciMethod = 0;
  // The kind pressed in the dialog: 0 none, 1 singly excited, 2 microstate. The record keeps its
  // old kind until ApplyCi accepts.
  int32_t ciKind = 0;
  // Set just before the polarizability dialog runs and cleared after it, since PolarizeProc
  // dereferences it on every message.
  QuantumOptionRecord* polarizeTarget = nullptr;
};

QuantumDialogState& QuantumDialogsState() {
  static QuantumDialogState state;
  return state;
}

void Check(win::WindowHandle dialog, int id, bool on) {
  win::CheckDlgButton(dialog, id, on ? win::BST_CHECKED : win::BST_UNCHECKED);
}
// The text is built in a fixed buffer and entry is limited to 13 characters. Callers pass another
// format where the default of seven significant digits does not suit.
void ShowQuantumNumber(win::WindowHandle dialog, int id, double value, const char* format = "%.7g") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  win::SetDlgItemText(dialog, id, text);
  LimitDialogItemText(dialog, id, 13);
}
void Enable(win::WindowHandle dialog, std::initializer_list<int> ids, bool enable) {
  for (int id : ids) win::EnableDlgItem(dialog, id, enable);
}

// A range test, so it depends on the quantum methods being numbered without a foreign kind between
// the first and the last.
bool IsQuantumMethod(int32_t method) { return method >= kMethodSemiEmpirical && method <= kMethodDensityFunctional; }

// Collects the atoms in tree order. The kind is tested on each node before the cast, so another
// node delivered by the walk is passed over.
std::vector<AtomNode*> WorkspaceAtoms() {
  std::vector<AtomNode*> atoms;
  TreeWalker w;
  BeginWalk(&w, GetWorkspace(), kWalkPreOrder, kMaskAtoms);
  while (TreeNode* node = NextWalkNode(&w))
    if (node->kind == kAtomNodeType) atoms.push_back(static_cast<AtomNode*>(node));
  return atoms;
}

bool Selected(const AtomNode* atom) { return (atom->flags & kAtomSelected) != 0; }

// The quantum atoms, and whether they are a selection.
std::vector<AtomNode*> QuantumAtoms(bool* selection) {
  // A selection counts only under a quantum method and when at least one atom is selected.
  // Otherwise the whole workspace is returned and `selection` is false, which also tells the
  // caller that there are no cut bonds to consider.
  std::vector<AtomNode*> all = WorkspaceAtoms();
  *selection = IsQuantumMethod(Options().calculationMethod) &&
               std::any_of(all.begin(), all.end(), [](const AtomNode* a) { return Selected(a); });
  if (!*selection) return all;
  std::vector<AtomNode*> chosen;
  for (AtomNode* a : all)
    if (Selected(a)) chosen.push_back(a);
  return chosen;
}

// The ghost atoms left out of the counts, or null.
const NamedSelection* GhostAtoms() {
  // Ghost atoms apply only to ab initio and density functional runs with the option on. Callers
  // test for null, so they leave the counts alone in the other cases.
  const int32_t method = Options().calculationMethod;
  if ((method != kMethodAbInitio && method != kMethodDensityFunctional) || Options().abInitio.ghostAtoms == 0)
    return nullptr;
  return FindNamedSelectionById(kGhostAtomSelectionString);
}

// An element without a record contributes nothing instead of stopping the count.
int32_t Valence(const AtomNode* atom) {
  const ElementRecord* e = GetElementRecord(atom->element);
  return e != nullptr ? e->valenceElectrons : 0;
}

// ---- The electron parity ------------------------------------------------------------------------

bool OddElectrons(int32_t charge) { return ((CountValenceElectrons() + charge) & 1) != 0; }

// The multiplicity the parity allows nearest to `multiplicity`.
int32_t ParityMultiplicity(int32_t multiplicity, int32_t charge) {
  // An odd number of electrons needs an even multiplicity and the reverse. A value that fits is
  // kept; one that does not falls to the lowest allowed: 10 electrons with multiplicity 4 give 1,
  // and 9 electrons with 3 give 2.
  const bool odd = OddElectrons(charge);
  if (odd == ((multiplicity & 1) != 0)) return odd ? 2 : 1;
  return multiplicity;
}

// Reads charge and multiplicity into the copy; false (the refusal shown, the
// focus on the field) when either is refused or the parity forbids them.
bool ReadChargeAndMultiplicity(win::WindowHandle dialog, int chargeId, int multiplicityId, bool excited) {
  // The limits are 1 to 6 for the multiplicity and the 16-bit range for the charge. The working
  // copy is written only after the parity check, so a refusal leaves its old pair in place.
  long charge = 0, multiplicity = 1;
  if (!GetDialogItemLong(dialog, &charge, chargeId, -32768, 32767)) return false;
  if (!GetDialogItemLong(dialog, &multiplicity, multiplicityId, 1, 6)) return false;
  // OddElectrons adds the charge where the electron count would subtract it; the parity is the
  // same. With 8 valence electrons and charge 1 the sum is 9, odd like the true 7, so multiplicity
  // 1 is refused and 2 accepted.
  const bool odd = OddElectrons(static_cast<int32_t>(charge));
  if (odd == ((multiplicity & 1) != 0)) {
    // In an excited state the field is locked at 1, so a parity clash means an odd electron count
    // and gets its own message.
    ShowWarning(excited ? kWarnExcitedStateNeedsSinglet
                : odd  ? kErrOddElectronsOddMultiplicity
                       : kErrEvenElectronsEvenMultiplicity,
                static_cast<int32_t>(multiplicity));
    FocusDialogItem(dialog, multiplicityId);
    return false;
  }
  QuantumDialogsState().copy.totalCharge = static_cast<int32_t>(charge);
  QuantumDialogsState().copy.multiplicity = static_cast<int32_t>(multiplicity);
  return true;
}

// The highest occupied orbital of the record's charge and multiplicity.
int32_t HighestOccupied(const QuantumOptionRecord& q) {
  // The m - 1 unpaired electrons fill one orbital each and the rest pair up. For 8 electrons
  // without charge, m = 1 gives 1 + 8 / 2 - 1 = 4, and m = 3 gives 3 + 6 / 2 - 1 = 5.
  const int32_t m = q.multiplicity;
  return m + (CountValenceElectrons() - m - q.totalCharge + 1) / 2 - 1;
}

// ---- Configuration interaction --------------------------------------------------------------------

void ShowCiKind(win::WindowHandle dialog, int32_t kind) {
  // Brings the buttons and fields into line with a kind. It is run for every click that changes
  // the kind or the criterion, so the greying rules live in this one place.
  QuantumDialogsState().ciKind = kind;
  win::CheckRadioButton(dialog, kCiNoneButton, kCiNoneButton + 2, kCiNoneButton + kind);
  // Microstate works with the orbital criterion only. The button has to be pressed before the next
  // line reads it, or the fields would follow the old criterion.
  if (kind == 2) win::CheckRadioButton(dialog, kCiOrbitalButton, kCiEnergyButton, kCiOrbitalButton);
  const bool orbital = IsButtonChecked(dialog, kCiOrbitalButton);
  Enable(dialog, {kCiOrbitalButton}, kind != 0);
  Enable(dialog, {kCiEnergyButton}, kind == 1);
  // The bare numbers are the labels of the fields, greyed along with them. At most one of the two
  // groups is open at a time, and none for kind 0.
  Enable(dialog, {kCiOccupied, kCiUnoccupied, 4101, 4103}, kind != 0 && orbital);
  Enable(dialog, {kCiEnergy, 4105, 4107}, kind == 1 && !orbital);
}

// Checks everything first and writes the record at the end, so a refusal leaves it untouched. The
// record belongs to the caller and may itself be a working copy.
bool ApplyCi(win::WindowHandle dialog) {
  QuantumOptionRecord& q = *QuantumDialogsState().ciTarget;
  const int32_t kind = QuantumDialogsState().ciKind;
  // Only the kind is cleared. The criterion and its numbers stay in the record and are shown again
  // the next time the dialog opens.
  if (kind == 0) {
    q.ciKind = 0;
    return true;
  }
  const bool abInitio = QuantumDialogsState().ciMethod == kAbInitioCaller;
  // Ab initio methods treat all electrons, two to an orbital: atomic numbers adding up to 10 with
  // charge 0 give 5. The semi-empirical methods count valence electrons only, through
  // HighestOccupied.
  const int32_t occupiedLimit = abInitio ? (SumAtomicNumbers() - q.totalCharge) / 2 : HighestOccupied(q);
  // With no occupied orbital there is nothing to excite from, as with an empty workspace. The
  // dialog falls back to none but stays open, so the user sees the change.
  if (occupiedLimit <= 0) {
    ShowWarning(kWarnNoOccupiedOrbitals);
    ShowCiKind(dialog, 0);
    return false;
  }
  const bool orbital = IsButtonChecked(dialog, kCiOrbitalButton);
  // Starting from the stored values means that the criterion not in use keeps its numbers when the
  // record is written below.
  long occupied = q.ciOccupied, unoccupied = q.ciUnoccupied;
  double energy = q.ciExcitationEnergy;
  if (orbital) {
    // For a semi-empirical method the rest of the valence orbitals is the limit: 6 orbitals with 4
    // occupied allow 2. The floor of 0 keeps the upper limit from dropping below the lower one. Ab
    // initio has no such count here and gets a fixed bound.
    const long unoccupiedLimit = abInitio ? 32767 : std::max(0, CountWorkspaceOrbitals() - occupiedLimit);
    if (!GetDialogItemLong(dialog, &occupied, kCiOccupied, 1, occupiedLimit)) return false;
    if (!GetDialogItemLong(dialog, &unoccupied, kCiUnoccupied, 0, unoccupiedLimit)) return false;
    // The limit is on the sum, so neither field alone can be blamed: 12 and 8 pass, 12 and 9 are
    // refused.
    if (kind == 2 && occupied + unoccupied > 20) {
      ShowWarning(kWarnTooManyMicrostateOrbitals);
      FocusDialogItem(dialog, kCiOccupied);
      return false;
    }
  } else if (!GetDialogItemDouble(dialog, &energy, kCiEnergy, 0, 10000, 1, true)) {
    return false;
  }
  // A kind the server computes for no method is refused by name; the dialog
  // stays for another choice.
  if (!IsConfigurationInteractionComputed(kind)) {
    ShowWarning(kErrMicrostateCiNotComputed);
    return false;
  }
  // Past this point nothing can fail, so the five fields change together.
  q.ciKind = kind;
  q.ciCriterion = orbital ? 1 : 0;
  q.ciOccupied = static_cast<int32_t>(occupied);
  q.ciUnoccupied = static_cast<int32_t>(unoccupied);
  q.ciExcitationEnergy = energy;
  return true;
}

// Needs ciTarget and ciMethod set beforehand, which RunConfigurationInteractionDialog does; the
// record is dereferenced as soon as the dialog opens.
intptr_t CiProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  QuantumDialogState& s = QuantumDialogsState();
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kCiDialog);
    const QuantumOptionRecord& q = *s.ciTarget;
    const bool atoms = !WorkspaceAtoms().empty();
    const bool abInitio = s.ciMethod == kAbInitioCaller;
    // Without atoms only none can be chosen, and a microstate calculation is not offered to an ab
    // initio caller.
    Enable(dialog, {kCiNoneButton + 1}, atoms);
    Enable(dialog, {kCiNoneButton + 2}, atoms && !abInitio);
    int32_t kind = q.ciKind;
    // A stored kind that cannot be offered is shown as none. The record itself is not corrected
    // unless the dialog is left with OK.
    if (!atoms || kind < 0 || kind > 2 || (kind == 2 && abInitio)) kind = 0;
    // The energy criterion is pressed only for singly excited with a criterion other than 1. This
    // comes before ShowCiKind, which reads the button to decide which fields to open.
    win::CheckRadioButton(dialog, kCiOrbitalButton, kCiEnergyButton,
                          q.ciCriterion == 1 || kind != 1 ? kCiOrbitalButton : kCiEnergyButton);
    win::SetDlgItemText(dialog, kCiOccupied, std::to_string(q.ciOccupied));
    win::SetDlgItemText(dialog, kCiUnoccupied, std::to_string(q.ciUnoccupied));
    ShowQuantumNumber(dialog, kCiEnergy, q.ciExcitationEnergy);
    ShowCiKind(dialog, kind);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id >= kCiNoneButton && id <= kCiNoneButton + 2) {
    ShowCiKind(dialog, id - kCiNoneButton);
    return 1;
  }
  // The kind is unchanged; running ShowCiKind again moves the greying from one group of fields to
  // the other.
  if (id == kCiOrbitalButton || id == kCiEnergyButton) {
    ShowCiKind(dialog, s.ciKind);
    return 1;
  }
  if (id == win::IDOK) {
    // On a refusal ApplyCi has already shown the reason, so the dialog simply stays open.
    if (ApplyCi(dialog)) CloseBuildDialog(dialog, kCiDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kCiDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// The result is dropped because the target changes only on OK, so a cancelled dialog needs no
// handling by the caller.
void RunCiDialog(QuantumOptionRecord* target, int32_t method) { RunConfigurationInteractionDialog(target, method); }

// ---- Polarizabilities --------------------------------------------------------------------------------

void ShowPolarize(win::WindowHandle dialog, bool on) {
  // Shows the step from the record, or the default when the record holds 0. Switching off empties
  // the field, so switching on again brings back the record's step, not one typed in between.
  QuantumOptionRecord& q = *QuantumDialogsState().polarizeTarget;
  win::CheckRadioButton(dialog, kPolarizeOnButton, kPolarizeOffButton, on ? kPolarizeOnButton : kPolarizeOffButton);
  win::EnableDlgItem(dialog, kPolarizeStrength, on);
  if (on) {
    ShowQuantumNumber(dialog, kPolarizeStrength, q.polarizabilityField != 0 ? q.polarizabilityField : kDefaultFieldStep,
               "%.2g");
  } else {
    win::SetDlgItemText(dialog, kPolarizeStrength, "");
  }
}

intptr_t PolarizeProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // Bound on every message, so the caller must set polarizeTarget before it runs the dialog and
  // keep the record alive until it closes.
  QuantumOptionRecord& q = *QuantumDialogsState().polarizeTarget;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kPolarizabilityDialog);
    ShowPolarize(dialog, q.polarizability != 0);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == kPolarizeOnButton || id == kPolarizeOffButton) {
    ShowPolarize(dialog, id == kPolarizeOnButton);
    return 1;
  }
  if (id == win::IDOK) {
    const bool on = IsButtonChecked(dialog, kPolarizeOnButton);
    double step = 0;
    // A refused strength keeps the dialog open rather than dropping the step.
    if (on && !GetDialogItemDouble(dialog, &step, kPolarizeStrength, -1000, 1000, 0, true)) return 1;
    // Switching off also stores a step of 0, so the next time it is switched on the field proposes
    // 0.0005 again.
    q.polarizability = on ? 1 : 0;
    q.polarizabilityField = on ? step : 0;
    CloseBuildDialog(dialog, kPolarizabilityDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kPolarizabilityDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- The Hueckel-constant options (a row's `options.huckel`) -------------------------------------------

intptr_t HuckelProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  // Edits the working copy that RunOptionsOf has just filled from the options. The options
  // themselves change only in the OK branch, through ApplyQuantumOptionRecord.
  QuantumOptionRecord& q = QuantumDialogsState().copy;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kHuckelOptionsDialog);
    win::SetDlgItemText(dialog, kHuckelCharge, std::to_string(q.totalCharge));
    // The multiplicity is adjusted for display only; the copy takes it over when
    // ReadChargeAndMultiplicity accepts the fields.
    win::SetDlgItemText(dialog, kHuckelMultiplicity, std::to_string(ParityMultiplicity(q.multiplicity, q.totalCharge)));
    ShowQuantumNumber(dialog, kHuckelConstant, q.huckelConstant);
    ShowQuantumNumber(dialog, kHuckelScale, q.huckelScalingFactor);
    win::CheckRadioButton(dialog, kHuckelUnweighted, kHuckelWeighted,
                          q.huckelWeighted != 0 ? kHuckelWeighted : kHuckelUnweighted);
    Check(dialog, kHuckelDOrbitals, q.dOrbitalsSecondRow != 0);
    // The factor concerns the interaction between a quantum and a classical part, so without a
    // selection it is greyed. OK still reads the field, so it must hold a number in range either
    // way.
    Enable(dialog, {kHuckelScale, kHuckelScaleLabel}, CountSelectedAtoms(false) > 0);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == win::IDOK) {
    double constant = 0, scale = 0;
    // The fields are tested in order and the first refusal keeps the dialog open. Charge and
    // multiplicity may already be in the working copy by then, but the options are not touched.
    if (!ReadChargeAndMultiplicity(dialog, kHuckelCharge, kHuckelMultiplicity, false) ||
        !GetDialogItemDouble(dialog, &constant, kHuckelConstant, 0, 10, 2, true) ||
        !GetDialogItemDouble(dialog, &scale, kHuckelScale, 0, 100000, 0, true))
      return 1;
    q.huckelConstant = constant;
    q.huckelScalingFactor = scale;
    q.huckelWeighted = IsButtonChecked(dialog, kHuckelWeighted) ? 1 : 0;
    q.dOrbitalsSecondRow = IsButtonChecked(dialog, kHuckelDOrbitals) ? 1 : 0;
    ApplyQuantumOptionRecord(q);
    // Plots made with the old options are computed again.
    ResetPlotSource();
    CloseBuildDialog(dialog, kHuckelOptionsDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kHuckelOptionsDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- Options of the other semi-empirical methods --------------------------------------------------------

// RHF allows an excited state and configuration interaction; "Next Lowest"
// is a singlet, so the multiplicity shows 1 while it is pressed.
void ShowReference(win::WindowHandle dialog) {
  // Puts the buttons and the multiplicity field in line with the working copy. It compares the
  // state with the previous call, so it must run after each change of `uhf` or `excitedState`.
  QuantumOptionRecord& q = QuantumDialogsState().copy;
  win::CheckRadioButton(dialog, kUhfButton, kRhfButton, q.uhf != 0 ? kUhfButton : kRhfButton);
  // UHF has no excited state here. Clearing it first matters: the lines below press the button and
  // restore the multiplicity from this value.
  if (q.uhf != 0) q.excitedState = 0;
  const bool wasExcited = QuantumDialogsState().showingSinglet;
  win::CheckRadioButton(dialog, kLowestButton, kNextLowestButton, q.excitedState != 0 ? kNextLowestButton : kLowestButton);
  Enable(dialog, {kLowestButton, kNextLowestButton, kConfigurationButton}, q.uhf == 0);
  // Acts only on the change to an excited state. With 3 in the field, Next Lowest keeps the 3
  // aside and shows 1; Lowest puts the 3 back.
  if (q.excitedState != 0 && !wasExcited) {
    bool ok = false;
    // Taken from the field and not from the copy, which does not yet hold what the user has typed.
    // Text that is not a number falls back to the copy.
    const long shown = win::GetDlgItemInt(dialog, kMultiplicity, &ok);
    QuantumDialogsState().hiddenMultiplicity = ok ? static_cast<int32_t>(shown) : q.multiplicity;
    win::SetDlgItemText(dialog, kMultiplicity, "1");
  } else if (q.excitedState == 0 && wasExcited) {
    win::SetDlgItemText(dialog, kMultiplicity, std::to_string(QuantumDialogsState().hiddenMultiplicity));
  }
  // Remembered for the next call. Without it, a second press of Next Lowest would take the 1 on
  // display for the user's multiplicity and lose the real one.
  QuantumDialogsState().showingSinglet = q.excitedState != 0;
  Enable(dialog, {kMultiplicity, 4107}, q.excitedState == 0);
}

// The last argument only picks the warning; the parity rule is the same for an excited state.
bool ReadMethodCharge(win::WindowHandle dialog) {
  return ReadChargeAndMultiplicity(dialog, kTotalCharge, kMultiplicity, QuantumDialogsState().copy.excitedState != 0);
}

// The options of the method the dialog edits, as its catalogue row gives
// them (none for a number it does not hold).
catalogue::MethodOptions OptionsOf(int32_t method) {
  // A number without a row gets an empty set of options, so callers can test a member without
  // looking for the row first.
  const catalogue::MethodRow* row = SemiEmpiricalRow(method);
  return row != nullptr ? row->options : catalogue::MethodOptions{};
}

// The overlap weights the options keep for `method`, where its row has its own.
OptionState::OverlapWeights* KeptOverlapWeights(int32_t method) {
  // Null means that the method has no weights of its own. The range is checked as well because the
  // number indexes an array of kSemiEmpiricalMethodLimit entries.
  if (OptionsOf(method).overlapWeights == nullptr || method < 0 || method >= kSemiEmpiricalMethodLimit) return nullptr;
  return &Options().overlapWeights[size_t(method)];
}

// Reads every field before it stores a limit or a weight. The record goes through the working
// copy, while the overlap weights are kept per method outside the record and are written straight
// to the options once all fields are accepted.
bool ApplyMethodOptions(win::WindowHandle dialog) {
  QuantumDialogState& s = QuantumDialogsState();
  QuantumOptionRecord& q = s.copy;
  double convergence = 0, sigma = 1, pi = 1;
  long iterations = 0;
  if (!ReadMethodCharge(dialog) || !GetDialogItemDouble(dialog, &convergence, kConvergenceLimit, 0, 100, 2, true) ||
      !GetDialogItemLong(dialog, &iterations, kIterationLimit, 1, 32767))
    return false;
  OptionState::OverlapWeights* weights = KeptOverlapWeights(s.method);
  // The weight fields are greyed or hidden for a method without its own weights, so they are read
  // only when there is a place to store them. Each may lie between 0 and 2.
  if (weights != nullptr && (!GetDialogItemDouble(dialog, &sigma, kSigmaWeight, 0, 2, 0, true) ||
                             !GetDialogItemDouble(dialog, &pi, kPiWeight, 0, 2, 0, true)))
    return false;
  q.scfConvergence = convergence;
  q.scfIterations = static_cast<int32_t>(iterations);
  q.accelerateConvergence = IsButtonChecked(dialog, kAccelerateBox) ? 1 : 0;
  // Configuration interaction is offered only for RHF, so a kind chosen before a change to UHF
  // must not remain in the record.
  if (q.uhf != 0) q.ciKind = 0;
  if (weights != nullptr) {
    const catalogue::OverlapWeights& items = *OptionsOf(s.method).overlapWeights;
    const OptionState::OverlapWeights before = *weights;
    *weights = {sigma, pi};
    // ApplyQuantumOptionRecord does not announce the weights, so it is done here, under the item
    // numbers that the row of the method gives.
    if (before.sigma != sigma) NotifyStateVariableChanged(items.sigmaItem);
    if (before.pi != pi) NotifyStateVariableChanged(items.piItem);
    // The record carries the weights for the run, and the kept pair remembers them for this
    // method. Both must hold the same values.
    q.sigmaSigmaWeight = sigma;
    q.piPiWeight = pi;
  }
  // The row is tested as well as the box, because the box is ticked from the record for every
  // method, even where it is hidden. Without that test a hidden tick would store 2 for a method
  // without the switch.
  q.zandorVersion = OptionsOf(s.method).indoTerms && IsButtonChecked(dialog, kIndoTermsBox) ? 2 : 1;
  ApplyQuantumOptionRecord(q);
  return true;
}

// Works on the copy throughout. Configuration interaction and polarizability choices accepted in
// the nested dialogs also land in the copy, so Cancel here discards them too.
intptr_t MethodOptionsProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  QuantumDialogState& s = QuantumDialogsState();
  QuantumOptionRecord& q = s.copy;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kMethodOptionsDialog);
    ShowQuantumNumber(dialog, kConvergenceLimit, q.scfConvergence);
    win::SetDlgItemText(dialog, kIterationLimit, std::to_string(q.scfIterations));
    win::SetDlgItemText(dialog, kTotalCharge, std::to_string(q.totalCharge));
    Check(dialog, kAccelerateBox, q.accelerateConvergence != 0);
    // Written back to the copy, unlike in HuckelProc, because ShowReference may fall back on this
    // value.
    q.multiplicity = ParityMultiplicity(q.multiplicity, q.totalCharge);
    win::SetDlgItemText(dialog, kMultiplicity, std::to_string(q.multiplicity));
    // Both must be reset before ShowReference runs at the end. With the flag left over from an
    // earlier dialog, an excited state would not put 1 in the field or keep the real multiplicity
    // aside.
    s.hiddenMultiplicity = q.multiplicity;
    s.showingSinglet = false;
    Check(dialog, kIndoTermsBox, q.zandorVersion == 2);
    const OptionState::OverlapWeights* weights = KeptOverlapWeights(s.method);
    ShowQuantumNumber(dialog, kSigmaWeight, weights != nullptr ? weights->sigma : 1);
    ShowQuantumNumber(dialog, kPiWeight, weights != nullptr ? weights->pi : 1);
    // The bare numbers are the labels of the two weights. A method without its own weights shows 1
    // in both fields, greyed.
    Enable(dialog, {kWeightGroup, kSigmaWeight, kPiWeight, 4109, 4111}, weights != nullptr);
    // A method with the "Add INDO Terms" switch shows it in the group's place.
    const bool indoTerms = OptionsOf(s.method).indoTerms;
    for (int id : {kSigmaWeight, kPiWeight, 4109, 4111}) win::ShowDlgItem(dialog, id, !indoTerms);
    win::ShowDlgItem(dialog, kIndoTermsBox, indoTerms);
    if (indoTerms) {
      const catalogue::MethodRow* row = SemiEmpiricalRow(s.method);
      // The group box is used again as a frame for the switch, titled with the name from the row.
      win::SetDlgItemText(dialog, kWeightGroup, std::string(row->name) + " Version");
    }
    ShowReference(dialog);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  switch (id) {
    case kUhfButton:
    case kRhfButton:
      // ShowReference follows at once, since UHF also ends an excited state and closes three
      // buttons.
      q.uhf = id == kUhfButton ? 1 : 0;
      ShowReference(dialog);
      return 1;
    case kLowestButton:
    case kNextLowestButton:
      q.excitedState = id == kNextLowestButton ? 1 : 0;
      ShowReference(dialog);
      return 1;
    case kConfigurationButton: {
      // Charge and multiplicity have to be in the copy first: the occupied orbitals, and with them
      // the limits in the nested dialog, are computed from it. A refused field has already been
      // reported.
      if (!ReadMethodCharge(dialog)) return 1;
      // More occupied orbitals than the atoms provide cannot be filled: 7 occupied against 6
      // valence orbitals is refused. The focus goes to the charge, which the user can change to
      // lower the count.
      if (CountWorkspaceOrbitals() < HighestOccupied(q)) {
        ShowWarning(kWarnTooFewValenceOrbitals);
        q.ciKind = 0;
        FocusDialogItem(dialog, kTotalCharge);
        return 1;
      }
      RunCiDialog(&q, s.method);
      return 1;
    }
    case kPolarizabilityButton:
      if (!ReadMethodCharge(dialog)) return 1;
      // Set for the length of the modal dialog only, so no pointer into the copy is left behind.
      s.polarizeTarget = &q;
      RunModalDialog(kPolarizabilityDialog, PolarizeProc, 0);
      s.polarizeTarget = nullptr;
      return 1;
    case win::IDOK:
      if (ApplyMethodOptions(dialog)) CloseBuildDialog(dialog, kMethodOptionsDialog, win::IDOK);
      return 1;
    case win::IDCANCEL: CloseBuildDialog(dialog, kMethodOptionsDialog, win::IDCANCEL); return 1;
    default: return 0;
  }
}

// ---- The method -------------------------------------------------------------------------------------

void RunOptionsOf(int32_t method) {
  QuantumDialogState& s = QuantumDialogsState();
  // A fresh copy on every opening, so edits abandoned with Cancel do not return. The dialog
  // procedures rely on the copy and the method being set here.
  s.copy = Options().quantum;
  s.method = method;
  if (OptionsOf(method).huckel)
    RunModalDialog(kHuckelOptionsDialog, HuckelProc, 0);
  else
    RunModalDialog(kMethodOptionsDialog, MethodOptionsProc, 0);
}

// The chosen method is held in the shared state until OK. The options dialog opened from here
// stores on its own OK, whether or not this dialog is then cancelled.
intptr_t MethodProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  QuantumDialogState& s = QuantumDialogsState();
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kSemiEmpiricalDialog);
    s.method = Options().semiEmpiricalMethod;
    // The button id is the first id plus the method number, so the range has to span every
    // possible number, including those without a row.
    win::CheckRadioButton(dialog, kFirstMethodButton, kFirstMethodButton + kSemiEmpiricalMethodLimit - 1,
                          kFirstMethodButton + s.method);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  // The row is tested too, as a number inside the range may have no method behind it and so no
  // button.
  if (id >= kFirstMethodButton && id < kFirstMethodButton + kSemiEmpiricalMethodLimit &&
      SemiEmpiricalRow(id - kFirstMethodButton) != nullptr) {
    s.method = id - kFirstMethodButton;
    // The method is already set, so the double click can go straight on as OK.
    if (win::HighWord(w) == win::BN_DOUBLECLICKED) return MethodProc(dialog, message, win::IDOK, 0);
    return 1;
  }
  if (id == kMethodOptionsButton) {
    // The nested dialogs use the same state, so the choice is held here and put back afterwards.
    const int32_t chosen = s.method;
    RunOptionsOf(chosen);
    s.method = chosen;
    return 1;
  }
  if (id == win::IDOK) {
    const int32_t chosen = s.method;
    // A method the server cannot compute is refused by name; the dialog stays.
    if (!SetVariableFromInteger(kItemSemiEmpiricalMethod, chosen)) return 1;
    // Reached only when the method was accepted, so a refused one leaves the kind of calculation
    // as it was.
    SetVariableFromInteger(kItemCalculationMethod, kMethodSemiEmpirical);
    // Closed before the force field is changed, because that change may put a question about
    // retyping to the user. Declining it keeps the method but not the new force field.
    CloseBuildDialog(dialog, kSemiEmpiricalDialog, win::IDOK);
    // A method whose values are keyed by a force field's atom types takes
    // that force field with it.
    if (const int32_t forceField = OptionsOf(chosen).typedWith; forceField >= 0)
      SetMethodAndForceField(kMethodSemiEmpirical, forceField, true);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kSemiEmpiricalDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- The external field --------------------------------------------------------------------------------

void ShowFieldBoxes(win::WindowHandle dialog) {
  // Each box opens its own strength and direction. A closed field keeps its text, so ticking the
  // box again shows the same number.
  const bool electric = IsButtonChecked(dialog, kElectricBox);
  const bool magnetic = IsButtonChecked(dialog, kMagneticBox);
  Enable(dialog, {kElectricStrength, kElectricX, kElectricX + 1, kElectricX + 2}, electric);
  Enable(dialog, {kMagneticStrength, kMagneticX, kMagneticX + 1, kMagneticX + 2}, magnetic);
}

// Gives 1, 2 or 3 for X, Y or Z, counted from the first button; with none pressed the answer is 3.
int32_t Direction(win::WindowHandle dialog, int first) {
  for (int i = 0; i < 3; ++i)
    if (IsButtonChecked(dialog, first + i)) return i + 1;
  return 3;
}

// Stores and announces only a real change, with doubles compared exactly. The value is in place
// before the announcement, so whoever reacts to the item reads the new one.
template <typename T>
void Store(T* field, T value, int32_t item) {
  if (*field == value) return;
  *field = value;
  NotifyStateVariableChanged(item);
}

// Edits the live options without a working copy. Cancel still changes nothing, since every store
// in the OK branch comes after both strengths have been accepted.
intptr_t FieldProc(win::WindowHandle dialog, uint32_t message, win::WParam w, win::LParam) {
  QuantumOptionRecord& q = Options().quantum;
  auto& run = Options().run;
  if (message == win::WM_INITDIALOG) {
    OpenBuildDialog(dialog, kExternalFieldDialog);
    ShowQuantumNumber(dialog, kElectricStrength, q.fieldStrength, "%.5f");
    ShowQuantumNumber(dialog, kMagneticStrength, q.magneticFieldStrength, "%.5f");
    const auto button = [](int32_t direction, int first) {
      // Any direction other than 1 or 2 shows as Z, the same fallback that Direction uses.
      return first + (direction == 1 ? 0 : direction == 2 ? 1 : 2);
    };
    win::CheckRadioButton(dialog, kElectricX, kElectricX + 2, button(q.fieldDirection, kElectricX));
    win::CheckRadioButton(dialog, kMagneticX, kMagneticX + 2, button(q.magneticFieldDirection, kMagneticX));
    Check(dialog, kElectricBox, q.useElectricField != 0);
    Check(dialog, kMagneticBox, q.useMagneticField != 0);
    ShowFieldBoxes(dialog);
    return 1;
  }
  if (message != win::WM_COMMAND) return 0;
  const int id = static_cast<int>(win::LowWord(w));
  if (id == kElectricBox || id == kMagneticBox) {
    ShowFieldBoxes(dialog);
    return 1;
  }
  if (id == win::IDOK) {
    const bool electric = IsButtonChecked(dialog, kElectricBox);
    const bool magnetic = IsButtonChecked(dialog, kMagneticBox);
    // Start from the stored strengths, because the field of an unticked box is not read at all.
    double electricStrength = q.fieldStrength, magneticStrength = q.magneticFieldStrength;
    if (electric && !GetDialogItemDouble(dialog, &electricStrength, kElectricStrength, -1000, 1000, 0, true)) return 1;
    if (magnetic && !GetDialogItemDouble(dialog, &magneticStrength, kMagneticStrength, -1000, 1000, 0, true)) return 1;
    const int32_t direction = Direction(dialog, kElectricX);
    Store(&q.useElectricField, electric ? 1 : 0, kItemUseElectricField);
    // The run record holds its own copy of the electric field, so each change to the quantum
    // record is repeated there; otherwise the two kinds of run would use different fields.
    run.fieldInUse = electric ? 1 : 0;
    Store(&q.fieldDirection, direction, kItemFieldDirection);
    run.fieldDirection = direction;
    run.fieldStrength = electricStrength;
    // With the box off the quantum record gets a strength of 0, while the run record keeps the
    // number next to a cleared fieldInUse. The magnetic strength below keeps its number either
    // way.
    Store(&q.fieldStrength, electric ? electricStrength : 0.0, kItemFieldStrength);
    Store(&q.useMagneticField, magnetic ? 1 : 0, kItemUseMagneticField);
    Store(&q.magneticFieldDirection, Direction(dialog, kMagneticX), kItemMagneticFieldDirection);
    Store(&q.magneticFieldStrength, magneticStrength, kItemMagneticFieldStrength);
    CloseBuildDialog(dialog, kExternalFieldDialog, win::IDOK);
    return 1;
  }
  if (id == win::IDCANCEL) {
    CloseBuildDialog(dialog, kExternalFieldDialog, win::IDCANCEL);
    return 1;
  }
  return 0;
}

// ---- Templates ---------------------------------------------------------------------------------------------

using win::ControlKind;
using win::TemplateControl;

// `first` is passed as true for the opening button of each set, which separates it from the set
// before, as with UHF/RHF and Lowest/Next Lowest in one dialog.
void Radio(win::DialogTemplate* t, int id, const char* caption, int row, int column, bool first = false) {
  t->controls.push_back(TemplateControl(id, ControlKind::RadioButton, caption, row, column, first));
}
void Label(win::DialogTemplate* t, int id, const char* caption, int row, int column) {
  t->controls.push_back(TemplateControl(id, ControlKind::StaticText, caption, row, column));
}
void Field(win::DialogTemplate* t, int id, int row, int column) { t->controls.push_back(NumberField(id, row, column)); }

// "Semi-empirical Method": a button for each semi-empirical row of the
// catalogue, by its number, six to a column, with the row's caption. Made
// each time the dialog opens, so that it shows the rows as they stand.
void RegisterMethodTemplate() {
  win::DialogTemplate method{kSemiEmpiricalDialog, "Semi-empirical Method", {}};
  int32_t columns = 1;
  for (int32_t i = 0; i < kSemiEmpiricalMethodLimit; ++i) {
    // A number without a row is skipped but keeps its place, because the position comes from the
    // number and not from a running count.
    const catalogue::MethodRow* row = SemiEmpiricalRow(i);
    if (row == nullptr) continue;
    // Method 8 goes to row 2 of column 1, since 8 % 6 is 2 and 8 / 6 is 1. A row without a caption
    // shows its word.
    Radio(&method, kFirstMethodButton + i, row->caption != nullptr ? row->caption : row->word, i % 6, i / 6, i == 0);
    // The highest column in use sets where OK and Cancel go; the last call keeps that at 2 or
    // more.
    columns = std::max(columns, i / 6 + 1);
  }
  method.controls.push_back(TemplateControl(kMethodOptionsButton, ControlKind::Button, "Op&tions...", 6, 0));
  AddOkCancel(&method, std::max(columns, 2));
  win::RegisterDialogTemplate(method);
}

// The bare ids given to labels here are the ones the dialog procedures grey along with their
// fields, so a change has to be made in both places. Labels that are never greyed have id 0.
void RegisterQuantumDialogTemplates() {
  RegisterMethodTemplate();

  win::DialogTemplate huckel{kHuckelOptionsDialog, "Semi-empirical Options", {}};
  Label(&huckel, 0, "Total &charge:", 0, 0);
  Field(&huckel, kHuckelCharge, 0, 1);
  Label(&huckel, 4097, "Spin &multiplicity:", 1, 0);
  Field(&huckel, kHuckelMultiplicity, 1, 1);
  // The literal is split because a hexadecimal escape takes in every hex digit that follows:
  // unsplit, the `c` after \xBC would become part of the escape.
  Label(&huckel, 0, "H\xC3\xBC" "ckel c&onstant:", 2, 0);
  Field(&huckel, kHuckelConstant, 2, 1);
  Radio(&huckel, kHuckelUnweighted, "&Unweighted constant", 3, 0, true);
  Radio(&huckel, kHuckelWeighted, "&Weight diffuseness", 4, 0);
  huckel.controls.push_back(TemplateControl(kHuckelDOrbitals, ControlKind::CheckBox, "&d orbitals on [Si...Cl]", 5, 0));
  Label(&huckel, kHuckelScaleLabel, "&Scale factor for classical/quantum interaction:", 6, 0);
  Field(&huckel, kHuckelScale, 6, 1);
  AddOkCancel(&huckel, 2);
  win::RegisterDialogTemplate(huckel);

  win::DialogTemplate options{kMethodOptionsDialog, "Semi-empirical Options", {}};
  Label(&options, 0, "Total &charge:", 0, 0);
  Field(&options, kTotalCharge, 0, 1);
  Label(&options, 4107, "Spin &multiplicity:", 1, 0);
  Field(&options, kMultiplicity, 1, 1);
  Radio(&options, kUhfButton, "&UHF", 2, 0, true);
  Radio(&options, kRhfButton, "&RHF", 2, 1);
  Radio(&options, kLowestButton, "&Lowest", 3, 0, true);
  Radio(&options, kNextLowestButton, "&Next Lowest", 3, 1);
  Label(&options, 0, "Con&vergence limit:", 4, 0);
  Field(&options, kConvergenceLimit, 4, 1);
  Label(&options, 0, "&Iteration limit:", 5, 0);
  Field(&options, kIterationLimit, 5, 1);
  options.controls.push_back(TemplateControl(kAccelerateBox, ControlKind::CheckBox, "&Accelerate convergence", 6, 0));
  options.controls.push_back(TemplateControl(kWeightGroup, ControlKind::GroupBox, "Overlap Weighting Factors", 7, 0));
  Label(&options, 4109, "&Sigma-Sigma:", 8, 0);
  Field(&options, kSigmaWeight, 8, 1);
  Label(&options, 4111, "&Pi-Pi:", 9, 0);
  Field(&options, kPiWeight, 9, 1);
  // Shares the group with the weight fields; MethodOptionsProc shows either this box or the
  // weights.
  options.controls.push_back(TemplateControl(kIndoTermsBox, ControlKind::CheckBox, "Add INDO Terms", 8, 2));
  options.controls.push_back(
      TemplateControl(kConfigurationButton, ControlKind::Button, "Configuration &Interaction...", 10, 0));
  options.controls.push_back(TemplateControl(kPolarizabilityButton, ControlKind::Button, "Polarizabilities...", 10, 1));
  AddOkCancel(&options, 3);
  win::RegisterDialogTemplate(options);

  win::DialogTemplate ci{kCiDialog, "Configuration Interaction", {}};
  // The three kinds must keep consecutive ids in this order, since the distance from the first is
  // stored as ciKind.
  Radio(&ci, kCiNoneButton, "&None", 0, 0, true);
  Radio(&ci, kCiNoneButton + 1, "&Singly Excited", 1, 0);
  Radio(&ci, kCiNoneButton + 2, "&Microstate", 2, 0);
  Radio(&ci, kCiOrbitalButton, "O&rbital Criterion", 3, 0, true);
  Label(&ci, 4101, "&Occupied orbitals:", 4, 0);
  Field(&ci, kCiOccupied, 4, 1);
  Label(&ci, 4103, "&Unoccupied orbitals:", 5, 0);
  Field(&ci, kCiUnoccupied, 5, 1);
  Radio(&ci, kCiEnergyButton, "&Energy Criterion", 6, 0);
  Label(&ci, 4105, "Maximum e&xcitation energy:", 7, 0);
  Field(&ci, kCiEnergy, 7, 1);
  Label(&ci, 4107, "eV", 7, 2);
  AddOkCancel(&ci, 3);
  win::RegisterDialogTemplate(ci);

  win::DialogTemplate polarize{kPolarizabilityDialog, "Polarizabilities", {}};
  Radio(&polarize, kPolarizeOffButton, "&Do not calculate", 0, 0, true);
  Radio(&polarize, kPolarizeOnButton, "&Calculate", 1, 0);
  Label(&polarize, 0, "Field &strength (a.u.):", 2, 0);
  Field(&polarize, kPolarizeStrength, 2, 1);
  AddOkCancel(&polarize, 2);
  win::RegisterDialogTemplate(polarize);

  win::DialogTemplate field{kExternalFieldDialog, "External Field", {}};
  field.controls.push_back(TemplateControl(kElectricBox, ControlKind::CheckBox, "Electric", 0, 0));
  // X, Y and Z need consecutive ids in this order, as Direction turns the distance from the first
  // into the stored 1 to 3. The magnetic set follows the same rule.
  Radio(&field, kElectricX, "X", 1, 0, true);
  Radio(&field, kElectricX + 1, "Y", 1, 1);
  Radio(&field, kElectricX + 2, "Z", 1, 2);
  Label(&field, 0, "Magnitude (a.u.):", 2, 0);
  Field(&field, kElectricStrength, 2, 1);
  field.controls.push_back(TemplateControl(kMagneticBox, ControlKind::CheckBox, "Magnetic", 3, 0));
  Radio(&field, kMagneticX, "X", 4, 0, true);
  Radio(&field, kMagneticX + 1, "Y", 4, 1);
  Radio(&field, kMagneticX + 2, "Z", 4, 2);
  Label(&field, 0, "Magnitude (a.u.):", 5, 0);
  Field(&field, kMagneticStrength, 5, 1);
  AddOkCancel(&field, 3);
  win::RegisterDialogTemplate(field);
}

}  // namespace

// Adds the valence electrons of the quantum atoms, plus 7 for each bond from a selected atom to an
// unselected one. A selected CH3 group with one such bond gives 4 + 3 + 7 = 14. The charge is left
// to the callers.
int32_t CountValenceElectrons() {
  bool selection = false;
  int32_t count = 0;
  for (const AtomNode* atom : QuantumAtoms(&selection)) {
    count += Valence(atom);
    if (!selection) continue;
    // A bond leaving the quantum region is capped as one electron of its own.
    for (int i = 0; i < atom->neighbourCount; ++i)
      if (atom->neighbours[i] != nullptr && !Selected(atom->neighbours[i])) count += 7;
  }
  // A ghost atom brings no electrons to the calculation, so its valence is taken off the total.
  if (const NamedSelection* ghosts = GhostAtoms())
    for (int32_t i = 0; i < ghosts->count; ++i) count -= Valence(ghosts->atoms[i]);
  return count;
}

// Counts all electrons of the neutral quantum atoms: H2O gives 8 + 1 + 1 = 10. Unlike the valence
// count, nothing is added for bonds that leave a selection.
int32_t SumAtomicNumbers() {
  bool selection = false;
  int32_t sum = 0;
  for (const AtomNode* atom : QuantumAtoms(&selection)) sum += atom->element;
  if (const NamedSelection* ghosts = GhostAtoms())
    for (int32_t i = 0; i < ghosts->count; ++i) sum -= ghosts->atoms[i]->element;
  return sum;
}

// Counts over the whole workspace, even when a selection limits the electron counts. A hydrogen
// hidden in a united atom is left out.
int32_t CountWorkspaceOrbitals() {
  int32_t count = 0;
  for (const AtomNode* atom : WorkspaceAtoms())
    if (!IsHiddenUnitedHydrogen(atom)) count += CountValenceOrbitals(atom->element);
  return count;
}

// Replaces the whole record first and announces the differences afterwards, so whoever reacts to
// one item finds all the new values in place. A field without a line below changes silently, so a
// new field with an item needs its own line.
void ApplyQuantumOptionRecord(const QuantumOptionRecord& copy) {
  // Copied before the assignment, since the comparisons below need the old values.
  const QuantumOptionRecord before = Options().quantum;
  Options().quantum = copy;
  // Refers to the live record, so each comparison sees the values as they stand when its line is
  // reached.
  const QuantumOptionRecord& q = Options().quantum;
  const auto announce = [](bool changed, int32_t item) {
    if (changed) NotifyStateVariableChanged(item);
  };
  announce(before.computeEnergy != q.computeEnergy, kItemQuantumComputeEnergy);
  announce(before.scfConvergence != q.scfConvergence, kItemScfConvergence);
  announce(before.scfIterations != q.scfIterations, kItemMaxIterations);
  announce(before.totalCharge != q.totalCharge, kItemQuantumTotalCharge);
  announce(before.multiplicity != q.multiplicity, kItemMultiplicity);
  announce(before.uhf != q.uhf, kItemUhf);
  announce(before.excitedState != q.excitedState, kItemExcitedState);
  announce(before.extrapolateConvergence != q.extrapolateConvergence, kItemExtrapolateConvergence);
  announce(before.accelerateConvergence != q.accelerateConvergence, kItemAccelerateConvergence);
  announce(before.huckelConstant != q.huckelConstant, kItemHuckelConstant);
  announce(before.huckelWeighted != q.huckelWeighted, kItemHuckelWeight);
  announce(before.dOrbitalsSecondRow != q.dOrbitalsSecondRow, kItemDOrbitalsSecondRow);
  announce(before.betaOrbitals != q.betaOrbitals, kItemGraphBetaOrbitals);
  announce(before.printLevel != q.printLevel, kItemQuantumPrintLevel);
  announce(before.ciKind != q.ciKind, kItemConfigurationInteraction);
  announce(before.huckelScalingFactor != q.huckelScalingFactor, kItemHuckelScalingFactor);
  announce(before.ciCriterion != q.ciCriterion, kItemCiCriterion);
  announce(before.ciOccupied != q.ciOccupied, kItemCiOccupied);
  announce(before.ciUnoccupied != q.ciUnoccupied, kItemCiUnoccupied);
  announce(before.ciExcitationEnergy != q.ciExcitationEnergy, kItemCiExcitationEnergy);
  announce(before.ciStateToOptimize != q.ciStateToOptimize, kItemCiStateToOptimize);
  announce(before.useElectricField != q.useElectricField, kItemUseElectricField);
  announce(before.useMagneticField != q.useMagneticField, kItemUseMagneticField);
  announce(before.fieldStrength != q.fieldStrength, kItemFieldStrength);
  announce(before.fieldDirection != q.fieldDirection, kItemFieldDirection);
  announce(before.magneticFieldDirection != q.magneticFieldDirection, kItemMagneticFieldDirection);
  announce(before.magneticFieldStrength != q.magneticFieldStrength, kItemMagneticFieldStrength);
  announce(before.zandorVersion != q.zandorVersion, kItemZandorVersion);
  announce(before.useAuxiliaryBasis != q.useAuxiliaryBasis, kItemUseAuxiliaryBasis);
  announce(before.useSmallDensityCutoff != q.useSmallDensityCutoff, kItemUseSmallDensityCutoff);
  announce(before.useMullikenDensity != q.useMullikenDensity, kItemUseMullikenApproximation);
  announce(before.readHcthCoefficients != q.readHcthCoefficients, kItemReadHcthCoefficients);
  announce(before.auxiliaryBasis != q.auxiliaryBasis, kItemAuxiliaryBasis);
  announce(before.smallDensityCutoff != q.smallDensityCutoff, kItemSmallDensityCutoff);
}

// Lends the shared dialog a record and a caller for one run and then puts back the previous pair,
// so a call made while another is open does not disturb it. The record must stay alive until the
// dialog closes; it is changed only when the result is true.
bool RunConfigurationInteractionDialog(QuantumOptionRecord* record, int32_t method) {
  QuantumDialogState& s = QuantumDialogsState();
  QuantumOptionRecord* const target = s.ciTarget;
  const int32_t caller = s.ciMethod;
  s.ciTarget = record;
  s.ciMethod = method;
  const bool ok = RunModalDialog(kCiDialog, CiProc, 0) == win::IDOK;
  s.ciTarget = target;
  s.ciMethod = caller;
  return ok;
}

void ShowSemiEmpiricalDialog() {
  RegisterMethodTemplate();
  RunModalDialog(kSemiEmpiricalDialog, MethodProc, 0);
}
void ShowExternalFieldDialog() { RunModalDialog(kExternalFieldDialog, FieldProc, 0); }

// Declared here because it is defined with the mechanics dialogs, outside their unnamed namespace.
void RegisterMechanicsDialogs();

// Run once at start-up, before any of the dialogs can be opened: the templates go in first, then
// the menu commands whose handlers show them.
void RegisterSetupDialogs() {
  RegisterMechanicsDialogs();
  RegisterRunOptionDialogs();
  RegisterQuantumDialogTemplates();
  // The method items carry a check mark for the method of the next run.
  RegisterMenuCommand({.id = kMenuSetupMolecularMechanics,
                       .caption = "&Molecular Mechanics...",
                       .place = {MenuBarMenu::Setup, 0, 0},
                       .handler = [](int32_t) { ShowForceFieldDialog(); },
                       .checked = compute_menu::IsMechanicsMethod});
  RegisterMenuCommand({.id = kMenuSetupSemiEmpirical,
                       .caption = "&Semi-empirical...",
                       .place = {MenuBarMenu::Setup, 0, 1},
                       .handler = [](int32_t) { ShowSemiEmpiricalDialog(); },
                       .checked = compute_menu::IsSemiEmpiricalMethod});
  // Has no check mark, because it opens settings and does not stand for a method.
  RegisterMenuCommand({.id = kMenuSetupSetFiniteField,
                       .caption = "Set &Finite Field...",
                       .place = {MenuBarMenu::Setup, 2, 3},
                       .handler = [](int32_t) { ShowExternalFieldDialog(); }});
}

}  // namespace compute
