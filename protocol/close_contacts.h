// Atoms that lie on top of each other, found before a molecular-mechanics run
// starts. The server's model and the workbench share this one rule.
//
// Two atoms that are neither bonded nor bonded to a common atom (1-4 pairs
// and farther) overlap when they are closer than 0.5 Å. No sound structure
// comes near that: the shortest bond (H-H) is 0.74 Å, and the closest contacts
// of atoms that are not bonded, hydrogen bonds and crystal clashes, stay
// above 1 Å. A pair at 0.5 Å already costs 1e7-1e10 kcal/mol of van der Waals
// repulsion, from which no optimiser or integrator can start soundly: such
// pairs are two copies of a molecule pasted at one place or a misbuilt group.
// A bonded pair, or two atoms bonded to a common atom, overlap below 0.1 Å,
// where the directions of the bends and torsions through them are undefined.
//
// Neighbours are searched in cells of the larger limit, so a protein of tens
// of thousands of atoms is checked in linear time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace protocol::mm {

inline constexpr double kOverlapDistance = 0.5;        // Å, atoms that are not bonded
inline constexpr double kBondedOverlapDistance = 0.1;  // Å, 1-2 and 1-3 pairs

// The largest energy magnitude (kcal/mol) a molecular-mechanics run may
// report. The energy of a real system lies far inside it (a solvated protein
// of 20,000 atoms is near -1e5, a million atoms near -1e7), and the results
// the workbench keeps and the items that answer them hold no more; beyond it
// atoms sit on top of each other and the forces are too steep to follow.
inline constexpr double kLargestSoundEnergy = 1e10;

struct CloseContact {
  int32_t first = 0;   // atom index, 0-based, first < second
  int32_t second = 0;
  double distance = 0;  // Å
};

// Every overlapping pair, ordered by first then second atom. `neighbours`
// holds each atom's bonded atoms (indexes). With a periodic `box` (its three
// edges in Å, all above 0) distances are those of the nearest images.
std::vector<CloseContact> FindOverlappingAtoms(const std::vector<std::array<double, 3>>& positions,
                                               const std::vector<std::vector<int32_t>>& neighbours,
                                               const std::array<double, 3>* box = nullptr);

}  // namespace protocol::mm
