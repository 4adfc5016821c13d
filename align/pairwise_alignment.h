// Full pairwise alignment: local segment, Myers-Miller global alignment of
// the segment, and distance 1 - identity into the store's tmat.
#pragma once

#include <vector>

namespace align {

// An alignment path as signed steps: 0 an aligned pair, k > 0 k residues of
// the second sequence against gaps, -k k residues of the first against gaps.
struct DisplacementList {
  std::vector<int> steps{0};  // entry 0 unused; entries from 1
  int lastStep = 0;

  void Reset() {
    steps.assign(1, 0);
    lastStep = 0;
  }
  void AppendInsertion(int k) {
    if (lastStep < 0) {
      // An insertion that follows a deletion is stored before it.
      steps.back() = k;
      steps.push_back(lastStep);
    } else {
      steps.push_back(k);
      lastStep = k;
    }
  }
  void AppendDeletion(int k) {
    if (lastStep < 0) {
      steps.back() -= k;
      lastStep = steps.back();
    } else {
      steps.push_back(-k);
      lastStep = -k;
    }
  }
  void AppendMatch() {
    steps.push_back(0);
    lastStep = 0;
  }
};

// Aligns every pair (i, j) of 0-based indices in the ranges and writes the
// distances; returns 1. The pairs are shared among the threads that the
// parameter pairwiseThreads asks for; the distances and the log are the same
// whatever their number.
int PairwiseAlign(int first, int last, int jfirst, int jlast);

// The number of threads that aligns `pairs` pairs: the parameter
// pairwiseThreads (0: one per core), at most one per pair, at least one.
int PairwiseThreadCount(int pairs);

// The gap opening and extension of a protein pair whose shorter length is
// `shorter` (uses the current matavscore and pairwise penalties).
int PairGapOpening(int shorter);

}  // namespace align
