// The quantum part of a computation job as the workbench builds it: the
// quantum options as they go out, the partition record of the atoms computed,
// the semi-empirical parameter upload and the ab initio basis upload with
// every atom's basis data. The job writer (compute/link/job_writer.cpp) sends
// them; the grid module is handed the same records after the run, so the
// server and the module count the same basis functions.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "protocol/wire/job_records.h"
#include "protocol/wire/option_records.h"
#include "compute/compute_namespace.h"

namespace compute {

// What the grid module is given of a system: its atom records and options,
// and for ab initio the integral-path block, the basis arrays and the atoms'
// basis data, for semi-empirical methods the parameter block.
struct QuantumSystemRecords {
  std::vector<protocol::wire::EngineAtomRecord> atoms;
  protocol::wire::QuantumOptionRecord quantum;
  protocol::wire::AbInitioOptionRecord abInitio;
  int32_t calculationMethod = 0;  // 1 semi-empirical, 2 ab initio, 3 density functional
  int32_t semiEmpiricalMethod = 0;
  std::vector<uint8_t> pathBlock;  // 144 bytes
  std::vector<uint8_t> basisBlocks;
  std::vector<protocol::wire::QuantumAtomRecord> atomBasis;
  std::vector<double> semiEmpiricalBlock;
};

// The records of the workspace's system under the computation options: the
// engine's atoms, each atom's basis set from the basis-set library. Raises
// 18688 without atoms, 18693 for an atom without a basis set, 18694 for a set
// without the atom's element, 18695 for another method.
QuantumSystemRecords BuildQuantumSystemRecords();

// The valence orbitals of an element in the semi-empirical methods.
int32_t CountValenceOrbitals(int32_t atomicNumber);

// The partition of the quantum-region atoms (those not marked as molecular
// mechanics) into one part, largest orbital count first; atom numbers from 1
// in the order of `atoms`.
protocol::wire::QuantumPartRecord BuildQuantumPartition(const std::vector<AtomNode*>& atoms,
                                                        int32_t semiEmpiricalMethod);

// The quantum options as a run sends them: the print level raised by 10 when
// the log is closed, no UHF under a semi-empirical method without a
// self-consistent field, the current parameter set `zandorSet` under a method
// whose values come from such sets, no field strength without the field
// switch.
protocol::wire::QuantumOptionRecord QuantumOptionsForJob(const protocol::wire::QuantumOptionRecord& options,
                                                         int32_t semiEmpiricalMethod, int32_t zandorSet, bool logOpen);

// The semi-empirical parameters of `method` as the server takes them: the
// values of every file but the pair file, file after file; the pair lines
// apart, four doubles each. A file that does not read raises 13392.
//
// The method whose catalogue row takes its values from the Zandor sets
// takes them from the current Zandor set's ".abp" file instead, in the
// entry layout of its file (one entry per element, 12 values): an element's
// entry holds the values of its Zandor type, zeros when it has no type or
// the set no entry for its type (the server refuses such an atom by name).
struct SemiEmpiricalUpload {
  std::vector<uint8_t> values;
  bool hasPairs = false;
  int32_t pairCount = 0;
  std::vector<uint8_t> pairs;
};
SemiEmpiricalUpload BuildSemiEmpiricalUpload(int32_t method);

// The Zandor upload's values: 12 per element for elements 1-108, element by
// element; a type's values 1-9 in columns 1-9, its value 10 (G1) in column
// 11, its value 11 (F2) in column 12, zeros where the element has no type or
// its type no entry. Values 12-14 (the free atom's energies and heat of
// formation) are not sent.
std::vector<double> ZandorUploadValues();

// A semi-empirical method's values as the grid module takes them: element
// after element, each element's values of every file in turn (the Zandor
// upload for the method whose values come from the Zandor sets).
std::vector<double> SemiEmpiricalValuesByElement(int32_t method);

// The records of an ab initio or density-functional run, with the integral
// folder in the path block. Every atom must have a basis set whose file has
// its element: otherwise 18680 (atom without a set) or 18681 (set without the
// element) is raised before anything is sent.
QuantumSystemRecords BuildAbInitioRecords(const char* integralFolder);

// The four groups of the basis upload (per-set counts, element records,
// shell records, primitives) cut from the encoded blocks by the counts of the
// path block; empty when the block and the counts do not agree.
std::vector<std::vector<uint8_t>> SplitBasisBlocks(const QuantumSystemRecords& records);

}  // namespace compute
