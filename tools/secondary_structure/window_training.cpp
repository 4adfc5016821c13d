/*
 * Chooses, trains, applies and stores the networks that predict coil, helix or strand for each
 * residue. Chains are read, thinned of near-copies, grouped into families and dealt to folds;
 * training then fits three first-level networks on the residues and a second-level one on their
 * combined scores. The same first-level scoring serves training and prediction, so the second
 * level sees the same kind of input in both. Randomness comes from one seeded generator passed
 * through the calls, so the order of the calls is part of the result. The selections hold pointers
 * into the caller's chain vector, which must outlive them and not be resized.
 */
#include "tools/secondary_structure/window_training.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace sstrain {

using sequence::LevelScores;
using sequence::NeuralNet;

namespace {

// Gives the index used for network outputs and for the confusion table: 0 coil, 1 helix, 2 strand.
// Any letter other than H and E counts as coil.
int StateIndex(char state) { return state == 'H' ? 1 : state == 'E' ? 2 : 0; }

// A uniform number in [-spread, spread) from the generator's raw output
// (the standard distributions may differ between libraries).
double Uniform(std::mt19937* random, double spread) { return ((*random)() / 4294967296.0 * 2.0 - 1.0) * spread; }

// The weights are drawn before the biases; changing that order, or drawing anything in between,
// changes every later number of the generator and so the trained files.
void Randomize(NeuralNet* net, int inputs, int hidden, std::mt19937* random) {
  net->Allocate(inputs, hidden, 3);
  for (double& w : net->weights) w = Uniform(random, 0.1);
  for (double& b : net->biases) b = Uniform(random, 0.1);
}

// The deterministic shuffle of Fisher and Yates on the generator's raw output.
template <typename T>
void Shuffle(std::vector<T>* items, std::mt19937* random) {
  for (size_t i = items->size(); i > 1; --i) {
    // i counts down to 2 and j falls in 0 to i - 1, so an item may also stay where it is.
    size_t j = (*random)() % i;
    std::swap((*items)[i - 1], (*items)[j]);
  }
}

// One step of gradient descent on the cross-entropy of the three logistic
// outputs against the one-hot state, after `Forward` on the current inputs.
void Backpropagate(NeuralNet* net, int state, double rate, std::vector<double>* hiddenDelta) {
  const int inputs = net->inputCount, hidden = net->hiddenCount;
  double* w = net->weights.data();
  // The weights lie in one array: first a row of inputs for each hidden unit, then a row of hidden
  // values for each output. With 315 inputs and 12 hidden units the output rows start at 12 * 315
  // = 3780.
  double* outW = w + static_cast<size_t>(hidden) * static_cast<size_t>(inputs);
  hiddenDelta->assign(static_cast<size_t>(hidden), 0.0);
  for (int o = 0; o < 3; ++o) {
    // For a logistic output under cross-entropy the gradient at the unit's input is just output
    // minus target, so the slope of the logistic does not appear here. An output of 0.7 gives 0.7
    // - 1 = -0.3 for the true state and 0.7 for another.
    double delta = net->output[static_cast<size_t>(o)] - (o == state ? 1.0 : 0.0);
    double* row = outW + static_cast<size_t>(o) * static_cast<size_t>(hidden);
    // The error passed back must use the weight from before this step, so it is added up first and
    // row[h] is changed after.
    for (int h = 0; h < hidden; ++h) {
      (*hiddenDelta)[static_cast<size_t>(h)] += delta * row[h];
      row[h] -= rate * delta * net->hiddenValues[static_cast<size_t>(h)];
    }
    // The biases of the hidden units come first, those of the outputs after them.
    net->biases[static_cast<size_t>(hidden + o)] -= rate * delta;
  }
  for (int h = 0; h < hidden; ++h) {
    double value = net->hiddenValues[static_cast<size_t>(h)];
    // value * (1 - value) is the slope of the logistic hidden unit: 0.25 at 0.5, and close to 0
    // when the unit is near 0 or 1, which then hardly learns.
    double delta = (*hiddenDelta)[static_cast<size_t>(h)] * value * (1.0 - value);
    if (delta == 0.0) continue;
    double* row = w + static_cast<size_t>(h) * static_cast<size_t>(inputs);
    for (int i = 0; i < inputs; ++i) row[i] -= rate * delta * net->input[static_cast<size_t>(i)];
    net->biases[static_cast<size_t>(h)] -= rate * delta;
  }
}

// One training example: a residue, given by the index of its chain and its place in it.
struct Position {
  int chain;
  int at;
};

// All residues of all chains go into one flat list, so the shuffle mixes examples across chains
// and a long chain counts for more than a short one.
std::vector<Position> Positions(const std::vector<const Chain*>& chains) {
  std::vector<Position> positions;
  for (size_t c = 0; c < chains.size(); ++c)
    for (size_t p = 0; p < chains[c]->residues.size(); ++p)
      positions.push_back({static_cast<int>(c), static_cast<int>(p)});
  return positions;
}

// Learning rate of an epoch: halved over the first few epochs' worth.
double EpochRate(double rate, int epoch) { return rate / (1.0 + 0.25 * epoch); }

void TrainFirstLevel(NeuralNet* net, const std::vector<const Chain*>& chains, int epochs, double rate,
                     std::mt19937* random) {
  std::vector<Position> order = Positions(chains);
  std::vector<double> scratch;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    // The list is not put back in order between epochs: each shuffle starts from the last one's
    // result.
    Shuffle(&order, random);
    // The rate is divided by 1 + 0.25 * epoch: the full rate in epoch 0, half of it in epoch 4, a
    // third in epoch 8.
    const double r = EpochRate(rate, epoch);
    for (const Position& at : order) {
      const Chain& chain = *chains[static_cast<size_t>(at.chain)];
      sequence::SetFirstLevelInputs(chain.residues, at.at, net);
      net->Forward();
      // The weights change after every single residue, so the next Forward already uses the new
      // ones.
      Backpropagate(net, StateIndex(chain.states[static_cast<size_t>(at.at)]), r, &scratch);
    }
  }
}

