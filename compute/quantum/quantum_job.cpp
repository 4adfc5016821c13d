/*
 * Assembles the records and byte blocks that describe a quantum computation, from the workspace's
 * atoms and the computation options. BuildQuantumSystemRecords is the core: it works from
 * Compute().computedWith, so that must be filled in first, and then either loads semi-empirical
 * values or encodes basis sets. BuildAbInitioRecords runs its own checks before calling it and
 * then adds the integral folder; SplitBasisBlocks later cuts the encoded basis data apart by the
 * counts stored at the end of the path block. On the semi-empirical side, one catalogue lookup
 * decides whether a method's values come from the current Zandor set or from its own parameter
 * files.
 */
#include "compute/quantum/quantum_job.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "compute/basis/basis_sets.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "core/error_frames.h"
#include "core/element_table.h"
#include "forcefield/force_fields.h"
#include "forcefield/semiempirical_files.h"
#include "protocol/catalogue.h"
#include "protocol/wire/basis_functions.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/little_endian.h"
#include "lexory/ids.h"

namespace compute {

namespace wire = protocol::wire;

// The results are shell sums: 1 for s, 4 for s and p, 9 with d, 16 with d and f. Each test relies
// on the earlier ones having failed, so the limits must stay in ascending order. Iron (26) gives
// 9, while zinc (30) drops back to 4.
int32_t CountValenceOrbitals(int32_t z) {
  if (z <= 0) return 0;
  if (z <= 2) return 1;
  if (z <= 20) return 4;
  if (z <= 29) return 9;
  if (z <= 38) return 4;
  if (z <= 47) return 9;
  if (z <= 56) return 4;
  if (z == 57) return 9;
  if (z <= 71) return 16;
  if (z <= 79) return 9;
  if (z <= 88) return 4;
  if (z == 89) return 9;
  if (z <= 103) return 16;
  if (z <= 111) return 9;
  return 4;
}

wire::QuantumPartRecord BuildQuantumPartition(const std::vector<AtomNode*>& atoms, int32_t semiEmpiricalMethod) {
  struct Entry {
    int32_t orbitals;
    int32_t number;
  };
  // The exchange sort below does not keep atoms with equal counts in input order: counts 1, 1, 4
  // for atoms 1, 2, 3 come out as atoms 3, 2, 1, where a stable sort would give 3, 1, 2. Another
  // sort would therefore change the record.
  std::vector<Entry> entries;
  // The number is the atom's position in the whole list, not among the quantum atoms, so a skipped
  // atom leaves a gap: with atom 1 mechanical, numbering starts at 2.
  for (size_t i = 0; i < atoms.size(); ++i)
    if ((atoms[i]->flags2 & kAtomMechanical) == 0)
      entries.push_back({CountValenceOrbitals(atoms[i]->element), static_cast<int32_t>(i) + 1});
  // Largest first, by exchange.
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size(); ++j)
      if (entries[i].orbitals < entries[j].orbitals) std::swap(entries[i], entries[j]);
  wire::QuantumPartRecord part;
  int32_t orbitals = 0;
  for (const Entry& e : entries) {
    orbitals += e.orbitals;
    part.atomNumbers.push_back(e.number);
  }
  // With a single part, the largest counts equal the totals. If no atom qualifies, both last
  // numbers are 0 while the first numbers stay 1.
  const int32_t count = static_cast<int32_t>(entries.size());
  part.firstAtom = 1;
  part.lastAtom = count;
  part.firstOrbital = 1;
  part.lastOrbital = orbitals;
  part.largestOrbitalCount = orbitals;
  part.largestAtomCount = count;
  part.semiEmpiricalMethod = semiEmpiricalMethod;
  return part;
}

wire::QuantumOptionRecord QuantumOptionsForJob(const wire::QuantumOptionRecord& options, int32_t semiEmpiricalMethod,
                                               int32_t zandorSet, bool logOpen) {
  wire::QuantumOptionRecord q = options;
  if (!logOpen) q.printLevel += 10;
  // A negative method number means there is no semi-empirical method; the row is then null and
  // both adjustments that depend on it are skipped.
  const protocol::catalogue::MethodRow* row =
      semiEmpiricalMethod >= 0
          ? protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, semiEmpiricalMethod)
          : nullptr;
  if (row != nullptr && !row->offers.selfConsistent) q.uhf = 0;
  if (row != nullptr && row->options.parameterSets >= 0) q.zandorParameterSet = zandorSet;
  if (q.useElectricField == 0) q.fieldStrength = 0;
  return q;
}

namespace {

// The row of the method whose values come from the current Zandor set.
const protocol::catalogue::MethodRow* ZandorSetRow() {
  // Rows without files are passed over, which is what lets ZandorUploadValues take files.front()
  // without a check.
  for (const protocol::catalogue::MethodRow& row : protocol::catalogue::Methods())
    if (row.options.parameterSets == kForceFieldZandor && !row.files.empty()) return &row;
  return nullptr;
}

bool TakesZandorSet(int32_t method) {
  const protocol::catalogue::MethodRow* row = ZandorSetRow();
  return row != nullptr && row->variant == method;
}

}  // namespace

