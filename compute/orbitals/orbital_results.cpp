/*
 * Keeps the orbitals of the last result in one static record and loads the same data into the
 * quantum module, which evaluates them for plots. HandOverQuantumResults is the way in: it
 * releases the old result, stores the new one, and then gives the module system, parameters and
 * orbitals in that order. The record can be present while the module has no orbitals, so callers
 * check both. The remaining functions search the occupancies for the frontier orbitals.
 */
#include "compute/orbitals/orbital_results.h"

#include <cmath>
#include <map>
#include <string>

#include "compute/basis/basis_sets.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/orbitals/quantum_module.h"
#include "compute/quantum/quantum_job.h"
#include "core/error_frames.h"
#include "core/node_records.h"
#include "protocol/wire/basis_functions.h"
#include "forcefield/semiempirical_files.h"
#include "protocol/wire/little_endian.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"

namespace compute {

namespace wire = protocol::wire;

namespace {

OrbitalRecord& Record() {
  static OrbitalRecord record;
  return record;
}

std::vector<uint8_t> AtomBytes(const std::vector<wire::EngineAtomRecord>& atoms) {
  std::vector<uint8_t> out;
  for (const auto& a : atoms) {
    auto b = wire::Encode(a);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace

const OrbitalRecord& StoredOrbitals() { return Record(); }
bool HasStoredOrbitals() { return Record().OrbitalTotal() > 0; }
OrbitalRecord& MutableStoredOrbitals() { return Record(); }

// Fills in only what the module lacks, so repeated calls are cheap, but records for a different
// system take effect only after ReleaseQuantumResults. Answers the basis count, or 0 when the
// module is missing or refuses something.
int32_t PrepareQuantumModule(const QuantumSystemRecords& r) {
  const QuantumModuleCalls* m = QuantumModule();
  if (!m) return 0;
  const int32_t n = static_cast<int32_t>(r.atoms.size());
  if (!m->hasSystem()) {
    std::vector<uint8_t> atoms = AtomBytes(r.atoms), quantum = wire::Encode(r.quantum);
    if (!m->setSystem(n, atoms.data(), quantum.data(), r.calculationMethod, r.semiEmpiricalMethod)) return 0;
  }
  if (!m->hasParams()) {
    if (protocol::catalogue::TakesSemiEmpiricalFiles(r.calculationMethod)) {
      if (!m->setSeParams(r.semiEmpiricalMethod, r.semiEmpiricalBlock.data(),
                          static_cast<int64_t>(r.semiEmpiricalBlock.size())))
        return 0;
    } else {
      std::vector<uint8_t> ab = wire::Encode(r.abInitio), atomBasis;
      for (const auto& q : r.atomBasis) {
        auto b = wire::Encode(q);
        atomBasis.insert(atomBasis.end(), b.begin(), b.end());
      }
      // The module receives bare pointers, so the block sizes are checked first: the per-atom
      // array must hold exactly one record for each of the n atoms.
      if (r.pathBlock.size() != 144 || atomBasis.size() != size_t(n) * wire::QuantumAtomRecord::kSize ||
          !m->setAbParams(r.pathBlock.data(), ab.data(), r.basisBlocks.data(),
                          static_cast<int64_t>(r.basisBlocks.size()), atomBasis.data(), n))
        return 0;
    }
  }
  return m->basisCount();
}

int32_t HandOverQuantumResults(const QuantumSystemRecords& records, OrbitalRecord orbitals, bool densitySums) {
  ReleaseQuantumResults();
  // The orbitals came in by value, so the release above can't destroy them. They stay stored even
  // when a later step answers 0, and can still be listed then.
  Record() = std::move(orbitals);
  const OrbitalRecord& o = Record();
  const int32_t b = PrepareQuantumModule(records);
  if (b <= 0 || b != o.basisFunctions) return 0;
  const int32_t n = o.OrbitalsPerSpin();
  // setOrbitals is told only the orbitals per spin, so both arrays must have their full size. Two
  // spins, n = 5 and b = 7 require 70 coefficients and 10 occupancies.
  if (o.coefficients.size() != size_t(o.spins) * n * b || o.occupancies.size() != size_t(o.spins) * n) return 0;
  const QuantumModuleCalls* m = QuantumModule();
  m->clearOrbitals();
  if (!m->setOrbitals(n, o.coefficients.data(), o.occupancies.data())) return 0;
  if (densitySums) StoreOrbitalDensitySums(records, n);
  return 1;
}

void StoreOrbitalDensitySums(const QuantumSystemRecords& records, int32_t orbitals) {
  const QuantumModuleCalls* m = QuantumModule();
  if (!m || !m->hasOrbitals()) return;
  // The module's atoms are the engine's atoms of the method, in order; a
  // workspace that no longer matches them gets nothing.
  const std::vector<AtomNode*> atoms = EngineAtoms(records.calculationMethod);
  if (atoms.size() != records.atoms.size()) return;
  for (AtomNode* atom : atoms) {
    double sum = 0;
    // The module numbers orbitals from 1, so the loop includes the upper bound. The sum is taken
    // at the atom's own position and replaces its parameterA.
    for (int32_t k = 1; k <= orbitals; ++k) sum += m->evalPoint(atom->point.x, atom->point.y, atom->point.z, 3, k);
    atom->parameterA = sum;
  }
  SetParameterAPresent(1);
}

void ReleaseQuantumResults() {
  if (const QuantumModuleCalls* m = QuantumModule()) {
    m->clearOrbitals();
    m->clearParams();
    m->clearSystem();
  }
  // The record is emptied even when there is no module, so HasStoredOrbitals is false afterwards
  // in either case.
  Record() = OrbitalRecord{};
}

void ResetOrbitalResults() { ReleaseQuantumResults(); }

// Magnitudes are compared because beta occupancies are negative. Answers a zero-based index, or n
// when no orbital is empty; 2, 2, 0, 0 gives 2.
int32_t FindLumoIndex(const double* occupancies, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (std::abs(occupancies[i]) < 1e-6) return i;
  return n;
}

// Searches from the top, so the highest filled orbital wins, and answers -1 when there is none. A
// partial occupancy such as 0.5 counts as neither filled nor empty.
int32_t FindHomoIndex(const double* occupancies, int32_t n) {
  for (int32_t i = n - 1; i >= 0; --i)
    if (std::abs(occupancies[i]) > 0.99) return i;
  return -1;
}

int32_t GetOrbitalNumber(int32_t selectionKind, int32_t offset, bool beta) {
  const OrbitalRecord& o = Record();
  const int32_t n = o.OrbitalsPerSpin();
  if (n == 0) return 0;
  const double* occ = o.occupancies.data() + (beta && o.spins == 2 ? n : 0);
  switch (selectionKind) {
    case 0:
      // Offsets count upwards from the lowest empty orbital and, in the next case, downwards from
      // the highest filled one; adding 1 makes the number one-based. For 2, 2, 0, 0 with offset 1
      // this gives 4, and the other case gives 1. The result isn't limited to 1..n.
      return FindLumoIndex(occ, n) + offset + 1;
    case 1:
      return FindHomoIndex(occ, n) - offset + 1;
    case 2:
      return offset;
  }
  return n;
}

FrontierOrbitals FindFrontierOrbitals(const OrbitalRecord& o) {
  FrontierOrbitals f;
  const int32_t total = o.OrbitalTotal();
  if (total == 0) return f;
  const bool twoSpins = o.spins == 2;
  f.firstBeta = twoSpins ? (total <= 2 ? 1 : total / 2) : -1;
  // Looks for the first step from above 0.5 to 0.5 or less within one spin's range: 2, 2, 0, 0
  // sets homo 1 and lumo 2. Without such a step only one of them is set: the last orbital as homo
  // if the range starts occupied, else the first as lumo. Indices count through the whole record,
  // so beta results include the alpha orbitals.
  auto scan = [&](int32_t first, int32_t last, int32_t& homo, int32_t& lumo) {
    for (int32_t i = first + 1; i <= last; ++i)
      if (std::abs(o.occupancies[i]) <= 0.5 && std::abs(o.occupancies[i - 1]) > 0.5) {
        homo = i - 1;
        lumo = i;
        return;
      }
    if (std::abs(o.occupancies[first]) > 0.5)
      homo = last;
    else
      lumo = first;
  };
  scan(0, twoSpins ? f.firstBeta - 1 : total - 1, f.alphaHomo, f.alphaLumo);
  if (twoSpins) scan(f.firstBeta, total - 1, f.betaHomo, f.betaLumo);
  return f;
}

}  // namespace compute
