// The runs of the two sequence engines: a multiple alignment of the active
// sequences, a tree from the current alignment, a guide tree of the active
// sequences and the ancestral sequences of the current tree. Every work file
// lives in the private per-run work folder (WorkFilePath), never in the
// user's folders; progress goes to the status bar and the output window.
#pragma once

#include <string>

namespace sequence {

class MSA;

// Registers the workspace's alignment items (alignment-score); start-up calls
// it once the item table exists.
void RegisterAlignmentItems();

// Aligns the active sequences into a new current alignment.
void CreateMsaFromActiveSequences();
// The new alignment from the engine's aligned rows: row i belongs to the
// i-th active sequence of the list. Answers it.
MSA* CollectClustalAlignment();
// Aligns the current alignment's rows again and loads the engine's guide
// tree as the current tree.
void CreateClustalTree();
// The engine's guide tree of the active sequences, as the current tree.
void CreateClustalGuideTree();
// Aligns two alignments as profiles, the second to the first; the result is
// read as a new alignment that becomes the current one. The work files are
// removed in any case. False when the engine failed (it has said why).
bool AlignMsaProfiles(const MSA* first, const MSA* second);
// Reconstructs the ancestral sequences of the current tree with the
// likelihood engine and attaches them to its inner nodes. The context form
// writes its work files under other names and keeps them. Answers true when
// the sequences were attached.
bool CreateAncestralSequences(bool contextForm);

}  // namespace sequence
