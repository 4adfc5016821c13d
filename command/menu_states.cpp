#include "command/menu_states.h"

#include "command/custom_menus.h"
#include "command/item_values.h"
#include "command/menu_dispatcher.h"
#include "command/state_variable_table.h"
#include "core/measurements.h"
#include "core/molecule_ops.h"
#include "core/named_selections.h"
#include "core/node_records.h"
#include "core/selections.h"
#include "core/string_library.h"
#include "platform/win/menus.h"
#include "lexory/ids.h"

namespace win = platform::win;

namespace {

constexpr int32_t kMethodMechanics = 0;
constexpr int32_t kMethodSemiEmpirical = 1;
constexpr int32_t kRenderingBalls = 4097;
constexpr int32_t kRenderingOverlappingSpheres = 4099;
constexpr int32_t kCalculationTransitionState = 5;

int32_t Zero() { return 0; }
bool No() { return false; }
double ZeroReal() { return 0.0; }
int32_t Sticks() { return 4096; }

MenuStateQueries Defaults() {
  MenuStateQueries q;
  q.calculationMethod = Zero;
  q.lastCalculationType = Zero;
  q.isDefaultElementDialogOpen = No;
  q.hasElectronicLines = No;
  q.hasVibrationalLines = No;
  q.orbitalCount = Zero;
  q.propertiesImported = No;
  q.totalEnergy = ZeroReal;
  q.isDipoleAvailable = No;
  q.restraintCandidateCount = Zero;
  q.isPlotReady = No;
  q.isDipoleShown = No;
  q.areInertialAxesShown = No;
  q.hasPeriodicBox = No;
  q.isPeriodicBoxShown = No;
  q.isPointLinePlaneShown = No;
  q.renderingMethod = Sticks;
  return q;
}

MenuStateQueries& Q() {
  static MenuStateQueries queries = Defaults();
  return queries;
}

template <typename T>
void Keep(T& field, T given, T fallback) {
  field = given ? given : fallback;
}

// A switch of the command language; off while its owner has not registered it.
int32_t ItemValue(const char* name) {
  int32_t item = FindTableItemByName(name);
  const StateVariableEntry* entry = item ? GetItemEntry(item) : nullptr;
  if (!entry || entry->type == kTypeUnknown) return 0;
  switch (entry->type) {
    case kTypeBoolean:
    case kTypeLongBoolean:
      return GetBooleanVariable(item);
    case kTypeInteger:
    case kTypeLongInteger:
    case kTypeEnum:
    case kTypeLongEnum:
      return entry->word ? *entry->word : 0;
    default:
      return 0;
  }
}

void Grey(win::MenuHandle menu, int32_t id, bool grey) {
  win::EnableMenuItem(menu, static_cast<uint32_t>(id), win::MF_BYCOMMAND | (grey ? win::MF_GRAYED : win::MF_ENABLED));
}

void Check(win::MenuHandle menu, int32_t id, bool on) {
  win::CheckMenuItem(menu, static_cast<uint32_t>(id), win::MF_BYCOMMAND | (on ? win::MF_CHECKED : win::MF_UNCHECKED));
}

bool IsQuantum(int32_t method) { return method >= 1 && method <= 3; }

// The method's ab initio option, excited states or semi-empirical method
// make its CI, transition state and dynamics unavailable.
bool QuantumVariantUnavailable(int32_t method) {
  if (method == 2 || method == 3) return ItemValue("ab-initio-option") != 0;
  if (method == kMethodSemiEmpirical) return ItemValue("excited-state") != 0 || ItemValue("semi-empirical-method") == 0;
  return false;
}

bool DynamicsUnavailable(int32_t method) { return IsQuantum(method) && QuantumVariantUnavailable(method); }
// The single point CI and the transition-state search exist only for quantum methods.
bool QuantumOnlyUnavailable(int32_t method) { return !IsQuantum(method) || QuantumVariantUnavailable(method); }

bool Selected(int32_t n) { return CountSelectedAtoms(true) == n; }
bool SomeSelected() { return CountSelectedAtoms(true) > 0; }
bool BondedChainOf(int32_t n) { return Selected(n) && IsBondedSelection(); }
bool NamedExists(int32_t stringId) { return FindNamedSelectionById(stringId) != nullptr; }
bool HasMolecules() { return CountMolecules() > 0; }

}  // namespace

