// Reading a guide-tree file back: rooting, sequence weights, tree-path
// similarities and the groups of the progressive alignment.
#pragma once

#include <string>
#include <vector>

namespace align {

struct GuideTreeNode {
  GuideTreeNode* left = nullptr;
  GuideTreeNode* right = nullptr;
  GuideTreeNode* parent = nullptr;
  float dist = 0.0f;
  bool leaf = false;
  int order = 0;
  std::string name;
  int serial = 0;  // its place among the nodes of the tree read
};

// Reads the tree of sequences first..last-1 (0-based); 1 on success, 0 on failure.
int ReadGuideTree(const std::string& path, int first, int last);
void ComputeSequenceWeights(int first, int last, std::vector<int>& weights);
int ComputeTreeSimilarities(int count);
// Fills `groups` (rows 1..groups, columns 1..n: 0, 1 or 2) and returns the
// number of groups.
int CreateGroups(int first, int last, std::vector<std::vector<int>>& groups);
void ClearGuideTree();

bool TreeHasDistances();
void SetTreeHasDistances(bool on);
bool TreeIsRooted();

}  // namespace align
