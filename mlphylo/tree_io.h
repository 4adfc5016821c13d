// The tree of a run: Newick input bound to the sequences, node numbering,
// rebuilding from the branch list, rerooting and printing.
//
// Node numbers: the leaf of sequence j (file order, 0-based) is node j; inner
// nodes are numbered from ns upward in the order of their opening
// parentheses in the tree file, the root first. Printed numbers are one higher.
#pragma once

#include <cstdio>
#include <string>

namespace mlphylo {

// Reads one tree. Result 0, or -1 when the file ends before a tree or a
// sequence is not a leaf of the tree; other failures end the run.
int ReadNewickTree(FILE* treeFile, int& hasBranchLengths, int& hasLabels, int nameMode, int skipRestOfLine);
// 0 = a sequence number, 1 = a name, 2 = a number, '_' and more text.
int IsNameNumber(const std::string& label);
int WriteNewickTreeCodeml(FILE* fout, int names, int printOption);
int WriteNewickSubtree(FILE* fout, int node, int names, int printOption);
void WriteBranchList(FILE* fout);
void BranchesToNodes();
void RerootTree(int newRoot);
int SetTimeParameters();

}  // namespace mlphylo