void SetMenuStateQueries(const MenuStateQueries& given) {
  MenuStateQueries d = Defaults();
  MenuStateQueries& q = Q();
  Keep(q.calculationMethod, given.calculationMethod, d.calculationMethod);
  Keep(q.lastCalculationType, given.lastCalculationType, d.lastCalculationType);
  Keep(q.isDefaultElementDialogOpen, given.isDefaultElementDialogOpen, d.isDefaultElementDialogOpen);
  Keep(q.hasElectronicLines, given.hasElectronicLines, d.hasElectronicLines);
  Keep(q.hasVibrationalLines, given.hasVibrationalLines, d.hasVibrationalLines);
  Keep(q.orbitalCount, given.orbitalCount, d.orbitalCount);
  Keep(q.propertiesImported, given.propertiesImported, d.propertiesImported);
  Keep(q.totalEnergy, given.totalEnergy, d.totalEnergy);
  Keep(q.isDipoleAvailable, given.isDipoleAvailable, d.isDipoleAvailable);
  Keep(q.restraintCandidateCount, given.restraintCandidateCount, d.restraintCandidateCount);
  Keep(q.isPlotReady, given.isPlotReady, d.isPlotReady);
  Keep(q.isDipoleShown, given.isDipoleShown, d.isDipoleShown);
  Keep(q.areInertialAxesShown, given.areInertialAxesShown, d.areInertialAxesShown);
  Keep(q.hasPeriodicBox, given.hasPeriodicBox, d.hasPeriodicBox);
  Keep(q.isPeriodicBoxShown, given.isPeriodicBoxShown, d.isPeriodicBoxShown);
  Keep(q.isPointLinePlaneShown, given.isPointLinePlaneShown, d.isPointLinePlaneShown);
  Keep(q.renderingMethod, given.renderingMethod, d.renderingMethod);
  q.recentFile = given.recentFile;
}

