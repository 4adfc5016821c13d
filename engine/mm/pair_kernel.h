// The non-bonded pairs of molecular mechanics under a cut-off, computed here
// rather than by OpenMM's generic custom pair kernel (whose per-pair overhead
// made a switched water box twenty times slower than OpenMM's own forces):
// van der Waals A/r¹² - B/r⁶ and hydrogen bonds C/r¹² - D/r¹⁰ by pair of
// types, electrostatics k q1 q2 / r (or / r² with the distance-dependent
// dielectric), all times the switch of the cut-off, over the pairs closer
// than the outer cut-off (the nearest image in a periodic box) that are not
// 1-2, 1-3 or 1-4 partners. Double precision throughout; one pass over a
// cell grid per evaluation.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace engine::mm {

struct PairKernelSetup {
  int32_t typeCount = 0;        // m
  std::vector<int32_t> typeOf;  // per atom, 0..m-1
  std::vector<double> a, b;     // m x m: kcal/mol Å¹², Å⁶
  std::vector<double> c, d;     // m x m hydrogen bonds (Å¹², Å¹⁰); empty for none
  std::vector<double> charge;   // e; empty for no electrostatics
  double coulomb = 0;           // kcal/mol Å / e² (Å² with distanceDependent)
  bool distanceDependent = false;
  int32_t cutoff = 0;           // 0 none (periodic: half the box), 1 switched, 2 shifted
  double inner = 0, outer = 0;  // Å
  bool periodic = false;
  std::array<double, 3> box{0, 0, 0};          // Å
  std::vector<std::vector<int32_t>> excluded;  // per atom, its excluded partners
};

struct PairSums {
  double vanDerWaals = 0, hydrogenBond = 0, electrostatic = 0;
};

class PairKernel {
 public:
  explicit PairKernel(PairKernelSetup setup);
  // The sums at `xyz` (Å, x y z per atom); adds dE/dx (kcal/mol/Å) into
  // `gradient` when given (3 per atom).
  PairSums Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const;

 private:
  PairKernelSetup s_;
  double reach_ = 0;  // the pairs' largest distance
};

}  // namespace engine::mm