// The averaged first-level scores of a chain, as the second level sees them.
LevelScores FirstLevelAverages(Networks* networks, const std::string& residues, std::string* letters) {
  LevelScores sums;
  // AddFirstLevelScores adds to what is there, so the three arrays must start at zero with one
  // entry per residue.
  sums.coil.assign(residues.size(), 0.0);
  sums.helix = sums.strand = sums.coil;
  for (int k = 0; k < 3; ++k) sequence::AddFirstLevelScores(residues, &networks->nets[static_cast<size_t>(k)], &sums);
  *letters = sequence::FirstLevelLetters(&sums);
  return sums;
}

// Needs the three first-level networks already trained. Their weights do not change here, so each
// chain's scores and means are worked out once, before the epochs, instead of for every example.
void TrainSecondLevel(Networks* networks, const std::vector<const Chain*>& chains, int epochs, double rate,
                      std::mt19937* random) {
  NeuralNet* net = &networks->nets[3];
  std::vector<LevelScores> averages;
  std::vector<std::array<double, 3>> means;
  for (const Chain* chain : chains) {
    std::string letters;
    averages.push_back(FirstLevelAverages(networks, chain->residues, &letters));
    std::array<double, 3> m{};
    sequence::MeanScores(averages.back(), m.data());
    means.push_back(m);
  }
  std::vector<Position> order = Positions(chains);
  std::vector<double> scratch;
  for (int epoch = 0; epoch < epochs; ++epoch) {
    Shuffle(&order, random);
    const double r = EpochRate(rate, epoch);
    for (const Position& at : order) {
      const size_t c = static_cast<size_t>(at.chain);
      sequence::SetSecondLevelInputs(averages[c], means[c].data(), at.at, net);
      net->Forward();
      Backpropagate(net, StateIndex(chains[c]->states[static_cast<size_t>(at.at)]), r, &scratch);
    }
  }
}

