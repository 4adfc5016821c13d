// The entry points of the shared library `tvqmart` (see tvqmart/exports.h),
// each a thin call into the module's state. Exceptions never leave them.
#include <new>

#include "tvqmart/exports.h"
#include "tvqmart/module_state.h"

// The C linkage keeps each name unmangled, so it can be looked up by the strings in
// kTvqmartExports, and default visibility keeps the symbol exported even when the library is built
// with hidden symbols.
#define TVQMART_EXPORT extern "C" __attribute__((visibility("default")))

using tvqmart::Module;

namespace {

// Runs `f` and turns any exception into `failed`. The type of `failed` is also the return type, so
// calls that give a double must pass 0.0; a plain 0 would cut the result to an integer.
template <class F, class R>
R Guarded(F&& f, R failed) {
  try {
    return f();
  } catch (...) {
    return failed;
  }
}

}  // namespace

// Nothing to prepare, because Module() builds the state on its first use.
TVQMART_EXPORT void FxyzInit() {}

TVQMART_EXPORT int32_t FxyzSetSystem(int32_t atomCount, const uint8_t* atomRecords, const uint8_t* quantumRecord,
                                     int32_t calculationMethod, int32_t semiEmpiricalMethod) {
  return Guarded([&] { return int32_t(Module().SetSystem(atomCount, atomRecords, quantumRecord, calculationMethod,
                                                         semiEmpiricalMethod)); }, 0);
}

TVQMART_EXPORT int32_t FxyzSetSeParams(int32_t method, const double* block, int64_t count) {
  return Guarded([&] { return int32_t(Module().SetSeParams(method, block, count)); }, 0);
}

TVQMART_EXPORT int32_t FxyzSetAbParams(const uint8_t* pathBlock, const uint8_t* abInitioRecord,
                                       const uint8_t* basisBlocks, int64_t basisBytes, const uint8_t* atomBasis,
                                       int32_t atomCount) {
  return Guarded([&] { return int32_t(Module().SetAbParams(pathBlock, abInitioRecord, basisBlocks, basisBytes,
                                                           atomBasis, atomCount)); }, 0);
}

TVQMART_EXPORT int32_t FxyzSetOrbitals(int32_t orbitalsPerSpin, const double* coefficients, const double* occupancies) {
  return Guarded([&] { return int32_t(Module().SetOrbitals(orbitalsPerSpin, coefficients, occupancies)); }, 0);
}

TVQMART_EXPORT int32_t FxyzHasSystem() { return Module().HasSystem(); }
TVQMART_EXPORT int32_t FxyzHasParams() { return Module().HasParams(); }
TVQMART_EXPORT int32_t FxyzHasOrbitals() { return Module().HasOrbitals(); }
// Clearing the system drops the parameters too, since ModuleState::ClearSystem starts with
// ClearParams.
TVQMART_EXPORT void FxyzClearSystem() { Module().ClearSystem(); }
TVQMART_EXPORT void FxyzClearParams() { Module().ClearParams(); }
TVQMART_EXPORT void FxyzClearOrbitals() { Module().ClearOrbitals(); }
// Callers size the coefficient array of FxyzSetOrbitals by this count; while it is 0, that call is
// refused.
TVQMART_EXPORT int32_t FxyzBasisCount() { return Module().BasisCount(); }

TVQMART_EXPORT double FxyzEvalPoint(double x, double y, double z, int32_t kind, int32_t orbital) {
  const double p[3] = {x, y, z};
  return Guarded([&] { return Module().Grid().Evaluate(p, kind, orbital); }, 0.0);
}

TVQMART_EXPORT int32_t FxyzEvalList(const double* points, int32_t count, int32_t kind, int32_t orbital, double* out) {
  return Guarded([&] { return int32_t(Module().Grid().EvaluateList(points, count, kind, orbital, out)); }, 0);
}

TVQMART_EXPORT int32_t FxyzEvalSheet(const double* origin, const double* stepA, const double* stepB, int32_t nA,
                                     int32_t nB, int32_t kind, int32_t orbital, double* out) {
  // Checked before the guarded call because reading through a null pointer is not a C++ exception,
  // so Guarded could not turn it into a 0.
  if (!origin || !stepA || !stepB) return 0;
  return Guarded(
      [&] { return int32_t(Module().Grid().EvaluateSheet(origin, stepA, stepB, nA, nB, kind, orbital, out)); }, 0);
}

TVQMART_EXPORT int32_t FxyzEvalGrid(const double* origin, double step, int32_t nx, int32_t ny, int32_t nz,
                                    int32_t kind, int32_t orbital, double* out, FxyzProgress progress, void* context) {
  // Zero counts pass: with nz = 0 the loop never runs and the answer is 1. Negative counts must
  // stop here, since they would become huge values in the size_t offset below.
  if (!origin || nx < 0 || ny < 0 || nz < 0) return 0;
  return Guarded([&] {
    // Sheet by sheet along z; each sheet is threaded over its rows.
    const double stepA[3] = {step, 0, 0}, stepB[3] = {0, step, 0};
    for (int32_t k = 0; k < nz; ++k) {
      // Each sheet's z is computed from the origin, not added up from sheet to sheet, so rounding
      // errors do not build up.
      const double o[3] = {origin[0], origin[1], origin[2] + k * step};
      // Sheet k starts k * nx * ny values into `out`: with nx = 4 and ny = 3, sheet 2 starts at
      // 24. The cast comes first so that the product is not formed in 32 bits, where 600 * 2000 *
      // 2000 would overflow.
      if (!Module().Grid().EvaluateSheet(o, stepA, stepB, nx, ny, kind, orbital, out + size_t(k) * nx * ny))
        return int32_t(0);
      // The callback gets the number of finished sheets, from 1 to nz. It is also asked after the
      // last one, so a 0 there makes the whole call answer 0 although every sheet has been
      // written.
      if (progress && !progress(context, k + 1)) return int32_t(0);
    }
    return int32_t(1);
  }, 0);
}

TVQMART_EXPORT double FxyzEvalPointOrbital(double x, double y, double z, int32_t orbital) {
  return FxyzEvalPoint(x, y, z, tvqmart::kOrbitalValue, orbital);
}

TVQMART_EXPORT double FxyzBondOrder(int32_t first, int32_t second) {
  return Guarded([&] { return Module().Grid().BondOrder(first, second); }, 0.0);
}

// The total density belongs to no single orbital; 0 is passed because orbitals count from 1.
TVQMART_EXPORT double FxyzEvalPointTotalDensity(double x, double y, double z) {
  return FxyzEvalPoint(x, y, z, tvqmart::kTotalDensity, 0);
}

TVQMART_EXPORT int32_t PhiDens2(double x, double y, double z, double* alpha, double* beta) {
  // Both outputs are required, even when the caller wants only one of the densities.
  if (!alpha || !beta) return 0;
  const double p[3] = {x, y, z};
  return Guarded([&] {
    Module().Grid().Densities(p, alpha, beta);
    return int32_t(1);
  }, 0);
}
