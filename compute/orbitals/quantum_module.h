// The binding of the grid module `tvqmart`: loaded once, by full path from
// the program folder, its twenty entry points looked up in binding order.
// When the module is missing the plots that need it are off (a message said
// so once) and nothing calls through an empty entry point.
#pragma once

#include <string>

#include "tvqmart/exports.h"
#include "compute/compute_namespace.h"

namespace compute {

struct QuantumModuleCalls {
  FxyzInitFn init = nullptr;
  FxyzSetSystemFn setSystem = nullptr;
  FxyzSetSeParamsFn setSeParams = nullptr;
  FxyzSetAbParamsFn setAbParams = nullptr;
  FxyzSetOrbitalsFn setOrbitals = nullptr;
  FxyzHasFn hasSystem = nullptr;
  FxyzHasFn hasParams = nullptr;
  FxyzHasFn hasOrbitals = nullptr;
  FxyzClearFn clearSystem = nullptr;
  FxyzClearFn clearParams = nullptr;
  FxyzClearFn clearOrbitals = nullptr;
  FxyzBasisCountFn basisCount = nullptr;
  FxyzEvalPointFn evalPoint = nullptr;
  FxyzEvalListFn evalList = nullptr;
  FxyzEvalSheetFn evalSheet = nullptr;
  FxyzEvalGridFn evalGrid = nullptr;
  FxyzEvalPointOrbitalFn evalPointOrbital = nullptr;
  FxyzBondOrderFn bondOrder = nullptr;
  FxyzEvalPointTotalDensityFn evalPointTotalDensity = nullptr;
  PhiDens2Fn phiDens2 = nullptr;
};

// Loads the module from `path` (the program folder's file when empty) unless
// it is bound already. A missing file shows the box "Error: Can't find DLL"
// (caption "LoadTvqmart"); a missing entry point reports 18696 with its
// name and the path. Either way nothing is bound and false is answered;
// FxyzInit is called once on success.
bool BindQuantumModule(const std::string& path = {});
// The bound entry points, or null when the module is not bound.
const QuantumModuleCalls* QuantumModule();
// Forgets the binding and closes the module (tests, teardown).
void UnbindQuantumModule();
// The module's full path in the program folder.
std::string QuantumModulePath();

}  // namespace compute
