// The entries through which the sequence workspace drives the alignment
// engine. Indexes are 0-based; the engine's slots are numbered from 1.
#pragma once

#include <string>

#include "align/engine_state.h"

namespace align {

// Initialises the engine once per run and opens its log ("alignment.out" in
// the work folder); later calls do nothing.
void InitClustalOnce();

// Copies the name of sequence `index` (zero-terminated, at most 31 bytes) and
// returns its length; -1 for an index outside the store.
int GetClustalSequenceName(int index, char* dst);

// index outside 0..count-1: returns the count. dst null: returns the length.
// Otherwise writes the residues as letters ('-' for every non-residue code),
// without a terminating zero, and returns the length.
int GetClustalSequence(int index, char* dst);

// index outside 0..count-1: does nothing and returns count. residues null:
// sets the number of sequences to count (and the store's type, name width and
// work size from what was put in) and returns 0. Otherwise stores `length`
// residue letters as sequence `index`, making room when the store is too
// small, under `name` when one is given (a new slot without a name gets
// "seq<slot>"), and returns length. Lower case counts as upper case; any
// character that is not a letter is stored as a gap.
int PutClustalSequence(int index, int length, int count, const char* residues,
                       const char* name = nullptr);

// Reads a sequence file into the store, replacing it ("FileOpen Failed" box
// when it cannot be opened). Returns the number of sequences read, 0 or -1.
int LoadSequenceFile(const std::string& path);

// Aligns the store; writes stem.aln and (two or more sequences) stem.dnd in
// the work folder. False when the alignment failed (LastAlignmentError()).
bool AlignLoadedSequences();

// Distances and guide tree of the store. On success outName receives the tree
// file's path and the result is true; otherwise outName is emptied.
bool MakeGuideTree(std::string& outName);

// Reads `inputFileName` as profile 1 or 2 (by `profileNumber`); returns the
// number of sequences held after the read, 0, or a negative value.
int ReadProfile();

// Aligns profile 2 to profile 1 and writes "tempprofile.aln" in the work
// folder. False when the alignment failed.
bool AlignProfiles(std::string& tree1Name, std::string& tree2Name);

// The number of threads that share the pairwise stage of an alignment or a
// guide tree: 0 (the default) for one per core, 1 for the calling thread
// alone. The result is the same whatever the number.
void SetPairwiseThreadCount(int count);

// The score of the last complete multiple alignment ("Alignment Score" of
// the log): false when the last alignment failed, aligned two profiles, or
// when there was none yet.
bool LastAlignmentScore(long long* score);

// The text of the last error of the engine's last entry ("" when none).
const std::string& LastAlignmentError();

}  // namespace align
