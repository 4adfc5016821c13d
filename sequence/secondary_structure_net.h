// The window network of the secondary-structure prediction: the network
// itself, its weight files, and how one residue's window becomes the inputs
// of the first and second level and their outputs a letter. Shared by the
// predictor and the tool that trains the weights (tools/secondary_structure).
#pragma once

#include <string>
#include <vector>

namespace sequence {

// Window of 15 residues; 21 inputs a slot for the first level, 4 (and the
// three mean scores and the length) for the second.
constexpr int kHalfWindow = 7;
constexpr int kWindow = 2 * kHalfWindow + 1;
constexpr int kFirstLevelInputs = kWindow * 21;
constexpr int kSecondLevelInputs = kWindow * 4 + 4;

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

// The coil, helix and strand scores of every residue.
struct LevelScores {
  std::vector<double> coil, helix, strand;
};

// Sets the first-level inputs (the first 315) of the window around `p`.
void SetFirstLevelInputs(const std::string& residues, int p, NeuralNet* net);

// Sets the second-level inputs (the first 64) of the window around `p` from
// the averaged first-level scores and their means over the sequence.
void SetSecondLevelInputs(const LevelScores& scores, const double means[3], int p, NeuralNet* net);

// The mean coil, helix and strand scores over all residues.
void MeanScores(const LevelScores& scores, double means[3]);

// Output `i` of the network, 0 when it has fewer outputs.
double OutputOrZero(const NeuralNet& net, int i);

// The letter of the summed first-level scores, and of the second level's outputs.
char FirstLevelLetter(double coil, double helix, double strand);
char SecondLevelLetter(double coil, double helix, double strand);

// How far the highest of the three second-level outputs stands above the next.
double SecondLevelConfidence(double coil, double helix, double strand);

// Adds a first-level network's outputs over the whole sequence to `sums`
// (sized to the sequence).
void AddFirstLevelScores(const std::string& residues, NeuralNet* net, LevelScores* sums);

// The letters of the three networks' summed scores; the sums become their
// averages.
std::string FirstLevelLetters(LevelScores* sums);

// Overwrites every letter with the second level's, and gives each residue
// its confidence.
void RunSecondLevel(const LevelScores& averages, NeuralNet* net, std::string* letters, std::vector<double>* confidence);

// The two smoothing passes over the letters, with the per-residue
// confidences of the second level.
void SmoothSecondaryStructure(std::string* letters, const std::vector<double>& confidence);

}  // namespace sequence
