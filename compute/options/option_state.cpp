/*
 * Holds the single record of computation options and ties its fields to named variables that
 * scripts and dialogs can read and assign. RegisterOptionVariables turns a table of item, field,
 * range and handler into registrations; an assignment then goes through the handler, which refuses
 * conflicts by raising an error before it stores, and announces the item when the value changed.
 * File readers and the settings use plain setters or the stored words instead, so saved values
 * skip those cross-checks. The method catalogue decides which methods, functionals and overlap
 * weights exist and what they can do. A run works on a copy from TakeRunOptions, while the
 * dielectric and 1-4 factors live in the force fields' parameter sets and not in this record.
 */
#include "compute/options/option_state.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "building/united_atoms.h"
#include "command/change_delivery.h"
#include "command/item_values.h"
#include "command/registry_settings.h"
#include "command/settings_record.h"
#include "command/state_variable_table.h"
#include "command/ui_helpers.h"
#include "compute/setup/setup_dialogs.h"
#include "compute/status_report.h"
#include "core/built_word_lists.h"
#include "core/element_table.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "core/settings_codecs.h"
#include "core/tree_walker.h"
#include "core/value_buffer.h"
#include "files/file_roles.h"
#include "forcefield/force_fields.h"
#include "forcefield/parameter_sets.h"
#include "lexory/ids.h"
#include "softrender/pen_palette.h"
#include "view/display_dialogs.h"
#include "view/display_state.h"
#include "view/gl_scene.h"

