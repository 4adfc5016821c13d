#include "sequence/peptide_building.h"

#include <random>

#include "sequence/sequences.h"
#include "sequence/structure_projection.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

std::function<int()>& RandomSource() {
  static std::function<int()> source;
  return source;
}

int NextRandom() {
  if (RandomSource()) return RandomSource()();
  static std::mt19937 engine(std::random_device{}());
  return static_cast<int>(engine() % 32768u);
}

// (r / 32767 - 0.5) x 360 truncated toward zero: -180 to 180 degrees.
int RandomAngle() { return static_cast<int>((NextRandom() / 32767.0 - 0.5) * 360.0); }

}  // namespace

std::string ResidueNameByLetter(char letter) {
  static const char* const kNames[26] = {"Ala", "Asp", "Cys", "Asp", "Glu", "Phe", "Gly", "His", "Ile",
                                         "",    "Lys", "Leu", "Met", "Asn", "",    "Pro", "Gln", "Arg",
                                         "Ser", "Thr", "",    "Val", "Trp", "",    "Tyr", "Glu"};
  if (letter < 'A' || letter > 'Z') return std::string();
  return kNames[letter - 'A'];
}

void SetPeptideRandomSource(std::function<int()> source) { RandomSource() = std::move(source); }

void BuildPeptideFromSequence(const Sequence& sequence, int first, int end) {
  SuspendStructureRedraw();
  const std::string& residues = sequence.residues();
  const std::string structure = sequence.secondaryStructure.value_or(std::string());
  for (int i = std::max(first, 0); i < end && i < static_cast<int>(residues.size()); ++i) {
    char letter = i < static_cast<int>(structure.size()) ? structure[static_cast<size_t>(i)] : 'C';
    int phi = 0;
    int psi = 0;
    if (letter == 'E') {
      phi = 180;
      psi = 180;
    } else if (letter == 'H') {
      phi = -58;
      psi = -47;
    } else {
      phi = RandomAngle();
      psi = RandomAngle();
    }
    RunCommandText("amino-phi " + std::to_string(phi));
    RunCommandText("amino-psi " + std::to_string(psi));
    RunCommandText("add-amino-acid " + ResidueNameByLetter(residues[static_cast<size_t>(i)]));
  }
  ResumeStructureRedraw();
}

}  // namespace sequence
