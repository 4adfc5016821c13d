#include "sequence/distance_trees.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "sequence/data_source_choosers.h"
#include "sequence/data_sources.h"
#include "sequence/newick.h"
#include "sequence/option_sets.h"
#include "sequence/phylo_tree.h"
#include "sequence/scoring_matrix.h"
#include "sequence/sequence_import.h"
#include "sequence/sequences.h"
#include "sequence/workspace_services.h"

namespace sequence {

namespace {

std::string FormatG(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string LeafName(const DataSource_SequenceSet& source, int row) {
  Sequence* s = source.SequenceAt(row);
  return s ? s->label : "row" + std::to_string(row + 1);
}

void RemoveRowAndColumn(DistanceMatrix& matrix, int m, int b) {
  for (int r = b; r + 1 < m; ++r) matrix[static_cast<size_t>(r)] = matrix[static_cast<size_t>(r + 1)];
  for (int r = 0; r + 1 < m; ++r)
    for (int c = b; c + 1 < m; ++c)
      matrix[static_cast<size_t>(r)][static_cast<size_t>(c)] = matrix[static_cast<size_t>(r)][static_cast<size_t>(c + 1)];
}

struct JoinNode {
  int leaf = 0;
  int left = 0;
  int right = 0;
  float branch = 0.0f;
};

std::string JoinText(int node, const std::vector<JoinNode>& table, const DataSource_SequenceSet& source) {
  const JoinNode& n = table[static_cast<size_t>(node)];
  if (n.leaf > 0) return NewickName(LeafName(source, n.leaf - 1)) + ":" + FormatG(n.branch);
  return "(" + JoinText(n.left, table, source) + ", " + JoinText(n.right, table, source) + "):" + FormatG(n.branch);
}

}  // namespace

DistanceMatrix PairDistances(const DataSource_SequenceSet& source, const DistanceTreeOptions& options) {
  int n = source.SequenceCount();
  DistanceMatrix matrix(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n), 0.0f));
  ScoringMatrix scores;
  FillScoringMatrix(options.matrixCode, &scores);
  NormaliseMatrix(&scores);
  DistanceFromScore(&scores);
  scores.ignoreGaps = options.ignoreGaps;
  float smallest = 0.0f;
  static const std::string kNone;
  for (int i = 0; i < n; ++i) {
    matrix[static_cast<size_t>(i)][static_cast<size_t>(i)] = static_cast<float>(i);
    const std::string* a = source.Residues(i);
    for (int j = i + 1; j < n; ++j) {
      const std::string* b = source.Residues(j);
      int length = std::min(source.Length(i), source.Length(j));
      float s = MeanPairScore(scores, a ? *a : kNone, b ? *b : kNone, length);
      if (std::isnan(s)) s = 1.0f;
      matrix[static_cast<size_t>(i)][static_cast<size_t>(j)] = s;
      matrix[static_cast<size_t>(j)][static_cast<size_t>(i)] = s;
      smallest = std::min(smallest, s);
    }
  }
  if (smallest < 0.0f && !options.allowNegative)
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        if (i != j) matrix[static_cast<size_t>(i)][static_cast<size_t>(j)] -= smallest;
  return matrix;
}

std::pair<int, int> FindClosestPair(const DistanceMatrix& matrix, int m) {
  std::pair<int, int> best{0, 1};
  float value = matrix[0][1];
  for (int r = 0; r < m; ++r)
    for (int c = r + 1; c < m; ++c)
      if (matrix[static_cast<size_t>(r)][static_cast<size_t>(c)] < value) {
        value = matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
        best = {r, c};
      }
  return best;
}

float RowSum(const DistanceMatrix& matrix, int m, int r) {
  float sum = 0.0f;
  for (int c = 0; c < m; ++c)
    if (c != r) sum += matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
  return sum;
}

std::string DistanceMatrixText(const DistanceMatrix& matrix) {
  std::string text;
  for (const auto& row : matrix) {
    for (float v : row) text += FormatG(v) + " ";
    text += "\n";
  }
  return text;
}