std::vector<double> ZandorUploadValues() {
  const protocol::catalogue::MethodRow* row = ZandorSetRow();
  if (row == nullptr) return {};
  const SemiEmpiricalFile& shape = row->files.front();
  const size_t width = static_cast<size_t>(shape.values);
  // Starting from zeros matters: an element skipped in the loop keeps its full-width row, so the
  // elements after it stay at their expected offsets.
  std::vector<double> values(width * static_cast<size_t>(shape.entries), 0.0);
  const std::vector<ZandorEntry> entries = ReadZandorEntries(CurrentZandorSetFile());
  for (int32_t z = 1; z <= shape.entries; ++z) {
    const std::string type = ZandorTypeOfElement(z);
    if (type.empty()) continue;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const ZandorEntry& e) { return e.typeName == type; });
    if (entry == entries.end()) continue;
    double* row = values.data() + static_cast<size_t>(z - 1) * width;
    // Values 1-9 are the CNDO/INDO columns 1-9; 12-14 the free atom's
    // energies and heat, columns 10-12.
    for (size_t k = 0; k < 9; ++k) row[k] = entry->values[k];
    // The offset of 2 passes over values[9] and values[10], so row[9] to row[11] receive
    // values[11] to values[13].
    for (size_t k = 9; k < 12; ++k) row[k] = entry->values[k + 2];
  }
  return values;
}

std::vector<double> SemiEmpiricalValuesByElement(int32_t method) {
  if (TakesZandorSet(method)) return ZandorUploadValues();
  return ReadSemiEmpiricalBlock(method, SemiEmpiricalOrder::ElementMajor).values;
}

SemiEmpiricalUpload BuildSemiEmpiricalUpload(int32_t method) {
  SemiEmpiricalUpload out;
  // This path returns with hasPairs false and pairCount 0, as the Zandor values bring no pair
  // data.
  if (TakesZandorSet(method)) {
    out.values = wire::EncodeDoubles(ZandorUploadValues());
    return out;
  }
  // File order here, whereas SemiEmpiricalValuesByElement asks for element order; the two layouts
  // are not interchangeable.
  SemiEmpiricalBlock block = ReadSemiEmpiricalBlock(method, SemiEmpiricalOrder::FileMajor);
  out.values = wire::EncodeDoubles(block.values);
  out.hasPairs = protocol::catalogue::SemiEmpiricalHasPairs(method);
  if (out.hasPairs) {
    out.pairCount = static_cast<int32_t>(block.pairs.size() / 4);
    out.pairs = wire::EncodeDoubles(block.pairs);
  }
  return out;
}

QuantumSystemRecords BuildAbInitioRecords(const char* integralFolder) {
  // The checks the records' builder makes too, with messages that speak of
  // the run rather than of the grid module.
  std::vector<AtomNode*> atoms = EngineAtoms(2);
  // Holds a freshly read set just until SetBasisSetData takes it over by move, which leaves a null
  // pointer behind. Later atoms with the same set, and BuildQuantumSystemRecords, then find it
  // through GetBasisSetData.
  std::vector<std::unique_ptr<ParsedBasisSet>> read;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomNode* a = atoms[i];
    const int32_t number = static_cast<int32_t>(i) + 1;
    const char* found = GetElementSymbol(a->element);
    const std::string symbol = found != nullptr ? found : std::to_string(a->element);
    if (a->basisSet < 0) RaiseError(kErrRunAtomWithoutBasisSet, number, symbol.c_str());
    const ParsedBasisSet* set = GetBasisSetData(a->basisSet);
    if (set == nullptr) {
      read.push_back(ReadBasisSetFile(GetBasisSetFileName(a->basisSet)));
      SetBasisSetData(a->basisSet, std::move(read.back()));
      set = GetBasisSetData(a->basisSet);
    }
    if (set == nullptr || set->Find(a->element) == nullptr)
      RaiseError(kErrRunBasisSetLacksElement, GetBasisSetName(a->basisSet).c_str(), symbol.c_str(), number);
  }
  QuantumSystemRecords r = BuildQuantumSystemRecords();
  if (r.pathBlock.size() == 144) {
    // The limit of 127 keeps byte 127 zero as the terminator of a long folder name, and keeps the
    // copy clear of the four counts that start at byte 128.
    const size_t n = std::min<size_t>(std::strlen(integralFolder), 127);
    std::memcpy(r.pathBlock.data(), integralFolder, n);
  }
  return r;
}

