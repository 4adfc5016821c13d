// Progressive alignment along the guide tree, the two profile drivers and the
// group-alignment step.
#pragma once

#include <string>
#include <vector>

namespace align {

// Full alignment of the store; sequenceCount on success, 0 on failure.
int ProgressiveAlign(const std::string& treeName);
int PrepareProfileAlignment();
int AlignProfilePair(const std::string& tree1Name, const std::string& tree2Name);

// groupMarks and alignedFlags are indexed by slot (1..sequenceCount).
int ProfileAlign(std::vector<int> groupMarks, const std::vector<int>& alignedFlags);

float PercentIdentity(int slot1, int slot2);

// Values of the last group alignment, for tests.
struct GroupAlignmentReport {
  bool profilesSwitched = false;
  double pcid = 0.0;
  int meanLength1 = 0, meanLength2 = 0;
  double logmin = 0.0, logdiff = 0.0;
  int profileGapOpen = 0, profileGapExtend = 0;
};
const GroupAlignmentReport& LastGroupAlignment();

// The base gap penalties of a protein group alignment (exposed for tests).
void ProteinProfilePenalties(double pcid, bool distances, int meanLength1, int meanLength2,
                             GroupAlignmentReport& report);

}  // namespace align