void PutInt(std::string* bytes, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  // Lowest byte first whatever the machine's own byte order: 315, which is 0x13b, becomes 3b 01 00
  // 00.
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<char>(v >> (8 * i) & 0xff));
}

void PutDouble(std::string* bytes, double value) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof value);
  // memcpy takes over the bit pattern of the double, which a cast would turn into a rounded
  // integer; the bytes then go out lowest first, as in PutInt.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) bytes->push_back(static_cast<char>(bits >> (8 * i) & 0xff));
}

}  // namespace

// A line needs three tab-separated fields, with as many states as residues and at least one;
// others are skipped without a message. A file that cannot be opened gives an empty vector, so the
// caller has to test for that.
std::vector<Chain> ReadChains(const std::string& path) {
  std::vector<Chain> chains;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Chain chain;
    if (std::getline(fields, chain.id, '\t') && std::getline(fields, chain.residues, '\t') &&
        std::getline(fields, chain.states, '\t') && chain.residues.size() == chain.states.size() &&
        !chain.residues.empty())
      chains.push_back(chain);
  }
  return chains;
}

// The share is taken of the shorter sequence: 45 identical pairs in the best alignment of 50
// residues with 200 give 0.9. A short piece contained in a long chain thus counts as nearly the
// same.
double SequenceIdentity(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return 0.0;
  // Gotoh's recurrences with the substitution scores of the profile, gap
  // opening 11 and extension 1, end gaps free; each cell carries the score
  // and the identical residues of its best alignment (equal scores keep the
  // most identities).
  struct Cell {
    int score;
    int same;
  };
  // kNone marks a state that cannot occur. It lies far below any real score, yet far enough from
  // the lowest int that subtracting gap costs does not overflow.
  constexpr int kOpen = 11, kExtend = 1, kNone = -1000000;
  auto better = [](Cell x, Cell y) { return x.score > y.score || (x.score == y.score && x.same > y.same) ? x : y; };
  static const std::string kOrder = "ARNDCQEGHILKMFPSTWYV";
  std::vector<int> column(b.size());
  for (size_t j = 0; j < b.size(); ++j) {
    size_t k = kOrder.find(b[j]);
    // Letters outside the twenty of kOrder get -1 as their column and score a flat -1 below, as
    // they have no place in the row. They still count as identical when both sequences have the
    // same letter.
    column[j] = k == std::string::npos ? -1 : static_cast<int>(k);
  }
  const size_t m = b.size();
  // match: ends in a residue pair; gapA: ends in a gap in `a`; gapB: in `b`.
  std::vector<Cell> match(m + 1, {0, 0}), gapA(m + 1, {kNone, 0}), gapB(m + 1, {kNone, 0});
  std::vector<Cell> nextMatch(m + 1), nextGapA(m + 1), nextGapB(m + 1);
  Cell best{kNone, 0};
  for (size_t i = 1; i <= a.size(); ++i) {
    const short* row = sequence::SubstitutionProfileRow(a[i - 1]);
    // Starting at 0 in each row lets the leading residues of a stay unpaired at no cost; the zeros
    // of the first match row do the same for b.
    nextMatch[0] = {0, 0};
    nextGapA[0] = {kNone, 0};
    nextGapB[0] = {kNone, 0};
    for (size_t j = 1; j <= m; ++j) {
      Cell from = better(match[j - 1], better(gapA[j - 1], gapB[j - 1]));
      const bool same = a[i - 1] == b[j - 1];
      const int score = column[j - 1] < 0 ? -1 : row[column[j - 1]];
      nextMatch[j] = {from.score + score, from.same + (same ? 1 : 0)};
      // Opening already pays for the first residue, so a gap of 3 costs 11 + 1 + 1 = 13. A gap in
      // a uses up residues of b, so it builds on the cell to the left in the same row, and
      // nextMatch[j - 1] must be finished by then.
      Cell openA{nextMatch[j - 1].score - kOpen, nextMatch[j - 1].same};
      Cell extendA{nextGapA[j - 1].score - kExtend, nextGapA[j - 1].same};
      nextGapA[j] = better(openA, extendA);
      // A gap in b uses up residues of a, so it builds on the same column of the row before.
      Cell openB{match[j].score - kOpen, match[j].same};
      Cell extendB{gapB[j].score - kExtend, gapB[j].same};
      nextGapB[j] = better(openB, extendB);
    }
    // After the swaps the plain names hold the row just finished, which the end-gap checks read;
    // the old row is left to be overwritten.
    std::swap(match, nextMatch);
    std::swap(gapA, nextGapA);
    std::swap(gapB, nextGapB);
    // A free end gap after the last residue of `b`.
    best = better(best, better(match[m], better(gapA[m], gapB[m])));
  }
  // ... or after the last residue of `a`.
  for (size_t j = 1; j <= m; ++j) best = better(best, better(match[j], better(gapA[j], gapB[j])));
  return static_cast<double>(best.same) / static_cast<double>(std::min(a.size(), b.size()));
}