std::vector<std::vector<uint8_t>> SplitBasisBlocks(const QuantumSystemRecords& r) {
  if (r.pathBlock.size() != 144) return {};
  int32_t counts[4];
  std::memcpy(counts, r.pathBlock.data() + 128, sizeof counts);
  // The factors are the record sizes in bytes: a count, an element record, a shell record and a
  // primitive of four doubles. Counts of 1, 2, 3 and 6 give 4 + 16 + 48 + 192 = 260 bytes, which
  // must match the block exactly.
  const size_t sizes[4] = {size_t(counts[0]) * 4, size_t(counts[1]) * 8, size_t(counts[2]) * 16,
                           size_t(counts[3]) * 32};
  if (sizes[0] + sizes[1] + sizes[2] + sizes[3] != r.basisBlocks.size()) return {};
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  for (size_t s : sizes) {
    out.emplace_back(r.basisBlocks.begin() + long(at), r.basisBlocks.begin() + long(at + s));
    at += s;
  }
  return out;
}

QuantumSystemRecords BuildQuantumSystemRecords() {
  // The system as the last run computed it.
  const RunOptions& s = Compute().computedWith;
  QuantumSystemRecords r;
  r.quantum = s.quantum;
  r.abInitio = s.abInitio;
  r.calculationMethod = s.calculationMethod;
  r.semiEmpiricalMethod = s.semiEmpiricalMethod;
  std::vector<AtomNode*> atoms = EngineAtoms(s.calculationMethod);
  if (atoms.empty()) RaiseError(kErrNoQuantumAtoms);
  r.atoms = BuildEngineAtomRecords(atoms, s.calculationMethod);
  // Semi-empirical records leave here with an empty path block, so SplitBasisBlocks returns
  // nothing for them.
  if (protocol::catalogue::TakesSemiEmpiricalFiles(s.calculationMethod)) {
    // The method's values, element after element (those of its own current
    // set for a method whose values come from sets of its own).
    r.semiEmpiricalBlock = SemiEmpiricalValuesByElement(s.semiEmpiricalMethod);
    return r;
  }
  if (!protocol::catalogue::TakesBasisSets(s.calculationMethod))
    RaiseError(kErrQuantumModuleMethod, s.calculationMethod);

  // The sets in use, each sent once, numbered from 1 in table order.
  std::map<int32_t, std::vector<int32_t>> elementsOfSet;
  for (size_t i = 0; i < atoms.size(); ++i) {
    if (atoms[i]->basisSet < 0) RaiseError(kErrAtomWithoutBasisSet, static_cast<int32_t>(i + 1));
    // Pairs atoms[i] with r.atoms[i], so the engine records must stay in the order of the atom
    // list.
    elementsOfSet[atoms[i]->basisSet].push_back(r.atoms[i].atomicNumber);
  }
  wire::BasisSetBlocks blocks;
  std::map<int32_t, int32_t> running;
  for (auto& [index, elements] : elementsOfSet) {
    // Keeps a set read here alive for this pass of the loop; its numbers are copied into blocks
    // before it is freed.
    std::unique_ptr<ParsedBasisSet> owned;
    const ParsedBasisSet* set = GetBasisSetData(index);
    if (!set) {
      owned = ReadBasisSetFile(GetBasisSetFileName(index));
      set = owned.get();
    }
    // Sorting comes first because unique removes just adjacent repeats: 6, 1, 1 becomes 1, 6, and
    // each element is sent once per set.
    std::sort(elements.begin(), elements.end());
    elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
    // Taken before this set's count is appended, so the first set gets 1. If sets 3 and 7 are in
    // use, they become 1 and 2.
    running[index] = static_cast<int32_t>(blocks.elementsPerSet.size()) + 1;
    blocks.elementsPerSet.push_back(static_cast<int32_t>(elements.size()));
    for (int32_t z : elements) {
      const BasisElement* e = set->Find(z);
      if (!e) RaiseError(kErrBasisSetLacksElement, GetBasisSetName(index).c_str(), z);
      blocks.elements.push_back({z, static_cast<int32_t>(e->shells.size())});
      for (const BasisShell& shell : e->shells) {
        blocks.shells.push_back({shell.type, static_cast<int32_t>(shell.primitives.size()), shell.scale});
        for (const BasisPrimitive& p : shell.primitives) blocks.primitives.push_back({p.exponent, p.s, p.p, p.d});
      }
    }
  }
  r.basisBlocks = wire::EncodeBasisSetBlocks(blocks);
  // 128 zeroed bytes for the folder, followed by four 4-byte counts, make up the 144 bytes that
  // the other functions test for. The order of the counts must match the one SplitBasisBlocks
  // reads.
  r.pathBlock.assign(128, 0);
  wire::ByteWriter w(r.pathBlock);
  w.i32(static_cast<int32_t>(blocks.elementsPerSet.size()));
  w.i32(static_cast<int32_t>(blocks.elements.size()));
  w.i32(static_cast<int32_t>(blocks.shells.size()));
  w.i32(static_cast<int32_t>(blocks.primitives.size()));
  for (size_t i = 0; i < atoms.size(); ++i) {
    wire::QuantumAtomRecord q;
    q.atomNumber = static_cast<int32_t>(i + 1);
    // The atom refers to its set by the running number, not by the library index, since just the
    // sets in use are encoded.
    q.basisSet = running[atoms[i]->basisSet];
    r.atomBasis.push_back(q);
  }
  return r;
}

}  // namespace compute
