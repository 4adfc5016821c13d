// Secondary-structure prediction of protein sequences: a two-level window
// network (three first-level networks on a 15-residue substitution profile,
// their average and the neighbours' scores feeding a second-level network),
// then two smoothing passes. The result is one letter per residue: 'C' coil,
// 'H' helix, 'E' strand.
#pragma once

#include <string>
#include <vector>

namespace sequence {

class Sequence;

// A fully connected network with one hidden layer of logistic units.
class NeuralNet {
 public:
  // Reads a weight file: three little-endian int32 counts (inputs, hidden,
  // outputs), then per hidden unit its bias and input weights, then per
  // output unit its bias and hidden weights (doubles). A file with fewer
  // inputs than `minimumInputs`, or counts beyond what a window network
  // needs, is refused. On failure `error` names what was wrong.
  bool Load(const std::string& path, int minimumInputs, std::string* error);
  void Allocate(int inputs, int hidden, int outputs);
  void Forward();
  // The logistic function, 0 below -15 and 1 above 15.
  static double Sigma(double t);

  std::vector<double> input;
  std::vector<double> hiddenValues;
  std::vector<double> output;
  std::vector<double> weights;  // hidden x inputs, then outputs x hidden
  std::vector<double> biases;   // hidden, then outputs
  int inputCount = 0;
  int hiddenCount = 0;
  int outputCount = 0;
};

// The 20 substitution scores of a residue letter, in the order
// A R N D C Q E G H I L K M F P S T W Y V (other characters score as 'Z').
const short* SubstitutionProfileRow(char letter);

// Predicts the sequence's secondary structure with the four weight files
// nn1.bin to nn4.bin in `folder` (empty: the shipped data folder). A failure
// is shown in an "Exception" box; the letters written before it stay.
// Answers true when the prediction completed.
bool PredictSecondaryStructure(Sequence* sequence, const std::string& folder = std::string());

// The two smoothing passes over the letters, with the per-residue
// confidences of the second level.
void SmoothSecondaryStructure(std::string* letters, const std::vector<double>& confidence);

}  // namespace sequence