// The first three networks start from different numbers because the generator runs on between
// them, and they have to be finished before the second level, which learns from their scores.
Networks Train(const std::vector<const Chain*>& chains, const TrainingOptions& options) {
  Networks networks;
  std::mt19937 random(options.seed);
  for (int k = 0; k < 3; ++k) {
    NeuralNet* net = &networks.nets[static_cast<size_t>(k)];
    Randomize(net, sequence::kFirstLevelInputs, options.firstHidden[static_cast<size_t>(k)], &random);
    TrainFirstLevel(net, chains, options.firstEpochs, options.firstRate, &random);
  }
  Randomize(&networks.nets[3], sequence::kSecondLevelInputs, options.secondHidden, &random);
  TrainSecondLevel(&networks, chains, options.secondEpochs, options.secondRate, &random);
  return networks;
}

// The letters are refined in steps: the first level proposes them, the second level changes them
// and fills in a confidence for smoothing to use. networks is not const because running a network
// stores its values inside it.
std::string PredictLetters(Networks* networks, const std::string& residues) {
  std::string letters;
  LevelScores averages = FirstLevelAverages(networks, residues, &letters);
  std::vector<double> confidence;
  sequence::RunSecondLevel(averages, &networks->nets[3], &letters, &confidence);
  sequence::SmoothSecondaryStructure(&letters, confidence);
  return letters;
}

// After the three counts, each unit is written as its bias followed by its weights, hidden units
// first. A network of 315 inputs, 12 hidden units and 3 outputs takes 12 + 8 * (12 * 316 + 3 * 13)
// = 30660 bytes.
std::string NetworkBytes(const NeuralNet& net) {
  std::string bytes;
  PutInt(&bytes, net.inputCount);
  PutInt(&bytes, net.hiddenCount);
  PutInt(&bytes, net.outputCount);
  const size_t inputs = static_cast<size_t>(net.inputCount), hidden = static_cast<size_t>(net.hiddenCount);
  for (size_t h = 0; h < hidden; ++h) {
    PutDouble(&bytes, net.biases[h]);
    for (size_t i = 0; i < inputs; ++i) PutDouble(&bytes, net.weights[h * inputs + i]);
  }
  for (size_t o = 0; o < static_cast<size_t>(net.outputCount); ++o) {
    PutDouble(&bytes, net.biases[hidden + o]);
    for (size_t h = 0; h < hidden; ++h) PutDouble(&bytes, net.weights[hidden * inputs + o * hidden + h]);
  }
  return bytes;
}

bool SaveNetwork(const NeuralNet& net, const std::string& path) {
  const std::string bytes = NetworkBytes(net);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors that only show when the buffer reaches the disk, such as a
  // full one. A file that could not be opened also ends in false.
  return static_cast<bool>(out.flush());
}