bool WriteDistanceMatrix(const DistanceMatrix& matrix, const std::string& path) {
  return WriteUserFile(path, DistanceMatrixText(matrix));
}

std::string BuildDistanceTree(DistanceMatrix matrix, const DataSource_SequenceSet& source) {
  int n = static_cast<int>(matrix.size());
  std::vector<JoinNode> table(static_cast<size_t>(2 * n));
  for (int r = 0; r < n; ++r) table[static_cast<size_t>(r)].leaf = r + 1;
  int next = n;
  int m = n;
  auto diag = [&](int r) { return static_cast<int>(matrix[static_cast<size_t>(r)][static_cast<size_t>(r)]); };
  auto at = [&](int r, int c) -> float& { return matrix[static_cast<size_t>(r)][static_cast<size_t>(c)]; };
  while (m > 3) {
    auto [a, b] = FindClosestPair(matrix, m);
    JoinNode& joined = table[static_cast<size_t>(next)];
    joined.left = diag(a);
    joined.right = diag(b);
    float sa = RowSum(matrix, m, a);
    float sb = RowSum(matrix, m, b);
    float d = at(a, b);
    // Rows at no distance from anything split the branch evenly.
    float shareA = sa + sb > 0.0f ? sa / (sa + sb) : 0.5f;
    table[static_cast<size_t>(joined.left)].branch = d * shareA;
    table[static_cast<size_t>(joined.right)].branch = d * (1.0f - shareA);
    for (int k = 0; k < m; ++k) {
      at(a, k) = (at(a, k) + at(b, k)) / 2;
      at(k, a) = (at(k, a) + at(k, b)) / 2;
    }
    at(a, a) = static_cast<float>(next);
    RemoveRowAndColumn(matrix, m, b);
    --m;
    ++next;
  }
  std::string text = "(";
  for (int p = 0; p < m; ++p) {
    if (p > 0) text += ", ";
    int node = diag(p);
    table[static_cast<size_t>(node)].branch = RowSum(matrix, m, p) / 2;
    text += JoinText(node, table, source);
  }
  return text + " );";
}

PhyloTree* BuildUpgmaTree(int n, const std::string& path, const DataSource_SequenceSet& source) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return nullptr;
  DistanceMatrix matrix(static_cast<size_t>(n), std::vector<float>(static_cast<size_t>(n), 0.0f));
  bool complete = true;
  for (auto& row : matrix)
    for (float& v : row)
      if (std::fscanf(file, "%f", &v) != 1) complete = false;
  std::fclose(file);
  if (!complete || n < 1) return nullptr;
  Counters().leafCounter = n;
  auto* tree = new PhyloTree;
  std::vector<PhyloNode*> idx;
  std::vector<float> height;
  for (int r = 0; r < n; ++r) {
    PhyloNode* leaf = CreateTreeNode(LeafName(source, r), "");
    leaf->isLeaf = true;
    idx.push_back(leaf);
    height.push_back(0.0f);
  }
  PhyloNode* last = idx.front();
  for (int step = 0, m = n; step < n - 1; ++step, --m) {
    int a = -1;
    int b = -1;
    float best = 10000.0f;
    for (int r = 0; r < m; ++r)
      for (int c = r + 1; c < m; ++c)
        if (matrix[static_cast<size_t>(r)][static_cast<size_t>(c)] < best) {
          best = matrix[static_cast<size_t>(r)][static_cast<size_t>(c)];
          a = r;
          b = c;
        }
    if (a < 0) break;
    float ba = best / 2 - height[static_cast<size_t>(a)];
    float bb = best / 2 - height[static_cast<size_t>(b)];
    PhyloNode* inner = CreateTreeNode("", "");
    inner->firstChild = idx[static_cast<size_t>(a)];
    inner->secondChild = idx[static_cast<size_t>(b)];
    inner->firstChild->branchLength = ba;
    inner->secondChild->branchLength = bb;
    float innerHeight = height[static_cast<size_t>(b)] + bb;
    std::vector<float> joined;
    DistanceMatrix kept;
    std::vector<PhyloNode*> keptIdx;
    std::vector<float> keptHeight;
    std::vector<int> keptRows;
    for (int j = 0; j < m; ++j) {
      if (j == a || j == b) continue;
      keptRows.push_back(j);
      joined.push_back((matrix[static_cast<size_t>(j)][static_cast<size_t>(a)] +
                        matrix[static_cast<size_t>(j)][static_cast<size_t>(b)]) / 2);
      keptIdx.push_back(idx[static_cast<size_t>(j)]);
      keptHeight.push_back(height[static_cast<size_t>(j)]);
    }
    size_t k = keptRows.size();
    DistanceMatrix next(k + 1, std::vector<float>(k + 1, 0.0f));
    for (size_t r = 0; r < k; ++r) {
      for (size_t c = r + 1; c < k; ++c) {
        float v = matrix[static_cast<size_t>(std::min(keptRows[r], keptRows[c]))]
                        [static_cast<size_t>(std::max(keptRows[r], keptRows[c]))];
        next[r][c] = v;
        next[c][r] = v;
      }
      next[r][k] = joined[r];
      next[k][r] = joined[r];
    }
    matrix = std::move(next);
    keptIdx.push_back(inner);
    keptHeight.push_back(innerHeight);
    idx = std::move(keptIdx);
    height = std::move(keptHeight);
    last = inner;
  }
  tree->root = last;
  LinkParents(tree->root, nullptr);
  SetNodeTrees(tree);
  return tree;
}

