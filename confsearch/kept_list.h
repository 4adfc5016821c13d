// The conformations a search keeps, by storage slot and in energy order, and
// the tests that decide what happens to a new structure: torsional memory
// and close contacts before the optimisation; chirality, duplicates, the
// energy window or the Metropolis test after it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "confsearch/geometry.h"
#include "confsearch/search_data.h"
#include "confsearch/search_settings.h"

namespace confsearch {

// The program's uniform random stream: values in [0, 1); reseeding with the
// same number gives the same stream; the last value drawn can be read again.
class UniformRandom {
 public:
  void Reseed(float seed);
  float Next();
  float Last() const { return last_; }

 private:
  uint64_t state_ = 0x9e3779b97f4a7c15ull;
  float last_ = 0;
};

// The largest integer not above (high - low + 1) r + low: in [low, high].
int32_t RandomInteger(UniformRandom& random, int32_t low, int32_t high);
// low + (high - low) r; with `randomSign` a first draw below 0.5 makes it
// negative.
float RandomReal(UniformRandom& random, float low, float high, bool randomSign);

// A structure read from the workbench.
struct NewConformation {
  float energy = 0, gradient = 0;
  std::vector<float> torsions;
  std::vector<Point> coordinates;
};

struct KeptSlot {
  float energy = 0, gradient = 0;
  int32_t found = 0, used = 0;
  bool usedThisPass = false, dropped = false;
  std::vector<float> torsions;
  std::vector<Point> coordinates;
};

// Answers whether the new structure (whose coordinates it may move) is the
// same as the slot's by RMS distance.
using RmsSameTest = std::function<bool(const KeptSlot& slot, std::vector<Point>* moving)>;

// What a close-contact test needs of each atom.
struct ContactAtom {
  bool skip = false;                // a hydrogen or lone pair carried by a united atom
  std::vector<int32_t> bondedAfter; // bonded atoms of higher index
};

class KeptList {
 public:
  KeptList(const SearchSettings& settings, SearchProgress& progress) : s_(settings), p_(progress) {}

  std::vector<KeptSlot> slots;
  std::vector<int32_t> order;  // slots in ascending energy, then -1
  float lowestEnergy = 0, highestEnergy = 0;
  int32_t lowestIndex = 0, highestIndex = 0;
  int32_t newestIndex = 0;
  bool keptLast = false;

  void Clear();
  // The first conformation of a run.
  void KeepFirst(const NewConformation& c);
  // Builds the list from a search file's conformations (energy order) and
  // the position of the newest one.
  void Load(const std::vector<KeptConformation>& kept, int32_t newest);
  // The kept conformations in energy order and the newest one's position.
  void Store(std::vector<KeptConformation>* kept, int32_t* newest) const;

  // Before the optimisation: true when the varied structure matches the
  // torsions of a kept one (torsional memory) or two atoms come too close.
  bool SameAsPreviousTorsions(const std::vector<float>& torsions) const;
  bool TooClose(const std::vector<Point>& coordinates, const std::vector<ContactAtom>& atoms) const;

  // After the optimisation. `chiralityKept` is false when the chiral centres
  // changed; `rms` runs the RMS test when that test is on. True when `c` is
  // a new conformation to keep (then call Add).
  bool Accept(NewConformation& c, bool chiralityKept, UniformRandom& random, const RmsSameTest& rms);
  bool IsDuplicate(NewConformation& c, int32_t* slot, const RmsSameTest& rms);
  bool CheckNewMinimum(float energy, int32_t excluded);
  void Add(const NewConformation& c);
  void Keep(int32_t slot, bool isNew, const NewConformation& c);

  // The starting structure of the next try (usage directed or random walk);
  // `send` tells whether its coordinates must go to the workbench.
  int32_t ChooseInitial(bool* send);

 private:
  const SearchSettings& s_;
  SearchProgress& p_;
};

}  // namespace confsearch
