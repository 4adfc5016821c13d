// Newick tree text: the reader that turns it into a PhyloTree and the writer
// that turns a tree back into indented text.
//
// The reader takes binary trees whose outermost bracket holds two subtrees
// (a rooted tree) or three (an unrooted tree). Names may be quoted ('a b',
// with '' for a quote); labels of inner nodes (support values) are read and
// dropped; comments in square brackets are skipped. The writer quotes the
// names that need it, so that what it writes reads back into the same tree.
#pragma once

#include <string>

#include "sequence/phylo_tree.h"

namespace sequence {

// True when "(" and ")" are equally many up to the first ";" (or the end).
bool CheckBrackets(const char* text);

// Fills an empty tree from the text. On failure the tree keeps no root and
// `error` (when given) says what is wrong.
bool ParseNewick(PhyloTree* tree, const char* text, std::string* error = nullptr);

// The subtree of `node` in indented Newick (no ";" after it).
void WriteNewick(const PhyloTree* tree, const PhyloNode* node, std::string* out);
// A name as the writer writes it: unchanged, or quoted when it holds
// characters that Newick gives a meaning.
std::string NewickName(const std::string& name);

// Writes the tree and ";" to the file. Without a tree: the box "No data to
// write" and nothing written. False when nothing could be written.
bool SaveNewick(const PhyloTree* tree, const std::string& path);

}  // namespace sequence
