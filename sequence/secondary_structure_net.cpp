#include "sequence/secondary_structure_net.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace sequence {

namespace {

// Bounds far above any window network, below what would exhaust memory.
constexpr int kMaxInputs = 4096;
constexpr int kMaxHidden = 4096;
constexpr int kMaxOutputs = 64;

const short kProfile[26][20] = {
    {4, -1, -2, -2, 0, -1, -1, 0, -2, -1, -1, -1, -1, -2, -1, 1, 0, -3, -2, 0},       // A
    {-2, -1, 3, 4, -3, 0, 1, -1, 0, -3, -4, 0, -3, -3, -2, 0, -1, -4, -3, -3},        // B
    {0, -3, -3, -3, 10, -3, -4, -3, -3, -1, -1, -3, -1, -2, -3, -1, -1, -2, -2, -1},  // C
    {-2, -2, 1, 6, -3, 0, 2, -1, -1, -3, -4, -1, -3, -3, -1, 0, -1, -4, -3, -3},      // D
    {-1, 0, 0, 2, -4, 2, 5, -2, 0, -3, -3, 1, -2, -3, -1, 0, -1, -3, -2, -2},         // E
    {-2, -3, -3, -3, -2, -3, -3, -3, -1, 0, 0, -3, 0, 6, -4, -2, -2, 1, 3, -1},       // F
    {0, -2, 0, -1, -3, -2, -2, 6, -2, -4, -4, -2, -3, -3, -2, 0, -2, -2, -3, -3},     // G
    {-2, 0, 1, -1, -3, 0, 0, -2, 8, -3, -3, -1, -2, -1, -2, -1, -2, -2, 2, -3},       // H
    {-1, -3, -3, -3, -1, -3, -3, -4, -3, 4, 2, -3, 1, 0, -3, -2, -1, -3, -1, 3},      // I
    {0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, 0, 0, -2, -1, -1},    // J
    {-1, 2, 0, -1, -3, 1, 1, -2, -1, -3, -2, 5, -1, -3, -1, 0, -1, -3, -2, -2},       // K
    {-1, -2, -3, -4, -1, -2, -3, -4, -3, 2, 4, -2, 2, 0, -3, -2, -1, -2, -1, 1},      // L
    {-1, -1, -2, -3, -1, 0, -2, -3, -2, 1, 2, -1, 5, 0, -2, -1, -1, -1, -1, 1},       // M
    {-2, 0, 6, 1, -3, 0, 0, 0, 1, -3, -3, 0, -2, -3, -2, 1, 0, -4, -2, -3},           // N
    {0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, 0, 0, -2, -1, -1},    // O
    {-1, -2, -2, -1, -3, -1, -1, -2, -2, -3, -3, -1, -2, -4, 7, -1, -1, -4, -3, -2},  // P
    {-1, 1, 0, 0, -3, 5, 2, -2, 0, -3, -2, 1, 0, -3, -1, 0, -1, -2, -1, -2},          // Q
    {-1, 5, 0, -2, -3, 1, 0, -2, 0, -3, -2, 2, -1, -3, -2, -1, -1, -3, -2, -3},       // R
    {1, -1, 1, 0, -1, 0, 0, 0, -1, -2, -2, 0, -1, -2, -1, 4, 1, -3, -2, -2},          // S
    {0, -1, 0, -1, -1, -1, -1, -2, -2, -1, -1, -1, -1, -2, -1, 1, 5, -2, -2, 0},      // T
    {0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, 0, 0, -2, -1, -1},    // U
    {0, -3, -3, -3, -1, -2, -2, -3, -3, 3, 1, -2, 1, -1, -2, -2, 0, -3, -1, 4},       // V
    {-3, -3, -4, -4, -2, -2, -3, -2, -2, -3, -2, -3, -1, 1, -4, -3, -2, 11, 2, -3},   // W
    {0, -1, -1, -1, -2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -2, 0, 0, -2, -1, -1},    // X
    {-2, -2, -2, -3, -2, -1, -2, -3, 2, -1, -1, -2, -1, 3, -3, -2, -2, 2, 7, -1},     // Y
    {-1, 0, 0, 1, -3, 3, 4, -2, 0, -3, -3, 1, -1, -3, -1, 0, -1, -3, -2, -2},         // Z
};

// The logistic of every profile score, as the first level reads it.
struct ProfileInputs {
  double rows[26][20];
  ProfileInputs() {
    for (int l = 0; l < 26; ++l)
      for (int a = 0; a < 20; ++a) rows[l][a] = NeuralNet::Sigma(kProfile[l][a]);
  }
};

const double* ProfileInputRow(char letter) {
  static const ProfileInputs inputs;
  if (letter < 'A' || letter > 'Z') letter = 'Z';
  return inputs.rows[letter - 'A'];
}

bool ReadInt(std::FILE* f, int32_t* value) {
  unsigned char b[4];
  if (std::fread(b, 1, 4, f) != 4) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool ReadDouble(std::FILE* f, double* value) {
  unsigned char b[8];
  if (std::fread(b, 1, 8, f) != 8) return false;
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
  std::memcpy(value, &bits, 8);
  return true;
}

}  // namespace

double NeuralNet::Sigma(double t) {
  if (t < -15) return 0.0;
  if (t > 15) return 1.0;
  return 1.0 / (1.0 + std::exp(-t));
}

void NeuralNet::Allocate(int inputs, int hidden, int outputs) {
  inputCount = inputs;
  hiddenCount = hidden;
  outputCount = outputs;
  input.assign(static_cast<size_t>(inputs), 0.0);
  hiddenValues.assign(static_cast<size_t>(hidden), 0.0);
  output.assign(static_cast<size_t>(outputs), 0.0);
  weights.assign(static_cast<size_t>(hidden) * static_cast<size_t>(inputs) +
                     static_cast<size_t>(outputs) * static_cast<size_t>(hidden),
                 0.0);
  biases.assign(static_cast<size_t>(hidden + outputs), 0.0);
}

bool NeuralNet::Load(const std::string& path, int minimumInputs, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "File open error";
    return false;
  }
  auto fail = [&](const char* text) {
    std::fclose(f);
    *error = text;
    return false;
  };
  int32_t inputs = 0, hidden = 0, outputs = 0;
  if (!ReadInt(f, &inputs)) return fail("Reading of input layer size error");
  if (!ReadInt(f, &hidden)) return fail("Reading of hidden layer size error");
  if (!ReadInt(f, &outputs)) return fail("Reading of output layer size error");
  if (inputs < std::max(1, minimumInputs) || inputs > kMaxInputs) return fail("Wrong size of input layer");
  if (hidden < 1 || hidden > kMaxHidden) return fail("Wrong size of hidden layer");
  if (outputs < 1 || outputs > kMaxOutputs) return fail("Wrong size of output layer");
  Allocate(inputs, hidden, outputs);
  for (int h = 0; h < hidden; ++h) {
    if (!ReadDouble(f, &biases[static_cast<size_t>(h)])) return fail("Reading of bias (hidden layer) error");
    for (int i = 0; i < inputs; ++i)
      if (!ReadDouble(f, &weights[static_cast<size_t>(h) * static_cast<size_t>(inputs) + static_cast<size_t>(i)]))
        return fail("Reading of weight (hidden layer) error");
  }
  size_t outputBase = static_cast<size_t>(hidden) * static_cast<size_t>(inputs);
  for (int o = 0; o < outputs; ++o) {
    if (!ReadDouble(f, &biases[static_cast<size_t>(hidden + o)])) return fail("Reading of bias (output layer) error");
    for (int h = 0; h < hidden; ++h)
      if (!ReadDouble(
              f, &weights[outputBase + static_cast<size_t>(o) * static_cast<size_t>(hidden) + static_cast<size_t>(h)]))
        return fail("Reading of weight (output layer) error");
  }
  std::fclose(f);
  return true;
}