namespace {

int FindRoot(std::vector<int>* parent, int i) {
  while ((*parent)[static_cast<size_t>(i)] != i) i = (*parent)[static_cast<size_t>(i)];
  return i;
}

// A chain is compared only with those already kept, so the earlier of two near-copies wins and the
// input order decides the result. Equal sequences are caught before the costly alignment.
std::vector<const Chain*> NonRedundant(const std::vector<Chain>& chains) {
  std::vector<const Chain*> kept;
  for (const Chain& chain : chains) {
    bool redundant = false;
    for (const Chain* other : kept)
      if (other->residues == chain.residues || SequenceIdentity(other->residues, chain.residues) >= kRedundant) {
        redundant = true;
        break;
      }
    if (!redundant) kept.push_back(&chain);
  }
  return kept;
}

}  // namespace

bool Related(const std::string& a, const std::string& b) {
  const double shorter = static_cast<double>(std::min(a.size(), b.size()));
  // Short chains reach a high identity by chance, so their bar is higher: at 40 residues it is
  // kRelated * 2^0.562, about 1.48 times as high, or 52% for a bar of 35%.
  const double bar = shorter >= 80 ? kRelated : kRelated * std::pow(80.0 / shorter, 0.562);
  return SequenceIdentity(a, b) >= bar;
}

namespace {

// Family of each chain (the index of its first member), by single linkage.
std::vector<int> Families(const std::vector<const Chain*>& chains) {
  std::vector<int> parent(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) parent[i] = static_cast<int>(i);
  for (size_t i = 0; i < chains.size(); ++i)
    for (size_t j = i + 1; j < chains.size(); ++j) {
      // Two chains already in one family are not aligned again. The larger root is hung below the
      // smaller, so parents never point upwards, FindRoot ends, and a family's root is its first
      // member.
      int a = FindRoot(&parent, static_cast<int>(i)), b = FindRoot(&parent, static_cast<int>(j));
      if (a != b && Related(chains[i]->residues, chains[j]->residues))
        parent[static_cast<size_t>(std::max(a, b))] = std::min(a, b);
    }
  std::vector<int> family(chains.size());
  for (size_t i = 0; i < chains.size(); ++i) family[i] = FindRoot(&parent, static_cast<int>(i));
  return family;
}

}  // namespace

ChainSelection SelectChains(const std::vector<Chain>& chains, int folds) {
  ChainSelection selection;
  selection.folds = folds;
  std::vector<const Chain*> kept = NonRedundant(chains);
  std::vector<int> family = Families(kept);
  // Families in order of their first member; every fourth single chain of
  // 60 residues or more is held out.
  std::vector<int> sizes(kept.size(), 0);
  // Counted at the index of the family's first member; the entries of other members stay 0.
  for (int f : family) ++sizes[static_cast<size_t>(f)];
  std::vector<bool> heldOut(kept.size(), false);
  // Only eligible single chains advance this count, because it stands last in the condition. The
  // remainder 1 picks the second, sixth, tenth and so on.
  int singles = 0;
  for (size_t i = 0; i < kept.size(); ++i)
    if (family[i] == static_cast<int>(i) && sizes[i] == 1 && kept[i]->residues.size() >= 60 && singles++ % 4 == 1)
      heldOut[i] = true;
  // Largest families first, each to the fold with the fewest residues so far.
  std::vector<int> roots;
  for (size_t i = 0; i < kept.size(); ++i)
    if (family[i] == static_cast<int>(i) && !heldOut[i]) roots.push_back(static_cast<int>(i));
  std::vector<long> residues(kept.size(), 0);
  for (size_t i = 0; i < kept.size(); ++i)
    residues[static_cast<size_t>(family[i])] += static_cast<long>(kept[i]->residues.size());
  // The stable sort keeps families of equal size in index order, so the folds come out the same on
  // each run and with each library.
  std::stable_sort(roots.begin(), roots.end(),
                   [&](int a, int b) { return residues[static_cast<size_t>(a)] > residues[static_cast<size_t>(b)]; });
  std::vector<long> foldResidues(static_cast<size_t>(folds), 0);
  std::vector<int> foldOf(kept.size(), -1);
  for (int root : roots) {
    // min_element returns the first of equals. Families of 500, 300, 200 and 100 residues in two
    // folds go to folds 0, 1, 1 and, at the tie of 500, 0 again.
    size_t lightest =
        static_cast<size_t>(std::min_element(foldResidues.begin(), foldResidues.end()) - foldResidues.begin());
    foldOf[static_cast<size_t>(root)] = static_cast<int>(lightest);
    foldResidues[lightest] += residues[static_cast<size_t>(root)];
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (heldOut[static_cast<size_t>(family[i])]) {
      selection.heldOut.push_back(kept[i]);
      continue;
    }
    // training, fold and family are filled together, so the same index in all three means the same
    // chain. Since the fold is looked up through the family's root, a family cannot be split.
    selection.training.push_back(kept[i]);
    selection.fold.push_back(foldOf[static_cast<size_t>(family[i])]);
    selection.family.push_back(kept[static_cast<size_t>(family[i])]);
  }
  return selection;
}

