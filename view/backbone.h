// The backbone chains of the view (tubes, ribbons and backbone lines): one
// peptide frame per amino-acid residue, frames strung into chains along the
// backbone, and the sampled paths that the tube and GDI drawing read.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/node_records.h"
#include "core/vector_math.h"
#include "platform/gdi/dc.h"
#include "view/ring_overlays.h"
#include "view/view_namespace.h"

namespace view {

// The frame of one residue's peptide plane.
struct PeptideFrame {
  ResidueNode* residue = nullptr;
  Vector3 centre;  // midpoint of CA and C
  Vector3 side;    // unit, in the plane, across CA->C toward O (zero when C, CA and O are collinear)
  Vector3 normal;  // unit normal of the plane (zero likewise)
};

// The amino-acid residues a frame's residue is joined to through its peptide
// bonds; null at a chain end or across a break.
struct PeptideLinks {
  ResidueNode* preceding = nullptr;
  ResidueNode* following = nullptr;
};

// The frame of an amino-acid residue with exactly one CA, CA bonded to
// exactly one C and one N of the residue, and that C double (or aromatic)
// bonded to exactly one O of the residue; none otherwise.
std::optional<PeptideFrame> BuildPeptideFrame(ResidueNode* residue, PeptideLinks* links = nullptr);

// Whether the peptide bond from `residue`'s C to `next`'s N is a real link:
// a bond longer than 2.5 A between residues whose numbers do not follow
// (a gap in the chain) is a break.
bool IsPeptideLink(const ResidueNode* residue, const AtomNode* carbon, const ResidueNode* next, const AtomNode* nitrogen);

struct BackboneChain {
  int32_t style = 0;  // the residues' secondary-structure rendering (OpenGL), else 0
  std::vector<PeptideFrame> frames;  // at least 2
};

// The chains of the system in tree order. With OpenGL residues of style None
// get no frame, a chain holds residues of one style and reaches into the
// first residue of the next run.
std::vector<BackboneChain> BuildBackboneChains(bool openGl);

// A sampled curve: up to 5 points per residue plus 5.
struct BackbonePath {
  std::vector<Vector3> points;
  size_t capacity = 0;
  std::vector<ResidueNode*> residues;  // tube paths: the chain's residues, frame order
};

// Appends a path for `residueCount` residues; it becomes the current one.
BackbonePath& NewBackbonePath(int32_t residueCount);
BackbonePath& NewTubePath(int32_t residueCount, std::vector<ResidueNode*> residues);
// The current path (the last made), or null.
BackbonePath* CurrentBackbonePath();
const std::vector<BackbonePath>& GetBackbonePaths();
void FreeBackbonePaths();
// Drops the current path (a tube path once drawn).
void DropCurrentBackbonePath();

// Drops the backbone drawing; it is built again at the next drawing.
void InvalidateBackbone();
bool IsBackboneStale();
// Rebuilds the chains and the backbone list (OpenGL) or the backbone lines
// (GDI with the Ribbons bit) when stale.
void UpdateBackbone();
// Brings the backbone up to date and draws every path as polylines (GDI).
void DrawBackboneGdi(platform::gdi::Dc& dc, ProjectionCallback project);

// State back to the start (tests).
void ResetBackbone();

}  // namespace view
