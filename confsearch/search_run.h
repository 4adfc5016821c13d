// The search itself: the torsions named in the workbench, the ring torsions
// and their moving sides, one iteration (choose a kept structure, vary its
// torsions, have the workbench optimise it, read it back and judge it), and
// the RMS comparison over the renumberings the molecule's symmetry allows.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "confsearch/kept_list.h"

namespace confsearch {

struct NamedTorsion {
  std::string name;
  int32_t selectionIndex = 0;  // 1-based place in the workbench's list
  bool toVary = false;
  int32_t ringCount = 0;       // defined rings holding the central bond
  float value = 0;             // degrees, in the structure the workbench holds
  std::array<std::string, 4> atoms;  // "atom,molecule", the chain in order
  std::string bondSelectionName;
  std::array<std::string, 2> sideSelectionNames;
};

struct SearchEngineState {
  std::vector<NamedTorsion> namedTorsions;
  std::vector<int32_t> torsionsToVary;  // indices into namedTorsions
  NewConformation current;
  UniformRandom random;
  int32_t initialIndex = -1;
  // RMS comparison: the compared atoms and their renumberings.
  std::vector<std::vector<int32_t>> equivalentOrders;
};

SearchEngineState& Engine();
KeptList& Kept();

// Whether `text` fits the chirality pattern: "?" stands for any one
// character, "[?]" for a question mark, every other character for itself.
bool MatchesChiralityPattern(const std::string& text, const std::string& pattern);
// The pattern that keeps every determined centre of `chirality`.
std::string ChiralityPatternOf(const std::string& chirality);

// Four atoms of a named selection put into bonded order a-b-c-d; false when
// they form no chain (an improper torsion, or atoms not bonded).
bool OrderTorsionAtoms(std::array<int32_t, 4>* atoms);

// Names of the three selections of each ring torsion: the first 18
// characters of the torsion's name and "|", "{", "}"; torsions whose names
// agree in those characters get a numbered stem of their own.
std::vector<std::string> RingSelectionStems(const std::vector<std::string>& torsionNames);

// Reads the workbench's named torsions (the workbench state must be
// changed) and marks those named in the search's torsions to vary.
void GetNamedTorsions();
// The names of the workbench's named torsions, for the Choose Torsions
// dialog (reads the system again when it changed).
std::vector<std::string> ReadNamedTorsionNames();
// The kept conformations' torsion values for a new set of torsions to vary,
// measured on their coordinates.
void ComputePreviousTorsions();
// Sets up everything a run needs after the system was read: torsions to
// vary, ring selections, RMS renumberings. False when the run must not start
// (the reason has been shown).
bool PrepareRun();

// Turns the two sides of ring torsion `t` (a place in namedTorsions) by
// `rotation` and its opposite about the central bond. A flex the workbench
// refuses half-way is undone: the structure is put back as it was.
void FlexRingTorsion(int32_t t, float rotation);

// The two halves of an iteration and the step between them.
void BeginIteration();
void StartOptimization();
bool EndIteration();
// Runs the end of the finished optimisation and, while the limits allow,
// the next iteration.
void StartNextCycle();
// The counters and the kept list into the search's data, the grids and (with
// auto-save) the file.
void UpdateSearchResults(bool autoSave);
// Forgets all results.
void ClearEngineResults();
// Takes the kept list and counters of the search's data (a resumed run).
void LoadKeptList();
// Puts back the counters and kept list of the last completed iteration.
void RollBackIteration();

// The RMS test of one kept conformation: true when some renumbering brings
// the new coordinates (moved in place) within `criterion` of the kept ones.
bool SameByRms(const std::vector<Point>& kept, std::vector<Point>* moving,
               const std::vector<std::vector<int32_t>>& orders, float criterion);

}  // namespace confsearch