// The result follows the order of the list, not that of chains. Only the text before the first tab
// is used as the id, and an id that no chain has is left out without a message.
std::vector<const Chain*> ListedChains(const std::vector<Chain>& chains, const std::string& listPath) {
  std::vector<const Chain*> listed;
  std::ifstream in(listPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string id = line.substr(0, line.find('\t'));
    for (const Chain& chain : chains)
      if (chain.id == id) {
        listed.push_back(&chain);
        break;
      }
  }
  return listed;
}

Networks QuickTraining(const std::vector<const Chain*>& training) {
  // The minimum lets fewer than four chains through without running past the end of the vector.
  std::vector<const Chain*> first(training.begin(), training.begin() + std::min<size_t>(4, training.size()));
  // The seed and the learning rates keep their defaults; only the sizes and the number of epochs
  // are cut down.
  TrainingOptions options;
  options.firstHidden = {{3, 3, 3}};
  options.secondHidden = 3;
  options.firstEpochs = 1;
  options.secondEpochs = 1;
  return Train(first, options);
}

void Confusion::Add(const std::string& observed, const std::string& predicted) {
  // Rows are the observed state, columns the predicted one, which Recall and Precision depend on.
  // If the texts differ in length, the surplus is ignored.
  for (size_t p = 0; p < observed.size() && p < predicted.size(); ++p)
    ++counts[static_cast<size_t>(StateIndex(observed[p]))][static_cast<size_t>(StateIndex(predicted[p]))];
}

long Confusion::Total() const {
  long total = 0;
  for (const auto& row : counts)
    for (long n : row) total += n;
  return total;
}

double Confusion::Q3() const {
  long right = counts[0][0] + counts[1][1] + counts[2][2];
  // Without any residues the result is 0 rather than a division by zero; Recall and Precision do
  // the same when their state never occurs.
  return Total() ? static_cast<double>(right) / static_cast<double>(Total()) : 0.0;
}

double Confusion::Recall(int state) const {
  const auto& row = counts[static_cast<size_t>(state)];
  // The row sum counts the residues truly in this state: with 60 of 100 helix residues predicted
  // as helix the recall is 0.6.
  long observed = row[0] + row[1] + row[2];
  return observed ? static_cast<double>(row[static_cast<size_t>(state)]) / static_cast<double>(observed) : 0.0;
}

double Confusion::Precision(int state) const {
  const size_t s = static_cast<size_t>(state);
  // The column sum counts the residues predicted as this state, right or wrong.
  long predicted = counts[0][s] + counts[1][s] + counts[2][s];
  return predicted ? static_cast<double>(counts[s][s]) / static_cast<double>(predicted) : 0.0;
}

}  // namespace sstrain
