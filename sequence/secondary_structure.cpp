#include "sequence/secondary_structure.h"

#include <stdexcept>

#include "platform/files/program_folders.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string WeightPath(const std::string& folder, int k) {
  std::string name = "nn" + std::to_string(k) + ".bin";
  return folder.empty() ? platform::DataFilePath("sequence/" + name) : folder + "/" + name;
}

void LoadOrFail(NeuralNet* net, const std::string& path, int minimumInputs) {
  std::string error;
  if (!net->Load(path, minimumInputs, &error)) throw Fail(error);
}

void Predict(Sequence* sequence, const std::string& folder) {
  if (sequence == nullptr) throw Fail("No sequence");
  const std::string residues = sequence->residues();
  const int length = static_cast<int>(residues.size());
  if (length == 0) throw Fail("Sequence lenght is zero");
  LevelScores first;
  first.coil.assign(static_cast<size_t>(length), 0.0);
  first.helix = first.strand = first.coil;
  NeuralNet net;
  for (int k = 1; k <= 3; ++k) {
    LoadOrFail(&net, WeightPath(folder, k), kFirstLevelInputs);
    AddFirstLevelScores(residues, &net, &first);
  }
  std::string letters = FirstLevelLetters(&first);
  sequence->secondaryStructure = letters;
  LoadOrFail(&net, WeightPath(folder, 4), kSecondLevelInputs);
  std::vector<double> confidence;
  RunSecondLevel(first, &net, &letters, &confidence);
  SmoothSecondaryStructure(&letters, confidence);
  sequence->secondaryStructure = letters;
}

}  // namespace

bool PredictSecondaryStructure(Sequence* sequence, const std::string& folder) {
  try {
    Predict(sequence, folder);
    return true;
  } catch (const std::exception& e) {
    ShowWorkspaceMessage(e.what(), "Exception", 0x30);
    return false;
  }
}

}  // namespace sequence
