// Trees from the distances of aligned rows, without the alignment engine:
// every pair of rows is scored with a residue scoring matrix, the scores
// become distances, and the rows are clustered by the workspace's own
// neighbour joining (closest pair first, branches split by row sums) or by
// average linkage (offered as "UPGMA").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sequence {

class DataSource_SequenceSet;
class PhyloTree;

// n rows of n distances; the diagonal holds node numbers (row i starts as i).
using DistanceMatrix = std::vector<std::vector<float>>;

inline constexpr int32_t kUpgmaAlgorithm = 0x10001;
inline constexpr int32_t kNeighborJoiningAlgorithm = 0x20002;

struct DistanceTreeOptions {
  int32_t algorithm = kNeighborJoiningAlgorithm;
  bool ignoreGaps = true;
  bool allowNegative = false;
  int32_t matrixCode = 0x4003E;  // BLOSUM62
};

// The distances of every pair of rows of the source under the options'
// matrix (scaled to [0, 1] and turned into distances). Two rows that share
// no counted column are as far apart as rows can be (1).
DistanceMatrix PairDistances(const DataSource_SequenceSet& source, const DistanceTreeOptions& options);

// The smallest entry above the diagonal of the first m rows and columns;
// ties keep the first in row order.
std::pair<int, int> FindClosestPair(const DistanceMatrix& matrix, int m);
// The sum of row r over the first m columns, the diagonal left out.
float RowSum(const DistanceMatrix& matrix, int m, int r);
// The matrix as text: one line per row, each value "%g" and a blank.
std::string DistanceMatrixText(const DistanceMatrix& matrix);
bool WriteDistanceMatrix(const DistanceMatrix& matrix, const std::string& path);

// Neighbour joining on the matrix (which it consumes); the Newick text of
// the tree, its leaves named after the source's sequences.
std::string BuildDistanceTree(DistanceMatrix matrix, const DataSource_SequenceSet& source);
// Average linkage on the n x n matrix written at `path`; a new tree (the
// caller owns it) whose leaves are named after the source's sequences, or
// null when the file cannot be read.
PhyloTree* BuildUpgmaTree(int n, const std::string& path, const DataSource_SequenceSet& source);

// The whole command on a chosen source and options: the distances, the
// work file, the tree loaded as the new current tree (numbered). Answers it.
PhyloTree* BuildTreeFromSource(const DataSource_SequenceSet& source, const DistanceTreeOptions& options);

// "Create Phylogenetic Tree From Current MSA...": the options dialog, then
// BuildTreeFromSource.
void CreatePhylogeneticTree();

}  // namespace sequence
