/*
 * Loads the grid module once and hands out its entry points as a table of typed function pointers.
 * BindQuantumModule fills one static Binding, QuantumModule gives access to its table while bound,
 * and UnbindQuantumModule empties it. Callers have to test the table pointer for null, which is
 * what they get while nothing is bound.
 */
#include "compute/orbitals/quantum_module.h"

#include <dlfcn.h>

#include <array>

#include "command/ui_helpers.h"
#include "core/error_frames.h"
#include "lexory/ids.h"
#include "platform/files/program_folders.h"

namespace compute {

namespace {

struct Binding {
  void* handle = nullptr;
  QuantumModuleCalls calls;
  bool bound = false;
};

Binding& TheBinding() {
  static Binding binding;
  return binding;
}

}  // namespace

std::string QuantumModulePath() { return platform::ProgramFolder() + "/" + kTvqmartFileName; }

// RTLD_NOW makes unresolved symbols fail here rather than at a later call. A failure is not
// remembered, so the next call tries and reports again.
bool BindQuantumModule(const std::string& requested) {
  Binding& b = TheBinding();
  if (b.bound) return true;
  const std::string path = requested.empty() ? QuantumModulePath() : requested;
  // A full path: the loader never searches for the module elsewhere.
  void* handle = path.empty() || path[0] != '/' ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::string text = "Error: Can't find DLL \"" + path + "\".";
    ShowMessageBoxText(0, text.c_str(), "LoadTvqmart", 0);
    return false;
  }
  // Lookups go into a local array first, so a missing export leaves the table in Binding
  // untouched. Positions follow kTvqmartExports, and the casts below rely on that same order.
  std::array<void*, 20> found{};
  for (size_t i = 0; i < found.size(); ++i) {
    found[i] = dlsym(handle, kTvqmartExports[i]);
    if (!found[i]) {
      dlclose(handle);
      ErrorFrame frame;
      try {
        RaiseError(kErrQuantumModuleExport, kTvqmartExports[i], path.c_str());
      } catch (const NumberedError&) {
      }
      PopErrorFrame(1);
      return false;
    }
  }
  QuantumModuleCalls& c = b.calls;
  auto at = [&](size_t i) { return found[i]; };
  c.init = reinterpret_cast<FxyzInitFn>(at(0));
  c.setSystem = reinterpret_cast<FxyzSetSystemFn>(at(1));
  c.setSeParams = reinterpret_cast<FxyzSetSeParamsFn>(at(2));
  c.setAbParams = reinterpret_cast<FxyzSetAbParamsFn>(at(3));
  c.setOrbitals = reinterpret_cast<FxyzSetOrbitalsFn>(at(4));
  c.hasSystem = reinterpret_cast<FxyzHasFn>(at(5));
  c.hasParams = reinterpret_cast<FxyzHasFn>(at(6));
  c.hasOrbitals = reinterpret_cast<FxyzHasFn>(at(7));
  c.clearSystem = reinterpret_cast<FxyzClearFn>(at(8));
  c.clearParams = reinterpret_cast<FxyzClearFn>(at(9));
  c.clearOrbitals = reinterpret_cast<FxyzClearFn>(at(10));
  c.basisCount = reinterpret_cast<FxyzBasisCountFn>(at(11));
  c.evalPoint = reinterpret_cast<FxyzEvalPointFn>(at(12));
  c.evalList = reinterpret_cast<FxyzEvalListFn>(at(13));
  c.evalSheet = reinterpret_cast<FxyzEvalSheetFn>(at(14));
  c.evalGrid = reinterpret_cast<FxyzEvalGridFn>(at(15));
  c.evalPointOrbital = reinterpret_cast<FxyzEvalPointOrbitalFn>(at(16));
  c.bondOrder = reinterpret_cast<FxyzBondOrderFn>(at(17));
  c.evalPointTotalDensity = reinterpret_cast<FxyzEvalPointTotalDensityFn>(at(18));
  c.phiDens2 = reinterpret_cast<PhiDens2Fn>(at(19));
  b.handle = handle;
  b.bound = true;
  c.init();
  return true;
}

// The pointer leads into the static Binding itself, so one kept across UnbindQuantumModule finds
// null entries afterwards; fetch it anew.
const QuantumModuleCalls* QuantumModule() {
  const Binding& b = TheBinding();
  return b.bound ? &b.calls : nullptr;
}

void UnbindQuantumModule() {
  Binding& b = TheBinding();
  if (b.bound) {
    b.calls.clearSystem();
    // The module stays mapped until the program ends: storage its threads
    // and statics still hold would otherwise be left without an owner.
  }
  // Dropping the handle also clears bound, so a later bind goes through dlopen again and calls
  // init once more.
  b = Binding{};
}

}  // namespace compute