void UpdateMenuItemState(win::MenuHandle menu, int32_t, int32_t id) {
  if (const MenuCommandRecord* record = FindMenuCommandRecord(id); record && record->enabled) {
    Grey(menu, id, !record->enabled());
    return;
  }
  const MenuStateQueries& q = Q();
  int32_t method = 0;
  switch (id) {
    case 20492: case 20521:
      Grey(menu, id, q.calculationMethod() != kMethodMechanics);
      break;
    case 20493: Check(menu, id, ItemValue("allow-ions") != 0); break;
    case 20499: Check(menu, id, ItemValue("constrain-drawing") != 0); break;
    case 20502: Check(menu, id, ItemValue("explicit-hydrogens") != 0); break;
    case 20496: case 20601: Grey(menu, id, !BondedChainOf(3)); break;
    case 20497: case 20602: Grey(menu, id, !BondedChainOf(2)); break;
    case 20498: case 20603: Grey(menu, id, !BondedChainOf(4)); break;
    case 20500: case 20508: Grey(menu, id, !Selected(1)); break;
    case 20501: Grey(menu, id, q.isDefaultElementDialogOpen()); break;
    case 20503: {
      std::string text = LoadNumberedString(ItemValue("explicit-hydrogens") ? kMenuTextAddHAndModelBuild
                                                                            : kMenuTextModelBuild);
      win::SetMenuItemText(menu, static_cast<uint32_t>(id), win::MF_BYCOMMAND, text);
      break;
    }
    case 20504: case 20515: Grey(menu, id, CountSelectedHydrogens(true) != 1); break;
    case 20505: case 20506: case 20507: case 20509: Grey(menu, id, !SomeSelected()); break;
    case 20510: case 20511: case 20512: case 20513: case 20514:
    case 20516: case 20517: case 20518: case 20519: case 20520:
      Grey(menu, id, CountSelectedHydrogens(true) < 1);
      break;
    case 20524: Grey(menu, id, !q.hasElectronicLines()); break;
    case 20526:
      method = q.calculationMethod();
      Grey(menu, id, ItemValue("polarizability") != 0 || (IsQuantum(method) && QuantumVariantUnavailable(method)));
      break;
    case 20528: case 20532: case 20533:
      Grey(menu, id, DynamicsUnavailable(q.calculationMethod()) || ItemValue("polarizability") != 0);
      break;
    case 20529: Check(menu, id, GetComputeMode() == 1); break;
    case 20530: Check(menu, id, GetComputeMode() == 2); break;
    case 20531: Check(menu, id, GetComputeMode() == 0); break;
    case 20534: Grey(menu, id, !(IsQuantum(q.calculationMethod()) && q.orbitalCount() > 0)); break;
    case 20535: Grey(menu, id, !q.hasVibrationalLines()); break;
    case 20536:
      Grey(menu, id, q.calculationMethod() == kMethodMechanics ? !HasMolecules() : q.orbitalCount() <= 0);
      break;
    case 20537: {
      int32_t n = CountSelectedAtoms(true);
      Grey(menu, id, !(NamedExists(kPlot1SelectionString) || (n >= 2 && n <= 4)));
      break;
    }
    case 20538: {
      bool enabled = q.propertiesImported() ||
                     (q.calculationMethod() == kMethodMechanics && q.totalEnergy() != 0.0) || q.orbitalCount() > 0;
      Grey(menu, id, !enabled);
      break;
    }
    case 20542: Grey(menu, id, QuantumOnlyUnavailable(q.calculationMethod())); break;
    case 20544:
      Grey(menu, id, QuantumOnlyUnavailable(q.calculationMethod()) || ItemValue("polarizability") != 0);
      break;
    case 20545:
      Grey(menu, id, !(q.hasVibrationalLines() && q.lastCalculationType() != kCalculationTransitionState));
      break;
    case 20546:
      method = q.calculationMethod();
      Grey(menu, id, method != kMethodMechanics && (QuantumOnlyUnavailable(method) || ItemValue("polarizability") != 0));
      break;
    case 20561: Check(menu, id, ItemValue("dont-show-atoms") != 0); break;
    case 20575: Check(menu, id, ItemValue("show-aromatic-rings") != 0); break;
    case 20577: Check(menu, id, ItemValue("show-hydrogen-bonds") != 0); break;
    case 20581: Check(menu, id, ItemValue("show-multiple-bonds") != 0); break;
    case 20584: Check(menu, id, ItemValue("show-secondary-structure") != 0); break;
    case 20564: Grey(menu, id, !q.isPlotReady()); break;
    case 20570: Grey(menu, id, ItemValue("show-hydrogen-bonds") == 0); break;
    case 20576: {
      int32_t rendering = q.renderingMethod();
      Grey(menu, id, !q.isDipoleAvailable());
      Check(menu, id, q.isDipoleShown() && rendering != kRenderingBalls && rendering != kRenderingOverlappingSpheres);
      break;
    }
    case 20578: Check(menu, id, ItemValue("show-hydrogens") != 0); break;
    case 20579:
      Check(menu, id, q.areInertialAxesShown());
      Grey(menu, id, false);
      break;
    case 20580:
      if (q.isPlotReady()) {
        Grey(menu, id, false);
        Check(menu, id, ItemValue("show-isosurface") != 0);
      } else {
        Grey(menu, id, true);
        Check(menu, id, false);
      }
      break;
    case 20582:
      Grey(menu, id, !q.hasPeriodicBox());
      Check(menu, id, q.hasPeriodicBox() && q.isPeriodicBoxShown());
      break;
    case 20583:
      Check(menu, id, q.isPointLinePlaneShown());
      Grey(menu, id, !(NamedExists(kPointSelectionString) || NamedExists(kLineSelectionString) ||
                       NamedExists(kPlaneSelectionString)));
      break;
    case 20589: case 20621: case 20750: Grey(menu, id, !HasMolecules()); break;
    case 20727: case 20731: Grey(menu, id, !SomeSelected()); break;
    case 20596: Grey(menu, id, !NamedExists(kPointSelectionString)); break;
    case 20599: Grey(menu, id, !NamedExists(kPlaneSelectionString)); break;
    case 20609: case 20610: case 20611: case 20612:
      if (q.recentFile) {
        // The four together, so that the list never shows half old, half new.
        for (int32_t n = 0; n < 4; ++n)
          win::SetMenuItemText(menu, static_cast<uint32_t>(20609 + n), win::MF_BYCOMMAND, q.recentFile(n));
      }
      break;
    case 20722: Check(menu, id, GetSelectionLevel() == kSelectAtoms); break;
    case 20728: Check(menu, id, GetSelectionLevel() == kSelectMolecules); break;
    case 20732: Check(menu, id, GetSelectionLevel() == kSelectResidues); break;
    case 20724: Grey(menu, id, !(Selected(1) || BondedChainOf(2))); break;
    case 20725: Grey(menu, id, !BondedChainOf(2)); break;
    case 20729: Check(menu, id, IsMultipleSelectionOn()); break;
    case 20730: Grey(menu, id, !(CountMolecules() == 1 || CountWholeSelectedMolecules() == 1)); break;
    case 20733: Check(menu, id, GetSecondaryStructureSelectMode() != 0); break;
    case 20737: Check(menu, id, IsSelectSphereOn()); break;
    case 20734: Grey(menu, id, !GetWorkspace() || CountAtomsInNode(GetWorkspace()) == 0); break;
    case 20741: {
      int32_t n = CountSelectedAtoms(true);
      Grey(menu, id, !(n >= 1 && n <= 4 && IsBondedSelection()));
      break;
    }
    case 20742: Check(menu, id, q.calculationMethod() == kMethodMechanics); break;
    case 20748: Check(menu, id, q.calculationMethod() == kMethodSemiEmpirical); break;
    case 20746: Grey(menu, id, q.restraintCandidateCount() <= 0); break;
    default:
      break;
  }
}

void UpdatePopupMenuItems(win::MenuHandle popup) {
  int count = win::GetMenuItemCount(popup);
  for (int position = 0; position < count; ++position) {
    int id = win::GetMenuItemID(popup, position);
    if (id > 0) UpdateMenuItemState(popup, position, id);
  }
  RefreshUserMenuItems(popup);
}

void ResetMenuStates() { Q() = Defaults(); }
