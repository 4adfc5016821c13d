// The program's copy of the workbench's molecular system: one record per atom
// with its element and bonded neighbours, the atom counts per molecule and the
// system as kvn text, read from the workbench and put back into it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace confsearch {

inline constexpr int kMaxNeighbours = 13;

struct SystemAtom {
  std::string pairText;  // "3,1": atom number and molecule number
  int16_t atomicNumber = 0;
  bool isExtendedHydrogen = false;
  bool isCompared = false;
  int16_t coordination = 0;
  std::array<std::string, kMaxNeighbours> neighbours;
  std::array<int16_t, kMaxNeighbours> neighbourIndices{};
  std::array<char, kMaxNeighbours> bondTypes{};
  std::string environmentKey;  // see GetAtomicEnvironments
};

struct SystemRecord {
  std::vector<SystemAtom> systemAtoms;
  int16_t atomCount = 0;
  int16_t moleculeCount = 0;
  std::vector<int16_t> moleculeAtomCounts;
  std::vector<std::string> kvnDescription;  // each line ends with a line feed
  bool descriptionHasSavedSelection = false;
};

SystemRecord& System();

// Reads the whole system from the workbench; with `fresh` also its kvn text.
void GetSystem(bool fresh);
int16_t GetAtomCount();
// The system-wide index (from 0) of "atom,molecule"; throws for a pair that
// names no atom of the copy.
int16_t GetAtomIndex(std::string_view pairText);
int16_t GetMoleculeNumber(int16_t index);
std::string GetChirality();
// The kvn text through a private file the workbench writes; the workbench's
// document keeps its name, format and modified flag.
void GetKvnDescription();
// Replaces the workbench's system by the kvn text (asks first when the
// workbench holds unsaved changes; No raises the cancel).
void SendSystem();
void UnselectUnitedHydrogens();
// A kvn atom line of a lone pair or a hydrogen of a united atom.
bool FindExtendedHydrogens(std::string_view atomLine);
// "atom", a blank and a digit, in any letter case.
bool IsKvnAtomLine(std::string_view line);
void ClearSystem();

}  // namespace confsearch