void NeuralNet::Forward() {
  for (int h = 0; h < hiddenCount; ++h) {
    double sum = biases[static_cast<size_t>(h)];
    const double* w = &weights[static_cast<size_t>(h) * static_cast<size_t>(inputCount)];
    for (int i = 0; i < inputCount; ++i) sum += w[i] * input[static_cast<size_t>(i)];
    hiddenValues[static_cast<size_t>(h)] = Sigma(sum);
  }
  size_t outputBase = static_cast<size_t>(hiddenCount) * static_cast<size_t>(inputCount);
  for (int o = 0; o < outputCount; ++o) {
    double sum = biases[static_cast<size_t>(hiddenCount + o)];
    const double* w = &weights[outputBase + static_cast<size_t>(o) * static_cast<size_t>(hiddenCount)];
    for (int h = 0; h < hiddenCount; ++h) sum += w[h] * hiddenValues[static_cast<size_t>(h)];
    output[static_cast<size_t>(o)] = Sigma(sum);
  }
}

const short* SubstitutionProfileRow(char letter) {
  if (letter < 'A' || letter > 'Z') letter = 'Z';
  return kProfile[letter - 'A'];
}

void SmoothSecondaryStructure(std::string* letters, const std::vector<double>& confidence) {
  std::string& s = *letters;
  const size_t n = s.size();
  for (size_t p = 1; p + 1 < n; ++p)
    if (s[p - 1] == s[p + 1] && (confidence[p - 1] + confidence[p + 1]) / 2 > confidence[p]) s[p] = s[p - 1];
  for (size_t p = 1; p + 1 < n; ++p) {
    if (s[p - 1] == 'C' && s[p + 1] != s[p]) s[p] = 'C';
    if (s[p + 1] == 'C' && s[p - 1] != s[p]) s[p] = 'C';
  }
}