PhyloTree* BuildTreeFromSource(const DataSource_SequenceSet& source, const DistanceTreeOptions& options) {
  int n = source.SequenceCount();
  if (n < 2) {
    ShowWorkspaceMessage("A tree needs at least two sequences.", "Error");
    return nullptr;
  }
  DistanceMatrix matrix = PairDistances(source, options);
  const std::string distances = WorkFilePath("dists.txt");
  WriteDistanceMatrix(matrix, distances);
  PhyloTree* tree = nullptr;
  if ((options.algorithm >> 16) == 2) {
    std::string text = BuildDistanceTree(std::move(matrix), source);
    tree = LoadTreeFile(distances, text);
  } else {
    PhyloTree* made = BuildUpgmaTree(n, distances, source);
    if (made) {
      const std::string newick = WorkFilePath("name6");
      if (SaveNewick(made, newick)) tree = LoadTreeFile(newick);
      std::remove(newick.c_str());
      delete made;
    }
  }
  if (tree) NumberNodes(tree);
  std::remove(distances.c_str());
  return tree;
}

void CreatePhylogeneticTree() {
  if (Workspace().currentMsa == nullptr) {
    ShowWorkspaceMessage("No current MSA is available to build this tree.", "Warning");
    return;
  }
  DataSourceBase* source = CreateDataSource(kSourceCurrentMsa);
  if (source) source->kind = 4;
  DistanceTreeOptions options;
  {
    OptionSet set("Alignment Options");
    OptionItemEnum* algorithm = set.AddEnum("algorithm:", &options.algorithm);
    algorithm->AddChoice("UPGMA", kUpgmaAlgorithm);
    algorithm->AddChoice("Neighbor Joining", kNeighborJoiningAlgorithm);
    set.AddBool("Ignore Gaps", &options.ignoreGaps);
    set.AddBool("Allow Negative Distances", &options.allowNegative);
    OptionItemEnum* matrix = set.AddEnum("Scoring Matrix:", &options.matrixCode);
    matrix->AddChoice("PAM30", kPam30Matrix);
    matrix->AddChoice("PAM60", kPam60Matrix);
    matrix->AddChoice("PAM250", kPam200Matrix);
    matrix->AddChoice("BLOSUM62", kBlosum62Matrix);
    matrix->AddChoice("Genetic", kGeneticMatrix);
    matrix->AddChoice("Identity", kIdentityMatrix);
    set.AddDataSource("Data Source", &source, kSourceCurrentMsa);
    if (!set.ShowModal()) {
      if (source) source->Release();
      return;
    }
  }
  if (auto* rows = dynamic_cast<DataSource_SequenceSet*>(source)) BuildTreeFromSource(*rows, options);
  if (source) source->Release();
}

}  // namespace sequence
