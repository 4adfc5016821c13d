// The non-bonded pairs of molecular mechanics under a cut-off, computed here
// rather than by OpenMM's generic custom pair kernel (whose per-pair overhead
// made a switched water box twenty times slower than OpenMM's own forces):
// van der Waals A/r¹² - B/r⁶ and hydrogen bonds C/r¹² - D/r¹⁰ by pair of
// types, electrostatics k q1 q2 / r (or / r² with the distance-dependent
// dielectric), all times the switch of the cut-off (the switched cut-off
// switches the electrostatic force instead, electrostatic_switch.h), over the pairs closer
// than the outer cut-off (the nearest image in a periodic box) that are not
// 1-2, 1-3 or 1-4 partners. Double precision throughout.
//
// Without a cut-off or a box every pair counts: an atom's partners are the
// atoms after it but its excluded ones, runs of consecutive atoms made once.
// Under a cut-off the pairs come from a neighbour list of the pairs within the cut-off plus
// a skin, made over a cell grid with the excluded partners left out and
// each pair's periodic images fixed (each image within the cut-off and the
// skin; at most one of them lies within the cut-off itself); it is kept
// until two atoms have moved more than the skin since it was made (by the
// two largest moves together).
// Each evaluation takes an atom's listed partners eight at a time into the
// vector unit where the processor has AVX-512 (F, VL, DQ), four at a time
// where it has AVX2 and FMA, else one by one; each partner's coordinates and
// charge are one load, the partners' forces go back one by one and the
// atom's once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/mm/electrostatic_switch.h"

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
  int32_t widestLanes = 8;  // 8, 4 or 1: the most pairs at a time, where the processor has the vectors
  // The 1-4 pairs, each with its own values (scaled, the Coulomb constant in
  // kqq), never cut off; at the nearest image in a periodic box. Their van
  // der Waals and electrostatic energies count with those of the other pairs.
  struct Pair14 {
    int32_t i, j;
    double a, b, kqq;
  };
  std::vector<Pair14> pairs14;
};

struct PairSums {
  double vanDerWaals = 0, hydrogenBond = 0, electrostatic = 0;
};

// Not for use from two threads at once: the neighbour list and the scratch
// arrays are the kernel's own (each thread's model has its own kernel).
class PairKernel {
 public:
  explicit PairKernel(PairKernelSetup setup);
  // The sums at `xyz` (Å, x y z per atom); adds dE/dx (kcal/mol/Å) into
  // `gradient` when given (3 per atom).
  PairSums Compute(const std::vector<double>& xyz, std::vector<double>* gradient) const;

 private:
  // The listed pairs of atom `i`: neighbours_[begin, end), each seen from i
  // at its image shifted by (sx, sy, sz).
  struct Run {
    int32_t i, begin, end;
    double sx, sy, sz;
  };
  void BuildList(const std::vector<double>& xyz) const;
  bool ListHolds(const std::vector<double>& xyz) const;
  // Every pair: the runs of each atom's partners, made once.
  void ListEveryPair();
  void AddPairs14(const std::vector<double>& xyz, std::vector<double>* gradient, PairSums* sums) const;

  PairKernelSetup s_;
  std::shared_ptr<const ElectrostaticSwitch> elSwitch_;  // the switched cut-off's electrostatics
  double reach_ = 0;  // the pairs' largest distance
  double skin_ = 0;   // the list's margin beyond the reach
  int32_t lanes_ = 1;  // pairs at a time
  bool everyPair_ = false;  // no cut-off and no box: the list made once, never again
  std::vector<bool> vanDerWaalsRow_;  // per type: a van der Waals term with some type
  mutable bool built_ = false;
  mutable std::vector<Run> runs_;
  mutable std::vector<int32_t> neighbours_;  // padded with eight entries of atom 0
  mutable std::vector<int32_t> neighbourTypes_;  // eight at a time: each listed partner's type, padded alike
  mutable std::vector<double> builtAt_;  // the coordinates the list was made at
  mutable std::vector<double> offset_;   // per atom, the box edges its coordinates were wrapped by
  mutable std::vector<double> atom_;     // per atom x y z (wrapped as at the build) and charge, this evaluation's
  mutable std::vector<double> force4_;   // eight at a time: per atom dE/dx, dE/dy, dE/dz and a 0
};

}  // namespace engine::mm