void SetFirstLevelInputs(const std::string& residues, int p, NeuralNet* net) {
  const int length = static_cast<int>(residues.size());
  double* in = net->input.data();
  std::fill(in, in + kFirstLevelInputs, 0.0);
  for (int m = -kHalfWindow; m <= kHalfWindow; ++m) {
    double* slot = in + 21 * (m + kHalfWindow);
    int at = p + m;
    if (at < 0 || at >= length) {
      slot[20] = 1.0;
      continue;
    }
    const double* row = ProfileInputRow(residues[static_cast<size_t>(at)]);
    std::copy(row, row + 20, slot);
  }
}

void SetSecondLevelInputs(const LevelScores& scores, const double means[3], int p, NeuralNet* net) {
  const int length = static_cast<int>(scores.coil.size());
  double* in = net->input.data();
  std::fill(in, in + kSecondLevelInputs, 0.0);
  in[60] = means[0];
  in[61] = means[1];
  in[62] = means[2];
  in[63] = NeuralNet::Sigma((length - 150) / 100.0);
  for (int m = -kHalfWindow; m <= kHalfWindow; ++m) {
    double* slot = in + 4 * (m + kHalfWindow);
    int at = p + m;
    if (at < 0 || at >= length) {
      slot[3] = 1.0;
      continue;
    }
    slot[0] = scores.coil[static_cast<size_t>(at)];
    slot[1] = scores.helix[static_cast<size_t>(at)];
    slot[2] = scores.strand[static_cast<size_t>(at)];
  }
}

void MeanScores(const LevelScores& scores, double means[3]) {
  means[0] = means[1] = means[2] = 0;
  const size_t length = scores.coil.size();
  for (size_t p = 0; p < length; ++p) {
    means[0] += scores.coil[p];
    means[1] += scores.helix[p];
    means[2] += scores.strand[p];
  }
  for (int k = 0; k < 3; ++k) means[k] /= static_cast<double>(length);
}

double OutputOrZero(const NeuralNet& net, int i) {
  return i < net.outputCount ? net.output[static_cast<size_t>(i)] : 0.0;
}

char FirstLevelLetter(double coil, double helix, double strand) {
  if (helix <= coil && coil >= strand) return 'C';
  if (coil <= strand && helix <= strand) return 'E';
  return 'H';
}

char SecondLevelLetter(double coil, double helix, double strand) {
  if (coil > helix && coil > 1.3 * strand) return 'C';
  if (helix > coil && helix > 1.3 * strand) return 'H';
  return 'E';
}

double SecondLevelConfidence(double coil, double helix, double strand) {
  double high = std::max({coil, helix, strand});
  double low = std::min({coil, helix, strand});
  return 2 * high - (coil + helix + strand) + low;
}

void AddFirstLevelScores(const std::string& residues, NeuralNet* net, LevelScores* sums) {
  const int length = static_cast<int>(residues.size());
  for (int p = 0; p < length; ++p) {
    SetFirstLevelInputs(residues, p, net);
    net->Forward();
    sums->coil[static_cast<size_t>(p)] += OutputOrZero(*net, 0);
    sums->helix[static_cast<size_t>(p)] += OutputOrZero(*net, 1);
    sums->strand[static_cast<size_t>(p)] += OutputOrZero(*net, 2);
  }
}

std::string FirstLevelLetters(LevelScores* sums) {
  std::string letters(sums->coil.size(), 'C');
  for (size_t p = 0; p < letters.size(); ++p) {
    letters[p] = FirstLevelLetter(sums->coil[p], sums->helix[p], sums->strand[p]);
    sums->coil[p] /= 3;
    sums->helix[p] /= 3;
    sums->strand[p] /= 3;
  }
  return letters;
}

void RunSecondLevel(const LevelScores& averages, NeuralNet* net, std::string* letters,
                    std::vector<double>* confidence) {
  const int length = static_cast<int>(averages.coil.size());
  double means[3];
  MeanScores(averages, means);
  confidence->assign(static_cast<size_t>(length), 0.0);
  for (int p = 0; p < length; ++p) {
    SetSecondLevelInputs(averages, means, p, net);
    net->Forward();
    double o0 = OutputOrZero(*net, 0), o1 = OutputOrZero(*net, 1), o2 = OutputOrZero(*net, 2);
    (*letters)[static_cast<size_t>(p)] = SecondLevelLetter(o0, o1, o2);
    (*confidence)[static_cast<size_t>(p)] = SecondLevelConfidence(o0, o1, o2);
  }
}

}  // namespace sequence
