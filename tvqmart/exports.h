// The twenty entry points of the grid module `tvqmart`, in the order the
// workbench binds them, as the types of the pointers it binds. The module is
// a shared library loaded by full path from the program folder.
//
// Records travel as their wire bytes (little-endian, the layouts of
// protocol/wire): atom records 120 bytes each, the quantum options 392 bytes,
// the ab initio options 64 bytes, the integral-path block 144 bytes (the
// path in 128 bytes, then basis sets, element entries, shells and primitives
// as four int32), the basis arrays as EncodeBasisSetBlocks writes them, and
// the atoms' basis data 32 bytes each. Points are in angstrom; orbitals count
// from 1, a beta orbital negated. The setters answer 1 when the data is held,
// 0 when it was refused (and nothing is held).
#pragma once

#include <cstdint>

extern "C" {

// Calls back between rows of a grid; answering 0 stops the evaluation.
typedef int32_t (*FxyzProgress)(void* context, int32_t sheetsDone);

typedef void (*FxyzInitFn)();
typedef int32_t (*FxyzSetSystemFn)(int32_t atomCount, const uint8_t* atomRecords, const uint8_t* quantumRecord,
                                   int32_t calculationMethod, int32_t semiEmpiricalMethod);
typedef int32_t (*FxyzSetSeParamsFn)(int32_t method, const double* block, int64_t count);
typedef int32_t (*FxyzSetAbParamsFn)(const uint8_t* pathBlock, const uint8_t* abInitioRecord,
                                     const uint8_t* basisBlocks, int64_t basisBytes, const uint8_t* atomBasis,
                                     int32_t atomCount);
// Coefficients [spin][orbital][function] for spins x orbitalsPerSpin x
// FxyzBasisCount() doubles; occupations spins x orbitalsPerSpin, beta negated.
typedef int32_t (*FxyzSetOrbitalsFn)(int32_t orbitalsPerSpin, const double* coefficients, const double* occupancies);
typedef int32_t (*FxyzHasFn)();
typedef void (*FxyzClearFn)();
typedef int32_t (*FxyzBasisCountFn)();
typedef double (*FxyzEvalPointFn)(double x, double y, double z, int32_t kind, int32_t orbital);
// count points (x, y, z each) into out[count].
typedef int32_t (*FxyzEvalListFn)(const double* points, int32_t count, int32_t kind, int32_t orbital, double* out);
// nA x nB values at origin + a stepA + b stepB, at out[b nA + a].
typedef int32_t (*FxyzEvalSheetFn)(const double* origin, const double* stepA, const double* stepB, int32_t nA,
                                   int32_t nB, int32_t kind, int32_t orbital, double* out);
// nx x ny x nz values at origin + (i, j, k) step, x fastest; progress (may be
// null) hears the finished z-sheets and may stop the evaluation (answer 0).
typedef int32_t (*FxyzEvalGridFn)(const double* origin, double step, int32_t nx, int32_t ny, int32_t nz,
                                  int32_t kind, int32_t orbital, double* out, FxyzProgress progress, void* context);
typedef double (*FxyzEvalPointOrbitalFn)(double x, double y, double z, int32_t orbital);
typedef double (*FxyzBondOrderFn)(int32_t first, int32_t second);
typedef double (*FxyzEvalPointTotalDensityFn)(double x, double y, double z);
// The alpha and beta densities at a point.
typedef int32_t (*PhiDens2Fn)(double x, double y, double z, double* alpha, double* beta);
}

// The names in binding order.
inline constexpr const char* kTvqmartExports[20] = {
    "FxyzInit",         "FxyzSetSystem",     "FxyzSetSeParams",    "FxyzSetAbParams",
    "FxyzSetOrbitals",  "FxyzHasSystem",     "FxyzHasParams",      "FxyzHasOrbitals",
    "FxyzClearSystem",  "FxyzClearParams",   "FxyzClearOrbitals",  "FxyzBasisCount",
    "FxyzEvalPoint",    "FxyzEvalList",      "FxyzEvalSheet",      "FxyzEvalGrid",
    "FxyzEvalPointOrbital", "FxyzBondOrder", "FxyzEvalPointTotalDensity", "PhiDens2"};

// The file name of the module in the program folder.
inline constexpr const char* kTvqmartFileName = "libtvqmart.so";
