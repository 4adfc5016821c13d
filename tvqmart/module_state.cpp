/*
 * Holds the module's single state and turns the raw records of the entry points into input for the
 * grid evaluator. Data arrives in three steps that build on each other: the system, then
 * semi-empirical or ab initio parameters that give the basis, then the orbitals, whose array sizes
 * follow from the basis count and the spin setting. Each setter first clears what it replaces and
 * then checks its input, so a refused call does not leave the earlier data of that step in place.
 */
#include "tvqmart/module_state.h"

#include <span>

#include "protocol/wire/job_records.h"
#include "protocol/wire/little_endian.h"
#include "protocol/wire/option_records.h"
#include "tvqmart/semiempirical_basis.h"

namespace tvqmart {

namespace wire = protocol::wire;

// The one instance is built on the first call, and the language makes that construction
// thread-safe. Every entry point that reaches the state goes through here.
ModuleState& Module() {
  static ModuleState state;
  return state;
}

bool ModuleState::SetSystem(int32_t atomCount, const uint8_t* atomRecords, const uint8_t* quantumRecord,
                            int32_t calculationMethod, int32_t semiEmpiricalMethod) {
  ClearSystem();
  // The count is bounded before it is used to size the span over the caller's records.
  if (atomCount < 1 || atomCount > wire::kMaxAtoms || !atomRecords || !quantumRecord) return false;
  auto atoms =
      wire::DecodeAtomBlock(std::span<const uint8_t>(atomRecords, size_t(atomCount) * wire::EngineAtomRecord::kSize));
  auto options =
      wire::DecodeQuantumOptionRecord(std::span<const uint8_t>(quantumRecord, wire::QuantumOptionRecord::kSize));
  if (!atoms || !options) return false;
  std::vector<GridAtom> grid;
  for (const auto& a : *atoms) {
    GridAtom g;
    g.atomicNumber = a.atomicNumber;
    g.charge = a.atomicNumber;
    // Records carry angstrom while the grid atoms are kept in bohr: 2 angstrom become about 3.78.
    for (int x = 0; x < 3; ++x) g.position[x] = a.position[x] * kBohrPerAngstrom;
    grid.push_back(g);
  }
  // Kept for SetOrbitals, which reads it to decide between one and two sets of orbitals.
  uhf_ = options->uhf != 0;
  grid_.SetSystem(std::move(grid), uhf_, calculationMethod);
  seMethod_ = semiEmpiricalMethod;
  return true;
}

bool ModuleState::SetSeParams(int32_t method, const double* block, int64_t count) {
  ClearParams();
  // An empty block is accepted, and its pointer may then be null.
  if (!grid_.HasSystem() || count < 0 || (count > 0 && !block)) return false;
  seParameters_.assign(block, block + count);
  seMethod_ = method;
  // The valence shells of the method's basis, where it is known; without
  // them the basis count stays 0 and the plots stay off.
  std::vector<int32_t> elements;
  // One entry per atom in atom order, so repeated elements stay repeated.
  for (const GridAtom& a : grid_.Atoms()) elements.push_back(a.atomicNumber);
  if (auto shells = SemiEmpiricalShells(method, seParameters_, elements))
    if (auto layout = wire::SlaterBasisLayout(*shells)) grid_.SetBasis(std::move(*layout));
  // Set even when no shells were found, so parameters can count as held while the basis count is 0
  // and SetOrbitals refuses.
  hasParams_ = true;
  return true;
}

bool ModuleState::SetAbParams(const uint8_t* pathBlock, const uint8_t* abInitioRecord, const uint8_t* basisBlocks,
                              int64_t basisBytes, const uint8_t* atomBasis, int32_t atomCount) {
  ClearParams();
  // The atom count must equal that of the held system, because the basis records are matched to
  // its atoms by index below.
  if (!grid_.HasSystem() || !pathBlock || !abInitioRecord || basisBytes < 0 || (basisBytes > 0 && !basisBlocks) ||
      !atomBasis || atomCount != static_cast<int32_t>(grid_.Atoms().size()))
    return false;
  // Skips the 128 bytes of the path, which is not used here, and reads the four int32 counts
  // behind it; they tell the decoder how the basis blocks are divided.
  wire::ByteReader head(std::span<const uint8_t>(pathBlock + 128, 16));
  int32_t counts[4];
  for (int32_t& c : counts) c = head.i32();
  auto options =
      wire::DecodeAbInitioOptionRecord(std::span<const uint8_t>(abInitioRecord, wire::AbInitioOptionRecord::kSize));
  auto blocks = wire::DecodeBasisSetBlocks(std::span<const int32_t, 4>(counts, 4),
                                           std::span<const uint8_t>(basisBlocks, size_t(basisBytes)));
  auto quantumAtoms =
      wire::DecodeQuantumAtoms(std::span<const uint8_t>(atomBasis, size_t(atomCount) * wire::QuantumAtomRecord::kSize));
  if (!options || !blocks || !quantumAtoms) return false;
  std::vector<wire::BasisAtom> atoms;
  for (size_t i = 0; i < quantumAtoms->size(); ++i)
    atoms.push_back({grid_.Atoms()[i].atomicNumber, (*quantumAtoms)[i].atomNumber, (*quantumAtoms)[i].basisSet});
  auto layout = wire::AbInitioBasisLayout(*blocks, atoms, options->fiveDOrbitals != 0);
  if (!layout) return false;
  // Reached only after every record has decoded and the layout exists, so a failure above leaves
  // the basis cleared.
  grid_.SetBasis(std::move(*layout));
  // Ghost marks in the atom records take effect only when the option is on.
  if (options->ghostAtoms)
    for (size_t i = 0; i < quantumAtoms->size(); ++i)
      if ((*quantumAtoms)[i].ghost) grid_.SetGhost(static_cast<int32_t>(i), true);
  hasParams_ = true;
  return true;
}

bool ModuleState::SetOrbitals(int32_t orbitalsPerSpin, const double* coefficients, const double* occupancies) {
  grid_.ClearOrbitals();
  const int32_t b = grid_.BasisCount(), spins = uhf_ ? 2 : 1;
  // A basis of b functions gives at most b independent orbitals per spin, and b is 0 until
  // parameters have supplied a basis.
  if (b <= 0 || orbitalsPerSpin <= 0 || orbitalsPerSpin > b || !coefficients || !occupancies) return false;
  // The lengths are computed, not passed in: 2 spins, 5 orbitals and 7 functions mean 70
  // coefficients and 10 occupancies must be readable.
  return grid_.SetOrbitals(orbitalsPerSpin, spins,
                           std::span<const double>(coefficients, size_t(spins) * orbitalsPerSpin * b),
                           std::span<const double>(occupancies, size_t(spins) * orbitalsPerSpin));
}

void ModuleState::ClearSystem() {
  ClearParams();
  grid_.ClearSystem();
  uhf_ = false;
}

// Both parameter setters start here, so semi-empirical and ab initio parameters replace each other
// and are never held together.
void ModuleState::ClearParams() {
  grid_.ClearBasis();
  seParameters_.clear();
  hasParams_ = false;
}

}  // namespace tvqmart
