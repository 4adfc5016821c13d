// Secondary-structure prediction of protein sequences: a two-level window
// network (three first-level networks on a 15-residue substitution profile,
// their average and the neighbours' scores feeding a second-level network),
// then two smoothing passes. The result is one letter per residue: 'C' coil,
// 'H' helix, 'E' strand.
#pragma once

#include <string>

#include "sequence/secondary_structure_net.h"

namespace sequence {

class Sequence;

// Predicts the sequence's secondary structure with the four weight files
// nn1.bin to nn4.bin in `folder` (empty: the shipped data folder). A failure
// is shown in an "Exception" box; the letters written before it stay.
// Answers true when the prediction completed.
bool PredictSecondaryStructure(Sequence* sequence, const std::string& folder = std::string());

}  // namespace sequence