namespace compute {

namespace catalogue = protocol::catalogue;

namespace {

// Given to the variables of the table and to the polarizability switch; the text items use a set
// without the factory-value flag.
constexpr uint16_t kOption = kItemVariable | kItemFactoryValue | kItemWritable;  // 0xE00
// Upper end for reals that have no narrower range of their own, such as times, temperatures and
// cut-offs.
constexpr double kLimit = 1e10;
constexpr int kFirstUserColorIndex = 8;  // the view's colours 8 to 11

// These four return references into the one static record, so a pointer taken through them stays
// valid after ResetOptionState, which assigns in place.
OptionState& O() { return Options(); }
protocol::wire::MechanicsRunRecord& Run() { return O().run; }
protocol::wire::QuantumOptionRecord& Q() { return O().quantum; }
protocol::wire::AbInitioOptionRecord& A() { return O().abInitio; }

void Announce(int32_t item) { NotifyStateVariableChanged(item); }

// Stores `value` into `field` and announces `item` when it changed.
template <typename T>
void Store(T* field, T value, int32_t item) {
  // Leaving on an equal value is what keeps repeated assignments silent; handlers that call each
  // other with an unchanged value cause no second notice.
  if (*field == value) return;
  *field = value;
  Announce(item);
}

// True while factory settings are put back. Handlers test it to skip their cross-checks, so a
// value that would conflict with another option at that moment is still stored.
bool Restoring() { return IsRestoringFactorySettings(); }

// The word at an index of a numbered list, used for error texts and captions; when LoadListWord
// sets nothing the result is empty.
std::string ListWord(int32_t listId, int32_t index) {
  std::string word;
  LoadListWord(&word, index, listId, 0);
  return word;
}

// ---- Change handlers -----------------------------------------------------------------------------

void OnOptimizer(int32_t item, int32_t value) {
  // The check relies on RaiseError not returning: a refused choice must not reach the Store below.
  // KeepOptimizerValid applies the same condition later, when the method or force field changes
  // under a Newton-Raphson choice.
  if (!Restoring() && value == kOptimizerNewtonRaphson &&
      (GetCurrentForceField() != kForceFieldOrvel || O().calculationMethod != kMethodMechanics))
    RaiseError(kErrNewtonRaphsonNeedsOrvel);
  Store(&Run().optimizer, value, item);
}

// Periodic boundaries can be switched on only when a box exists. Files go through SetPeriodicBox
// instead, which sets box and flag together and skips this check.
void OnPeriodicBoundaries(int32_t item, int32_t value) {
  // A box counts as present when its three edges are positive; one zero edge is enough to refuse.
  const bool box = Run().boxSize[0] > 0 && Run().boxSize[1] > 0 && Run().boxSize[2] > 0;
  if (!Restoring() && value != 0 && !box) RaiseError(kErrPeriodicNeedsBox);
  Store(&Run().periodicBoundaries, value, item);
}

// Checks the multiplicity against the excited-state flag and the electron count. The count is
// taken at the moment of assignment, so a later change of charge or atoms does not repeat the
// check.
void OnMultiplicity(int32_t item, int32_t value) {
  if (!Restoring()) {
    // An excited state goes with a singlet, so a multiplicity other than 1 is refused while that
    // flag is on.
    if (Q().excitedState != 0 && value != 1) RaiseError(kErrExcitedStateSinglet, value);
    // The electrons: the valence electrons less the charge; its parity is the
    // parity of their sum.
    const bool oddElectrons = ((CountValenceElectrons() + Q().totalCharge) & 1) != 0;
    // Electron count and multiplicity must differ in parity. With 8 valence electrons and charge 1
    // the sum is 9, odd like the true count 7, so 2, 4 and 6 pass and 1, 3 and 5 are refused.
    const bool oddMultiplicity = (value & 1) != 0;
    if (oddElectrons && oddMultiplicity) RaiseError(kErrOddElectronsOddMultiplicity, value);
    if (!oddElectrons && !oddMultiplicity) RaiseError(kErrEvenElectronsEvenMultiplicity, value);
  }
  Store(&Q().multiplicity, value, item);
}

// MP2 and configuration interaction need the integrals on file.
void IntegralsOnFile() {
  // Format 0 becomes 1, while another format already chosen is kept; storing the same number again
  // announces nothing.
  Store(&A().integralFormat, A().integralFormat == 0 ? 1 : A().integralFormat, kItemAbInitioIntegralFormat);
  // Direct SCF goes off along with the format change, since it works without the stored integrals
  // that these methods read back.
  Store(&A().directScf, 0, kItemAbInitioDirectScf);
}

// Switching MP2 on also forces the integral settings; switching it off leaves them as they are, so
// the earlier format and direct SCF setting do not come back.
void OnMp2(int32_t item, int32_t value) {
  Store(&A().mp2, value, item);
  if (value != 0) IntegralsOnFile();
}

// Excited state and UHF exclude each other. The rule is kept from both sides: here when the
// excited state goes on, in OnUhf when UHF goes on.
void OnExcitedState(int32_t item, int32_t value) {
  if (!Restoring() && value != 0 && Q().uhf != 0) RaiseError(kErrUhfAndExcitedState);
  Store(&Q().excitedState, value, item);
}

// A method in use that solves no self-consistent field (its catalogue row
// says so): it has no UHF form, no beta orbitals and no convergence aids.
bool WithoutSelfConsistentField() {
  // Without a catalogue row the answer is false, so an unknown combination of methods is not
  // refused on these grounds. The row must also offer orbitals, which leaves out methods that have
  // no orbitals to begin with.
  const catalogue::MethodRow* row = FindMethodRow(O());
  return row != nullptr && row->offers.orbitals && !row->offers.selfConsistent;
}

// UHF is refused beside an excited state, beside configuration interaction, or under a method
// without a self-consistent field. Switching it off has no condition, which OnSemiEmpiricalMethod
// depends on.
void OnUhf(int32_t item, int32_t value) {
  if (!Restoring() && value != 0) {
    if (Q().excitedState != 0) RaiseError(kErrUhfAndExcitedState);
    if (Q().ciKind != 0) RaiseError(kErrUhfAndConfigurationInteraction);
    if (WithoutSelfConsistentField()) RaiseError(kErrNotUnderExtendedHuckel);
  }
  Store(&Q().uhf, value, item);
}

// Beta orbitals exist only in a UHF calculation, so UHF has to be set first. Switching off passes
// without a check.
void OnBetaOrbitals(int32_t item, int32_t value) {
  if (value != 0) {
    if (WithoutSelfConsistentField()) RaiseError(kErrNotUnderExtendedHuckel);
    if (Q().uhf == 0) RaiseError(kErrBetaOrbitalsNeedUhf);
  }
  Store(&Q().betaOrbitals, value, item);
}

// The counterpart of the configuration interaction check in OnUhf. Kind 0 passes both tests and
// leaves the integral settings alone; other kinds also put the integrals on file.
void OnConfigurationInteraction(int32_t item, int32_t value) {
  if (!Restoring() && value != 0 && Q().uhf != 0) RaiseError(kErrUhfAndConfigurationInteraction);
  // A kind no method of the server computes is refused before any run.
  if (!Restoring() && !IsConfigurationInteractionComputed(value)) RaiseError(kErrMicrostateCiNotComputed);
  Store(&Q().ciKind, value, item);
  if (value != 0) IntegralsOnFile();
}

// One handler for both convergence aids; the item tells which of the two flags is meant.
void OnConvergenceAid(int32_t item, int32_t value) {
  if (!Restoring() && value != 0 && WithoutSelfConsistentField()) RaiseError(kErrConvergenceAidUnderHuckel);
  Store(item == kItemExtrapolateConvergence ? &Q().extrapolateConvergence : &Q().accelerateConvergence, value,
        item);
}

// Serves the plotted quantity, the orbital kind and the orbital number, which differ only in the
// field they store to. Only the plotted quantity has a condition.
void OnPlotChoice(int32_t item, int32_t value) {
  using Record = protocol::wire::QuantumOptionRecord;
  // A pointer to member picks the field once, so that one Store at the end serves the three items;
  // an item that is neither of the first two falls to the orbital number.
  int32_t Record::*field = item == kItemGraphKind      ? &Record::graphKind
                           : item == kItemGraphOrbital ? &Record::graphOrbitalKind
                                                       : &Record::graphOrbitalNumber;
  // The electrostatic potential needs the nuclei and the electrons of a
  // method that computes both: a method whose row says it has no potential
  // has none to plot.
  if (item == kItemGraphKind && !Restoring() && value == 0) {
    // Kind 0 is the potential. A missing row, or a row without orbitals, is not refused here.
    const catalogue::MethodRow* row = FindMethodRow(O());
    if (row != nullptr && row->offers.orbitals && !row->offers.potential) RaiseError(kErrGraphKindExtendedHuckel);
  }
  Store(&(Q().*field), value, item);
}

// Limits the points of the plot grid to 8192 in total, on top of the range of 2 to 4096 that the
// table gives to each direction.
void OnGrid(int32_t item, int32_t value) {
  const bool horizontal = item == kItemGraphHorizontalGrid;
  const int32_t other = horizontal ? Q().verticalGrid : Q().horizontalGrid;
  // Dividing avoids forming the product. With 100 points the other way, 8192 / 100 is 81, so 81
  // passes (8100 points) and 82 is refused (8200). The test on other > 0 keeps a zero from being a
  // divisor.
  if (!Restoring() && other > 0 && value > 8192 / other)
    RaiseError(horizontal ? kErrHorizontalGridTooFine : kErrVerticalGridTooFine, other, 8192 / other);
  Store(horizontal ? &Q().horizontalGrid : &Q().verticalGrid, value, item);
}

// The setters check the range 0 to 9 themselves because the file dialogs call them directly,
// without passing through this handler.
void OnPrintLevel(int32_t item, int32_t value) {
  if (item == kItemMechanicsPrintLevel)
    SetMechanicsPrintLevel(value);
  else
    SetQuantumPrintLevel(value);
}

// An inner cut-off has a meaning only for cut-off type 1, and it must lie strictly below the outer
// one.
void OnInnerCutoff(int32_t, double value) {
  if (!Restoring()) {
    if (O().forceField.cutoffType != 1)
      RaiseError(kErrInnerCutoffNeedsSwitched, ListWord(kCutoffTypeList, O().forceField.cutoffType).c_str());
    // Written as a negated comparison so that a value that is not a number is refused too.
    if (!(value < O().forceField.outerCutoff)) RaiseError(kErrInnerCutoffNotBelowOuter, O().forceField.outerCutoff);
  }
  SetInnerCutoff(value);
}

// The mirror of OnInnerCutoff, though only type 0 is refused here. Because each value is checked
// against the other as stored, order matters: to go from 10 and 14 to 20 and 24 under type 1, set
// the outer one first, since 20 is not below 14.
void OnOuterCutoff(int32_t, double value) {
  if (!Restoring()) {
    if (O().forceField.cutoffType == 0) RaiseError(kErrOuterCutoffWithoutCutoff, ListWord(kCutoffTypeList, 0).c_str());
    if (!(value > O().forceField.innerCutoff)) RaiseError(kErrOuterCutoffNotAboveInner, O().forceField.innerCutoff);
  }
  SetOuterCutoff(value);
}

// The distances are not looked at when the type changes; they are checked when they are assigned.
void OnCutoffType(int32_t, int32_t value) { SetCutoffType(value); }

// Changes the semi-empirical method, then brings along what depends on it: the engine restart, the
// overlap weights in the quantum record and the flags the new method cannot use.
void OnSemiEmpiricalMethod(int32_t item, int32_t value) {
  if (value == O().semiEmpiricalMethod) return;
  // A method the server has no energy model for is refused before any run.
  if (!Restoring()) {
    // The name is filled in only when the method is refused, which is the one case where the error
    // text needs it.
    std::string name;
    if (!IsSemiEmpiricalMethodComputed(value, &name)) RaiseError(kErrMethodNotComputed, name.c_str());
  }
  // Stored before the notices go out, so a listener that reads the method or looks up its
  // catalogue row finds the new one.
  O().semiEmpiricalMethod = value;
  Store(&O().engineRestartNeeded, 1, kItemEngineRestartNeeded);
  Announce(item);
  ::TakeMethodOverlapWeights();
  const catalogue::MethodRow* row = SemiEmpiricalRow(value);
  // The flags are cleared only when semi-empirical calculation is the one in use; under another
  // calculation method they may still be needed.
  if (O().calculationMethod == kMethodSemiEmpirical && row != nullptr && !row->offers.selfConsistent) {
    // The handlers are called with 0, which passes their checks, so this clean-up cannot raise an
    // error; a flag that was already off causes no notice.
    OnConvergenceAid(kItemAccelerateConvergence, 0);
    OnUhf(kItemUhf, 0);
    OnBetaOrbitals(kItemGraphBetaOrbitals, 0);
  }
  UpdateMethodStatusText();
}

// The overlap weights of the methods whose rows have their own: each method
// keeps its own pair, and the method in use also has it in the quantum
// record.
void OnOverlapWeight(int32_t item, double value) {
  // The item number alone identifies the weight, so the rows are searched for the one that names
  // it, and the loop ends at the first match.
  for (const catalogue::MethodRow* row : RowsWithOverlapWeights()) {
    const catalogue::OverlapWeights* weights = row->options.overlapWeights;
    if (item != weights->sigmaItem && item != weights->piItem) continue;
    OptionState::OverlapWeights& w = O().overlapWeights[size_t(row->variant)];
    Store(item == weights->sigmaItem ? &w.sigma : &w.pi, value, item);
    // The engine reads one pair from the quantum record. Weights set for a method not in use wait
    // in their own slot until TakeMethodOverlapWeights copies them on a switch.
    if (O().semiEmpiricalMethod == row->variant) {
      Q().sigmaSigmaWeight = w.sigma;
      Q().piPiWeight = w.pi;
    }
    return;
  }
}


// Handles two variables that share one word, kItemCalculationMethod and kItemTheory. Switching
// needs an engine restart, may change the optimiser and renews the status text.
void OnCalculationMethod(int32_t item, int32_t value) {
  // An unchanged method still refreshes the caption, but must not restore atoms or ask for an
  // engine restart.
  if (value == O().calculationMethod) {
    UpdateMethodStatusText();
    return;
  }
  // The quantum methods compute every atom: united hydrogens come back first.
  if (value != kMethodMechanics) RestoreAllUnitedAtoms();
  O().calculationMethod = value;
  // The restart flag is raised before the method is announced, so whoever reacts to the new method
  // already sees that the engine is out of date.
  Store(&O().engineRestartNeeded, 1, kItemEngineRestartNeeded);
  Announce(kItemCalculationMethod);
  // An assignment through the other item changes the same word, so both names are announced;
  // through kItemCalculationMethod itself the notice above is enough.
  if (item != kItemCalculationMethod) Announce(item);
  // Block-diagonal Newton-Raphson is for molecular mechanics only.
  if (value != kMethodMechanics && Run().optimizer == kOptimizerNewtonRaphson) Store(&Run().optimizer, 2, kItemOptimAlgorithm);
  // Comes last, when the method and the optimiser have settled.
  UpdateMethodStatusText();
}

// A polarizability run needs a tight SCF limit and a field step; switching
// it off forgets the step. Only the step is announced.
constexpr double kPolarizabilityStep = 0.0005;
// Replaces a looser limit: one of 1e-5 becomes 1e-8, while 5e-8 is already below the 1e-7
// threshold and is kept.
constexpr double kPolarizabilityScfLimit = 1e-8;

void OnPolarizability(int32_t, int32_t value) {
  Q().polarizability = value != 0 ? 1 : 0;
  if (value != 0) {
    const int32_t method = O().calculationMethod;
    // The semi-empirical methods take their limit from the quantum record, the ab initio and
    // density functional ones from the ab initio record. Only the record of the method in use is
    // tightened, and switching the run off does not loosen it again.
    if (method == kMethodSemiEmpirical && Q().scfConvergence > 1e-7) Q().scfConvergence = kPolarizabilityScfLimit;
    if ((method == kMethodAbInitio || method == kMethodDensityFunctional) && A().scfConvergence > 1e-7)
      A().scfConvergence = kPolarizabilityScfLimit;
    // A step the user has already set, negative ones included, is kept; only a zero is replaced.
    if (Q().polarizabilityField == 0) Q().polarizabilityField = kPolarizabilityStep;
  } else {
    Q().polarizabilityField = 0;
  }
  // Sent even when the step stayed the same, unlike notices that go through Store.
  Announce(kItemPolarizabilityField);
}

// A contour map and a 3-D grid exclude each other.
void OnPlotRequest(int32_t item, int32_t value) {
  // The item decides which request is set and which is cleared. The other request is cleared
  // first, so a listener does not see both on when the new one is announced.
  const bool contour = item == kItemContourPlotRequested;
  value = value != 0 ? 1 : 0;
  if (value != 0)
    Store(contour ? &O().gridPlotRequested : &O().contourPlotRequested, 0,
          contour ? kItemGridPlotRequested : kItemContourPlotRequested);
  Store(contour ? &O().contourPlotRequested : &O().gridPlotRequested, value, item);
  Q().plotRequested = value;
}

// Compute submode: 0, 1 or 2; other values are ignored, and only a change
// is announced.
void OnComputeSubmode(int32_t item, int32_t value) {
  // Values outside the range are dropped without an error, unlike in the other handlers.
  if (value < 0 || value > 2) return;
  Store(&Run().computeSubmode, value, item);
}

// The colour items are two apart, so kItemUser1Color + 4 gives user 2. The text items use the same
// sum, and the halving absorbs an offset of one between a colour item and its text item.
int32_t UserColorIndex(int32_t item) { return (item - kItemUser1Color) / 2; }

// "red green blue", three whole numbers 0-255: the colour of the view's user
// colour and the item's text.
void OnUserColor(int32_t item, const char* text) {
  // The text is fully checked before the view or the record changes, so a refused colour leaves
  // the old one in place.
  int rgb[3] = {};
  int used = 0;
  const std::string value(text != nullptr ? text : "");
  // The %n at the end gives the number of characters used. Blanks after the third number are taken
  // by the space before it, so "255 128 0 " passes, while "255 128 0 x" leaves a character over
  // and is refused. A null text is read as empty and refused as well.
  if (std::sscanf(value.c_str(), "%d %d %d %n", &rgb[0], &rgb[1], &rgb[2], &used) != 3 ||
      static_cast<size_t>(used) != value.size())
    RaiseError(kErrUserColorText, GetItemName(item).c_str(), value.c_str());
  for (int k = 0; k < 3; ++k)
    if (rgb[k] < 0 || rgb[k] > 255) RaiseError(kErrUserColorText, GetItemName(item).c_str(), value.c_str());
  // User 0 to 3 maps to the view's colours 8 to 11, and each part is scaled to the range 0 to 1:
  // 255 becomes 1.0, 51 becomes 0.2.
  const int32_t user = UserColorIndex(item);
  const float colour[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
  SetGlColorTableEntry(kFirstUserColorIndex + user, colour[0], colour[1], colour[2]);
  // The table entry alone does not alter the material already compiled from it, so that is rebuilt
  // with the same colour.
  RecompileUserColorMaterial(kFirstUserColorIndex + user, colour);
  // The text is kept as it was typed, cut to the buffer, because this text is what the variable
  // returns.
  std::snprintf(O().userColors[user], sizeof O().userColors[user], "%s", value.c_str());
  // Marks the colour as set in this session. The settings owner writes only marked colours, so the
  // others keep what was read.
  O().userColorAssigned[user] = true;
  Announce(item);
  InvalidateView();
  RequestRedraw();
}

// The user colour's name, as the User Colors dialog shows it.
void GetUserText(int32_t item, ValueBuffer* out) {
  AppendValueString(out, GetUserColorName(UserColorIndex(item)).c_str());
}

// Sets the name shown for a user colour. A missing text raises the error before the old name is
// touched.
void SetUserText(int32_t item, ValueBuffer* in) {
  char text[32] = {};
  OpenArgumentList(in);
  if (!ReadValueText(in, text, sizeof text)) RaiseError(kErrUserMenuTextMissing, GetItemName(item).c_str());
  SetUserColorName(UserColorIndex(item), text);
  Announce(item);
}

// The folder of temporary files ("ChemTempPath" of the settings' paths).
void GetTemporaryPath(int32_t, ValueBuffer* out) { AppendValueString(out, GetProgramPaths().tempFolder.c_str()); }

// Stores the folder in the program paths and not in the option record; naming the same folder
// again announces nothing.
void SetTemporaryPath(int32_t item, ValueBuffer* in) {
  char text[260] = {};
  OpenArgumentList(in);
  if (!ReadValueText(in, text, sizeof text)) RaiseError(kErrUserMenuTextMissing, GetItemName(item).c_str());
  if (GetProgramPaths().tempFolder == text) return;
  GetProgramPaths().tempFolder = text;
  Announce(item);
}

// Registers the integral folder, the temporary folder and the colour and text of the four user
// colours. None of them carries the factory-value flag.
void RegisterTextItems() {
  constexpr uint16_t kText = kItemVariable | kItemWritable;  // 0xA00
  // The length given is one less than the buffer, which leaves room for the closing zero; the user
  // colours below do the same.
  RegisterStringVariable(kItemAbInitioIntegralPath, O().integralPath, static_cast<int32_t>(sizeof O().integralPath) - 1,
                         kText);
  RegisterScalarItem(kItemTemporaryPath, kText | kElementString, SetTemporaryPath, GetTemporaryPath);
  for (int32_t user = 0; user < 4; ++user) {
    RegisterStringVariable(kItemUser1Color + 2 * user, O().userColors[user],
                           static_cast<int32_t>(sizeof O().userColors[user]) - 1, kText, OnUserColor);
    RegisterScalarItem(kItemUser1Text + 2 * user, kText | kElementString, SetUserText, GetUserText);
  }
}

// Writes the three box edges separated as list elements. The item has no setter, so the box can be
// read by this name but changes through SetPeriodicBox.
void WriteBoxSize(int32_t, ValueBuffer* output) {
  for (int i = 0; i < 3; ++i) {
    if (i > 0) AppendValueSeparator(output);
    AppendValueDouble(output, Run().boxSize[static_cast<size_t>(i)]);
  }
}

// ---- The records' fields as variables ------------------------------------------------------------

enum class Kind { Boolean, LongInteger, Integer, Real, Enum };

// One line of the variable table. Real uses the real pointer, minimum, maximum and rangeKind; the
// other kinds use word. An empty low or high leaves that side open. The pointers refer to the
// static option record, so they outlive the table itself, which is dropped after registration.
struct Variable {
  int32_t item;
  Kind kind;
  int32_t* word = nullptr;
  double* real = nullptr;
  double minimum = 0;
  double maximum = 0;
  int32_t rangeKind = 0;  // reals
  std::optional<int32_t> low;
  std::optional<int32_t> high;
  int32_t list = 0;  // enumerations
  WordSetCallback onWord = nullptr;
  DoubleSetCallback onReal = nullptr;
};

// This and the next three builders fill Variable by position, so a member added or moved there
// must be matched in all four.
Variable Flag(int32_t item, int32_t* word, WordSetCallback on = nullptr) {
  return Variable{item, Kind::Boolean, word, nullptr, 0, 0, 0, {}, {}, 0, on, nullptr};
}
// Bounds of 1 and {} accept 1 and anything above it; {} on both sides accepts any integer and
// leaves a range check to the handler, if there is one.
Variable Whole(int32_t item, int32_t* word, std::optional<int32_t> low, std::optional<int32_t> high,
               WordSetCallback on = nullptr) {
  return Variable{item, Kind::LongInteger, word, nullptr, 0, 0, 0, low, high, 0, on, nullptr};
}
// The kind of range is passed on untouched to RegisterRealVariable.
Variable Real(int32_t item, double* real, double minimum, double maximum, int32_t rangeKind,
              DoubleSetCallback on = nullptr) {
  return Variable{item, Kind::Real, nullptr, real, minimum, maximum, rangeKind, {}, {}, 0, nullptr, on};
}
// Carries no numeric range; the word list limits the choices.
Variable Choice(int32_t item, int32_t* word, int32_t list, WordSetCallback on = nullptr) {
  return Variable{item, Kind::Enum, word, nullptr, 0, 0, 0, {}, {}, list, on, nullptr};
}

// The table that ties items to fields. An entry has a handler where a value depends on other
// options or has further effects; such a handler does the storing and announcing itself. An entry
// without one is limited by its range or list alone. Two entries, for calculation method and
// theory, deliberately point to the same word.
std::vector<Variable> Variables() {
  auto& r = Run();
  auto& q = Q();
  auto& a = A();
  auto& f = O().forceField;
  return {
      // The run record.
      Choice(kItemOptimAlgorithm, &r.optimizer, kOptimizerList, OnOptimizer),
      Whole(kItemOptimMaxCycles, &r.maxCycles, 1, {}),
      Real(kItemOptimConvergence, &r.rmsGradient, 0, 100, 2),
      Flag(kItemPeriodicBoundaryConditions, &r.periodicBoundaries, OnPeriodicBoundaries),
      Flag(kItemDynamicsConstantTemperature, &r.constantTemperature),
      Real(kItemDynamicsBathRelaxationTime, &r.bathRelaxationTime, 0, kLimit, 2),
      Flag(kItemDynamicsRestart, &r.restart),
      Whole(kItemDynamicsSeed, &r.randomSeed, -32768, 32767),
      Real(kItemDynamicsFriction, &r.friction, 0, 1000000, 0),
      Real(kItemDynamicsStartingTemperature, &r.startingTemperature, 0, kLimit, 0),
      Real(kItemDynamicsSimulationTemperature, &r.simulationTemperature, 0, kLimit, 0),
      Real(kItemDynamicsFinalTemperature, &r.finalTemperature, 0, kLimit, 0),
      Real(kItemDynamicsTemperatureStep, &r.temperatureStep, 0, kLimit, 2),
      Real(kItemDynamicsHeatTime, &r.heatTime, 0, kLimit, 0),
      Real(kItemDynamicsRunTime, &r.runTime, 0, kLimit, 0),
      Real(kItemDynamicsCoolTime, &r.coolTime, 0, kLimit, 0),
      Real(kItemDynamicsTimeStep, &r.timeStep, 0, kLimit, 2),
      Whole(kItemDynamicsCollectionPeriod, &r.dataFrequency, 1, {}),
      Choice(kItemWarningType, &r.warningType, kWarningTypeList),
      Choice(kItemComputeSubmode, &r.computeSubmode, kComputeSubmodeList, OnComputeSubmode),
      // The methods.
      Choice(kItemSemiEmpiricalMethod, &O().semiEmpiricalMethod, kSemiEmpiricalMethodList, OnSemiEmpiricalMethod),
      Choice(kItemCalculationMethod, &O().calculationMethod, kCalculationMethodList, OnCalculationMethod),
      Choice(kItemTheory, &O().calculationMethod, kTheoryList, OnCalculationMethod),
      // The quantum record.
      Flag(kItemQuantumComputeEnergy, &q.computeEnergy),
      Real(kItemScfConvergence, &q.scfConvergence, 0, 100, 2),
      Whole(kItemMaxIterations, &q.scfIterations, 1, {}),
      Whole(kItemQuantumTotalCharge, &q.totalCharge, {}, {}),
      Whole(kItemMultiplicity, &q.multiplicity, 1, 6, OnMultiplicity),
      Whole(kItemFieldDirection, &q.fieldDirection, 1, 3),
      Real(kItemFieldStrength, &q.fieldStrength, -1000, 1000, 0),
      Real(kItemPolarizabilityField, &q.polarizabilityField, -1000, 1000, 0),
      Whole(kItemMagneticFieldDirection, &q.magneticFieldDirection, 1, 3),
      Real(kItemMagneticFieldStrength, &q.magneticFieldStrength, -1000, 1000, 0),
      Flag(kItemUseElectricField, &q.useElectricField),
      Flag(kItemUseMagneticField, &q.useMagneticField),
      Whole(kItemZandorVersion, &q.zandorVersion, 1, 2),
      Flag(kItemUseAuxiliaryBasis, &q.useAuxiliaryBasis),
      Whole(kItemAuxiliaryBasis, &q.auxiliaryBasis, 0, 3),
      Flag(kItemUseSmallDensityCutoff, &q.useSmallDensityCutoff),
      Real(kItemSmallDensityCutoff, &q.smallDensityCutoff, 0, 0.001, 0),
      Flag(kItemUseMullikenApproximation, &q.useMullikenDensity),
      Flag(kItemReadHcthCoefficients, &q.readHcthCoefficients),
      Flag(kItemExtrapolateConvergence, &q.extrapolateConvergence, OnConvergenceAid),
      Flag(kItemAccelerateConvergence, &q.accelerateConvergence, OnConvergenceAid),
      Choice(kItemConfigurationInteraction, &q.ciKind, kConfigurationInteractionList, OnConfigurationInteraction),
      Choice(kItemCiCriterion, &q.ciCriterion, kCiCriterionList),
      Flag(kItemExcitedState, &q.excitedState, OnExcitedState),
      Flag(kItemUhf, &q.uhf, OnUhf),
      Whole(kItemGraphHorizontalGrid, &q.horizontalGrid, 2, 4096, OnGrid),
      Whole(kItemGraphVerticalGrid, &q.verticalGrid, 2, 4096, OnGrid),
      Whole(kItemGraphContours, &q.contourCount, 1, 32767),
      Choice(kItemGraphKind, &q.graphKind, kGraphKindWordList, OnPlotChoice),
      Choice(kItemGraphOrbital, &q.graphOrbitalKind, kGraphOrbitalWordList, OnPlotChoice),
      Whole(kItemGraphOrbitalNumber, &q.graphOrbitalNumber, 0, {}, OnPlotChoice),
      Flag(kItemContourPlotRequested, &O().contourPlotRequested, OnPlotRequest),
      Flag(kItemGridPlotRequested, &O().gridPlotRequested, OnPlotRequest),
      Real(kItemHuckelConstant, &q.huckelConstant, 0, 10, 2),
      Real(kItemHuckelScalingFactor, &q.huckelScalingFactor, 0, 100000, 0),
      Flag(kItemHuckelWeight, &q.huckelWeighted),
      Flag(kItemDOrbitalsSecondRow, &q.dOrbitalsSecondRow),
      Flag(kItemGraphBetaOrbitals, &q.betaOrbitals, OnBetaOrbitals),
      Choice(kItemExchangeFunctional, &q.exchangeFunctional, kExchangeFunctionalList),
      Choice(kItemCorrelationFunctional, &q.correlationFunctional, kCorrelationFunctionalList),
      Choice(kItemStateToOptimize, &q.stateToOptimize, kStateToOptimizeList),
      Whole(kItemQuantumPrintLevel, &q.printLevel, {}, {}, OnPrintLevel),
      Whole(kItemCiOccupied, &q.ciOccupied, 0, 32767),
      Whole(kItemCiUnoccupied, &q.ciUnoccupied, 0, 32767),
      Whole(kItemCiStateToOptimize, &q.ciStateToOptimize, 0, 32767),
      Real(kItemCiExcitationEnergy, &q.ciExcitationEnergy, 0, 10000, 1),
      // The ab initio record.
      Real(kItemAbInitioCutoff, &a.twoElectronCutoff, 0, kLimit, 2),
      Real(kItemAbInitioScfConvergence, &a.scfConvergence, 0, 100, 2),
      Whole(kItemAbInitioBufferSize, &a.twoElectronBufferSize, 1, {}),
      Choice(kItemAbInitioInitialGuess, &a.initialGuess, kInitialGuessList),
      Choice(kItemAbInitioIntegralFormat, &a.integralFormat, kIntegralFormatList),
      Flag(kItemAbInitioDirectScf, &a.directScf),
      Flag(kItemAbInitioCalculateGradient, &a.calculateGradient),
      Flag(kItemAbInitioDOrbitals, &a.fiveDOrbitals),
      Flag(kItemAbInitioFlag, &a.abInitioFlag),
      Flag(kItemAbInitioGhostAtoms, &a.ghostAtoms),
      Flag(kItemAbInitioMp2, &a.mp2, OnMp2),
      Flag(kItemAbInitioMp2FrozenCore, &a.mp2FrozenCore),
      // The non-bonded cut-offs and print level of molecular mechanics.
      Whole(kItemMechanicsPrintLevel, &f.mechanicsPrintLevel, 0, 9, OnPrintLevel),
      Real(kItemMechanicsInnerCutoff, &f.innerCutoff, 0, kLimit, 1, OnInnerCutoff),
      Real(kItemMechanicsOuterCutoff, &f.outerCutoff, 0, kLimit, 1, OnOuterCutoff),
      Choice(kItemMechanicsCutoffType, &f.cutoffType, kCutoffTypeList, OnCutoffType),
      Flag(kItemEngineRestartNeeded, &O().engineRestartNeeded),
  };
}

// The overlap weights of the methods whose rows have their own, 0 to 2 each.
std::vector<Variable> OverlapWeightVariables() {
  std::vector<Variable> out;
  for (const catalogue::MethodRow* row : RowsWithOverlapWeights()) {
    // The reference leads into the static record, so the addresses handed out here stay valid
    // after the loop.
    OptionState::OverlapWeights& w = O().overlapWeights[size_t(row->variant)];
    out.push_back(Real(row->options.overlapWeights->sigmaItem, &w.sigma, 0, 2, 0, OnOverlapWeight));
    out.push_back(Real(row->options.overlapWeights->piItem, &w.pi, 0, 2, 0, OnOverlapWeight));
  }
  return out;
}

// The word lists the catalogue's rows and functionals make.
class CatalogueWordLists : public BuiltWordLists {
 public:
  // Answers for the three lists that are built from the catalogue, so a method or functional added
  // there appears in them. For another list it returns false and leaves the text alone.
  bool ListText(int32_t listId, std::string* text) override {
    if (listId == kSemiEmpiricalMethodList)
      *text = catalogue::SemiEmpiricalMethodWords();
    else if (listId == kExchangeFunctionalList)
      *text = catalogue::ExchangeFunctionalWords();
    else if (listId == kCorrelationFunctionalList)
      *text = catalogue::CorrelationFunctionalWords();
    else
      return false;
    return true;
  }
};

// Range and list reach the registration only for the kinds that have them: a range given to a
// Boolean or Enum entry would have no effect.
void RegisterVariable(const Variable& v) {
  switch (v.kind) {
    case Kind::Boolean: RegisterLongBooleanVariable(v.item, v.word, kOption, v.onWord); break;
    case Kind::LongInteger: RegisterLongIntegerVariable(v.item, v.word, v.low, v.high, kOption, v.onWord); break;
    case Kind::Integer: RegisterIntegerVariable(v.item, v.word, v.low, v.high, kOption, v.onWord); break;
    case Kind::Real: RegisterRealVariable(v.item, v.real, v.minimum, v.maximum, kOption, v.rangeKind, v.onReal); break;
    case Kind::Enum: RegisterLongEnumVariable(v.item, v.word, 0, kOption, v.onWord, v.list); break;
  }
}

// ---- The run settings of the molecule files ------------------------------------------------------

class RecordRunSettings : public MechanicsRunSettings {
 public:
  // Hands out a copy, so changes to the returned record do not reach the options; SetRunRecord is
  // the way back.
  MechanicsRunRecord RunRecord() override {
    MechanicsRunRecord r;
    r.runKind = Run().calculationType;
    r.periodic = Run().periodicBoundaries;
    r.seed = Run().randomSeed;
    for (size_t i = 0; i < 3; ++i) r.box[i] = Run().boxSize[i];
    return r;
  }
  // Takes what a file carries without the handlers' checks. The run kind is stored silently; the
  // seed, the box and the periodic flag are announced when they change.
  void SetRunRecord(const MechanicsRunRecord& r) override {
    Run().calculationType = r.runKind;
    Store(&Run().randomSeed, r.seed, kItemDynamicsSeed);
    SetPeriodicBox(r.box, r.periodic != 0);
  }
  // Calls the plain setters, not the handlers. With the handlers, a valid saved pair could be
  // refused half-way because the new outer distance is compared with the old inner one.
  void SetCutoffs(int32_t type, double outer, double inner) override {
    SetCutoffType(type);
    SetOuterCutoff(outer);
    SetInnerCutoff(inner);
  }
  double OuterCutoff() override { return O().forceField.outerCutoff; }
  double InnerCutoff() override { return O().forceField.innerCutoff; }
  bool HasPeriodicBox() override { return Run().periodicBoundaries != 0; }
  void SwitchRestraintsOn() override { Run().restraintsActive = 1; }
};

}  // namespace

// The record is built at the first call and stays at one address until the program ends, which the
// registered variables depend on because they hold pointers into it.
OptionState& Options() {
  static OptionState state;
  return state;
}

// The two methods come from the options passed in, but the force field is the current one. A copy
// of the options therefore gives another row once the user switches the force field.
const catalogue::MethodRow* FindMethodRow(const RunOptions& options) {
  return protocol::catalogue::FindMethod(options.calculationMethod, options.semiEmpiricalMethod,
                                         GetCurrentForceField());
}

// The filter is what lets callers use overlapWeights without a null test and row->variant as an
// index: it lies from 0 to kSemiEmpiricalMethodLimit - 1. The pointers lead into the catalogue's
// own table.
std::vector<const catalogue::MethodRow*> RowsWithOverlapWeights() {
  std::vector<const catalogue::MethodRow*> rows;
  for (const catalogue::MethodRow& row : catalogue::Methods())
    if (row.calculationMethod == kMethodSemiEmpirical && row.options.overlapWeights != nullptr && row.variant >= 0 &&
        row.variant < kSemiEmpiricalMethodLimit)
      rows.push_back(&row);
  return rows;
}

// Null when the catalogue has no such method, so callers test the result.
const catalogue::MethodRow* SemiEmpiricalRow(int32_t method) {
  return catalogue::FindMethod(kMethodSemiEmpirical, method);
}

// The catalogue's word for the exact method is preferred; without a row or a word the general name
// of the calculation method has to do.
std::string MethodWord(int32_t calculationMethod, int32_t semiEmpiricalMethod) {
  const catalogue::MethodRow* row = catalogue::FindMethod(calculationMethod, semiEmpiricalMethod);
  if (row != nullptr && row->word != nullptr) return row->word;
  return ListWord(kCalculationMethodList, calculationMethod);
}

std::array<OverlapWeightPair, kSemiEmpiricalMethodLimit> DefaultOverlapWeights() {
  // Starts at zero, so methods without weights of their own keep a pair of zeros.
  std::array<OverlapWeightPair, kSemiEmpiricalMethodLimit> weights{};
  for (const catalogue::MethodRow* row : RowsWithOverlapWeights())
    weights[size_t(row->variant)] = {row->options.overlapWeights->sigma, row->options.overlapWeights->pi};
  return weights;
}

bool IsSemiEmpiricalMethodComputed(int32_t method, std::string* name) {
  const protocol::catalogue::MethodRow* row = protocol::catalogue::FindMethod(kMethodSemiEmpirical, method);
  // A number without a row counts as computed and passes; only a known method whose model is
  // missing or empty is refused. The name is written in that case alone.
  if (row == nullptr || (row->model != nullptr && row->model[0] != 0)) return true;
  if (name != nullptr) *name = row->name;
  return false;
}

// True as soon as one method in the catalogue offers the kind. Whether the chosen method does is
// checked later, in RefuseUncomputedOptions.
bool IsConfigurationInteractionComputed(int32_t kind) {
  if (kind == 0) return true;
  for (const protocol::catalogue::MethodRow& row : protocol::catalogue::Methods())
    if (protocol::catalogue::OffersConfigurationInteraction(row, kind)) return true;
  return false;
}

// The last check on a set of options, made on what is passed in and not on the live record. It
// catches combinations that single assignments let through, such as a CI kind that some other
// method offers. Molecular mechanics uses none of these options and leaves at once.
void RefuseUncomputedOptions(const RunOptions& options) {
  if (options.calculationMethod == kMethodMechanics) return;
  const protocol::wire::QuantumOptionRecord& q = options.quantum;
  // Singles CI under a method without it is the server's to refuse by name.
  if (q.ciKind >= 2) {
    // From kind 2 on, the method itself must offer the kind, and a method without a row is refused
    // as well.
    const protocol::catalogue::MethodRow* row = FindMethodRow(options);
    if (row == nullptr || !protocol::catalogue::OffersConfigurationInteraction(*row, q.ciKind))
      RaiseError(kErrMicrostateCiNotComputed);
  }
  // A pair the catalogue's functionals do not compute: one half of a form
  // fitted as one (HCTH) without the other. The whole hybrids take no
  // correlation.
  const catalogue::Functional *exchange = nullptr, *correlation = nullptr;
  // A non-empty answer from ChooseFunctionals means that the pair is refused. The two functionals
  // it finds are not needed here. Methods that take no functionals skip the test, so leftover
  // choices do not matter to them.
  if (catalogue::TakesFunctionals(options.calculationMethod) &&
      !catalogue::ChooseFunctionals(q.exchangeFunctional, q.correlationFunctional, &exchange, &correlation).empty())
    RaiseError(kErrFunctionalPairNotComputed, ListWord(kExchangeFunctionalList, q.exchangeFunctional).c_str(),
               ListWord(kCorrelationFunctionalList, q.correlationFunctional).c_str());
}

// Copies the RunOptions part and leaves out what OptionState adds to it. Later assignments do not
// alter the copy.
RunOptions TakeRunOptions() { return static_cast<const RunOptions&>(Options()); }

// Fills the part of the record that comes from the parameter set of one force field. For a kind
// outside 0 to 5, or one without a set, the record stays as the caller prepared it.
void FillForceFieldRecord(protocol::wire::ForceFieldOptionRecord* record, int32_t kind) {
  if (kind < 0 || kind > 5) return;
  const ParameterSetSettings* set = GetCurrentParameterSetSettings(kind);
  if (set == nullptr) return;
  if (kind == 0) {
    // Kind 0 takes this one field and returns before the dielectric and 1-4 factors; a stored 13
    // goes out as 2.
    record->orvelElectrostatics = set->electrostatics - 11;
    return;
  }
  // Anything but the constant kind counts as distance dependent.
  record->distanceDependentDielectric = set->optionInt == kDielectricConstant ? 0 : 1;
  // The record holds the inverse: a scale of 2.5 goes out as 0.4. A scale of 0 goes out as 0 to
  // avoid dividing by zero.
  record->inverseDielectricScale = set->optionA == 0 ? 0 : 1.0 / set->optionA;
  record->electrostatic14Scale = set->optionB;
  record->vdw14Scale = set->optionC;
}

// Raises an error outside 0 to 9 before storing. The file dialogs call this directly, so the range
// given in the variable table would not cover them.
void SetMechanicsPrintLevel(int32_t level) {
  if (level < 0 || level > 9) RaiseError(kErrPrintLevelRange, level);
  Store(&O().forceField.mechanicsPrintLevel, level, kItemMechanicsPrintLevel);
}

// The only range check for this level, as its entry in the variable table has no bounds.
void SetQuantumPrintLevel(int32_t level) {
  if (level < 0 || level > 9) RaiseError(kErrPrintLevelRange, level);
  Store(&Q().printLevel, level, kItemQuantumPrintLevel);
}

// Sets box and flag together for callers that already have both. It does not ask for a positive
// box, which is the rule OnPeriodicBoundaries keeps for assignments.
void SetPeriodicBox(const double box[3], bool periodic) {
  bool changed = false;
  for (size_t i = 0; i < 3; ++i) {
    // The comparison has to come before the copy. Three changed edges lead to one notice, sent
    // when the whole box is in place.
    changed = changed || Run().boxSize[i] != box[i];
    Run().boxSize[i] = box[i];
  }
  if (changed) Announce(kItemPeriodicBoxSize);
  // The flag follows the box, so a listener told that periodic boundaries are on already finds the
  // new edges.
  Store(&Run().periodicBoundaries, periodic ? 1 : 0, kItemPeriodicBoundaryConditions);
}

// These three store and announce but check nothing; the rules between type, inner and outer
// distance are in OnInnerCutoff and OnOuterCutoff.
void SetCutoffType(int32_t type) { Store(&O().forceField.cutoffType, type, kItemMechanicsCutoffType); }
void SetInnerCutoff(double distance) { Store(&O().forceField.innerCutoff, distance, kItemMechanicsInnerCutoff); }
void SetOuterCutoff(double distance) { Store(&O().forceField.outerCutoff, distance, kItemMechanicsOuterCutoff); }

void RegisterOptionSettings();

// The methods whose rows have overlap weights keep their own; the one in
// use has them in the quantum record.
void TakeMethodOverlapWeights() {
  // Copies the pair of the method in use without announcing anything. It is also needed after the
  // settings are read, since they store the method's word without its handler. A method without
  // weights leaves the pair already in the quantum record.
  const int32_t method = O().semiEmpiricalMethod;
  const catalogue::MethodRow* row = SemiEmpiricalRow(method);
  if (row == nullptr || row->options.overlapWeights == nullptr || method < 0 || method >= kSemiEmpiricalMethodLimit)
    return;
  const OptionState::OverlapWeights& w = O().overlapWeights[size_t(method)];
  Q().sigmaSigmaWeight = w.sigma;
  Q().piPiWeight = w.pi;
}

namespace {

// ---- The force-field values, one per force field ---------------------------------------------
// dielectric-kinds, dielectric-scale-factors, electrostatic-14-scale-factors
// and vdw-14-scale-factors list Orvel+, AMBER, BIO+ and OPLS in that order;
// orvel-electrostatics-kind is Orvel+'s alone. The values live in the
// current parameter set of each force field.

constexpr int32_t kListedForceFields = 4;
// Adds the argument-list element to the usual flags, because these items take their values as a
// list.
constexpr uint16_t kForceFieldItemFlags = kOption | kElementArgumentList;  // 0xE06

// AMBER and BIO+ each stand for their family: the element acts on the set of
// the family member in use (amber94 and charmm22 are the later versions,
// kinds 4 and 5), so that a factor reaches the set a run takes.
int32_t KindInUse(int32_t forceField) {
  // Example for AMBER: if amber94 or AMBER itself is current, that one is returned. If another
  // force field is current, the parameter version decides: 3 or higher gives amber94, a lower one
  // AMBER. Orvel+ and OPLS come back unchanged.
  if (forceField != kForceFieldAmber && forceField != kForceFieldBio) return forceField;
  const int32_t variant = forceField == kForceFieldAmber ? kForceFieldAmber94 : kForceFieldCharmm22;
  const int32_t current = GetCurrentForceField();
  if (current == variant || current == forceField) return current;
  return GetParameterVersionItem(forceField) >= 3 ? variant : forceField;
}

// May be null when the force field has no current set; callers test for it.
ParameterSetSettings* SettingsOf(int32_t forceField) { return GetCurrentParameterSetSettings(KindInUse(forceField)); }

// Orvel+ has no dielectric factors: its elements show these values.
double OrvelShown(int32_t item) { return item == kItemDielectricScaleFactors ? 1.5 : 1.0; }

// What is left after the first two items is the van der Waals factor. The dielectric kind is an
// integer in optionInt, so its item must not be passed here.
double* FactorOf(ParameterSetSettings* s, int32_t item) {
  if (item == kItemDielectricScaleFactors) return &s->optionA;
  if (item == kItemElectrostatic14ScaleFactors) return &s->optionB;
  return &s->optionC;
}

// Writes one element for each listed force field, using the loop index as the force field's
// number. A missing set shows the constant kind, or the same figures as Orvel+.
void GetForceFieldValues(int32_t item, ValueBuffer* out) {
  for (int32_t f = 0; f < kListedForceFields; ++f) {
    if (f > 0) AppendValueSeparator(out);
    ParameterSetSettings* s = SettingsOf(f);
    if (item == kItemDielectricKinds) {
      const int32_t kind = s != nullptr && s->optionInt == kDielectricDistanceDepend ? 1 : 0;
      AppendValueChoice(out, kind, kDielectricKindList);
    } else {
      AppendValueDouble(out, f == kForceFieldOrvel || s == nullptr ? OrvelShown(item) : *FactorOf(s, item));
    }
  }
}

// Reads the four elements whole before any is stored: a refused or
// malformed list changes nothing.
void SetForceFieldValues(int32_t item, ValueBuffer* in) {
  // Remembers whether the list was opened here, so that EndArgumentList can match it at the end.
  const bool opened = OpenArgumentList(in);
  int32_t kinds[kListedForceFields] = {};
  double factors[kListedForceFields] = {};
  for (int32_t f = 0; f < kListedForceFields; ++f) {
    if (f > 0) SkipArgumentSeparator(in);
    if (item == kItemDielectricKinds) {
      kinds[f] = ReadEnumArgument(in, item, kDielectricKindList);
    } else {
      // The dielectric scale runs from 1 to 1000, both 1-4 factors from 0 to 1. The limits hold
      // for the Orvel+ element too, although its factor is not stored.
      const double low = item == kItemDielectricScaleFactors ? 1 : 0;
      const double high = item == kItemDielectricScaleFactors ? 1000 : 1;
      factors[f] = ReadDoubleArgument(item, in, low, high, 0);
    }
  }
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  // OPLS takes no distance-dependent dielectric. Choice 1 in its place refuses the whole list,
  // before the loop below has stored the other three.
  if (item == kItemDielectricKinds && kinds[kForceFieldOpls] == 1 && !Restoring())
    RaiseError(kErrOplsDistanceDielectric, ListWord(kDielectricKindList, 1).c_str());
  for (int32_t f = 0; f < kListedForceFields; ++f) {
    ParameterSetSettings* s = SettingsOf(f);
    if (s == nullptr) continue;
    // Adding the choice to kDielectricConstant needs the distance-dependent kind to be the number
    // right after it. The factor given for Orvel+ is read and dropped, as it has none.
    if (item == kItemDielectricKinds) s->optionInt = kDielectricConstant + kinds[f];
    else if (f != kForceFieldOrvel) *FactorOf(s, item) = factors[f];
  }
  // Announced once for the whole list, whether or not a value changed.
  Announce(item);
}

void GetOrvelElectrostatics(int32_t, ValueBuffer* out) {
  const ParameterSetSettings* s = SettingsOf(kForceFieldOrvel);
  // The set numbers its kinds from kElectrostaticsBondDipoles, the word list from 0. A missing
  // set, or a number outside the four choices, is shown as choice 0.
  const int32_t kind = s != nullptr ? s->electrostatics - kElectrostaticsBondDipoles : 0;
  AppendValueChoice(out, kind >= 0 && kind <= 3 ? kind : 0, kOrvelElectrostaticsList);
}

// The argument list is read to its end before the kind is stored, so text left over changes
// nothing.
void SetOrvelElectrostatics(int32_t item, ValueBuffer* in) {
  const bool opened = OpenArgumentList(in);
  const int32_t kind = ReadEnumArgument(in, item, kOrvelElectrostaticsList);
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, GetItemName(item).c_str());
  if (ParameterSetSettings* s = SettingsOf(kForceFieldOrvel)) s->electrostatics = kElectrostaticsBondDipoles + kind;
  Announce(item);
}

void RegisterForceFieldValues() {
  // The four items share one setter and one getter, which tell them apart by the item number.
  for (int32_t item : {kItemDielectricKinds, kItemDielectricScaleFactors, kItemElectrostatic14ScaleFactors,
                       kItemVdw14ScaleFactors})
    RegisterScalarItem(item, kForceFieldItemFlags, SetForceFieldValues, GetForceFieldValues);
  // Four pairs, each an element kind followed by its word list, closed by a 0. The number of
  // elements must agree with kListedForceFields, which the setter reads.
  SetItemArgumentKinds(kItemDielectricKinds, {kElementEnum, kDielectricKindList, kElementEnum, kDielectricKindList,
                                              kElementEnum, kDielectricKindList, kElementEnum, kDielectricKindList, 0});
  for (int32_t item : {kItemDielectricScaleFactors, kItemElectrostatic14ScaleFactors, kItemVdw14ScaleFactors})
    SetItemArgumentKinds(item, {kElementReal, kElementReal, kElementReal, kElementReal, 0});
  RegisterScalarItem(kItemOrvelElectrostaticsKind, kForceFieldItemFlags, SetOrvelElectrostatics,
                     GetOrvelElectrostatics);
  SetItemArgumentKinds(kItemOrvelElectrostaticsKind, {kElementEnum, kOrvelElectrostaticsList, 0});
}

}  // namespace

// Sets up the variables, the word lists, the run settings and the settings owner. The installed
// objects are static because the roles keep using them after this returns.
void RegisterOptionVariables() {
  static CatalogueWordLists wordLists;
  // Installed before the enumerations are registered, as three of their lists come from it.
  BuiltWordListsRole().Install(&wordLists);
  for (const Variable& v : Variables()) RegisterVariable(v);
  for (const Variable& v : OverlapWeightVariables()) RegisterVariable(v);
  // The polarizability switch is a short boolean; its handler announces the step.
  RegisterBooleanVariable(kItemPolarizability, &Q().polarizability, kOption, OnPolarizability);
  RegisterTextItems();
  RegisterOptionListings();
  RegisterForceFieldValues();
  // Registered without a setter, so an assignment by this name has nothing to call.
  RegisterScalarItem(kItemPeriodicBoxSize, kItemVariable | kElementRealList, nullptr, WriteBoxSize);
  static RecordRunSettings runSettings;
  MechanicsRun().Install(&runSettings);
  RegisterOptionSettings();
}

// Puts the defaults back and takes the two installed roles out. The record is assigned in place,
// so registered pointers still lead to it; nothing is announced.
void ResetOptionState() {
  O() = OptionState{};
  MechanicsRun().Install(nullptr);
  BuiltWordListsRole().Install(nullptr);
}

// Builds the caption for the method in use: the force field or its parameter set, the
// semi-empirical method, or a fixed text for the other two.
std::string MethodStatusText() {
  switch (O().calculationMethod) {
    case kMethodMechanics: {
      const int32_t kind = GetCurrentForceField();
      // AMBER and BIO+ name their parameter set; the others their force field.
      const bool bySet = kind == 1 || kind == 4 || kind == 2 || kind == 5;
      std::string word = bySet ? GetCurrentParameterSetName(kind) : ListWord(kKvnForceFieldList, kind);
      // Capitalises the first letter; the test keeps an empty name from being indexed. The cast to
      // unsigned char is needed because toupper is undefined for negative values.
      if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
      return word;
    }
    case kMethodSemiEmpirical: {
      const catalogue::MethodRow* row = SemiEmpiricalRow(O().semiEmpiricalMethod);
      if (row == nullptr) return "";
      // A row may have a text made for the status line; if not, its script word is shown.
      return row->status != nullptr ? row->status : row->word;
    }
    case kMethodAbInitio: return "Ab Initio";
    default: return "Density Functional";
  }
}

// Called by the method handlers and the force field switch, since nothing else here renews the
// caption.
void UpdateMethodStatusText() { ShowMethodStatus(MethodStatusText()); }

}  // namespace compute
