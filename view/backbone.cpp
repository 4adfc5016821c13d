// The backbone chains: peptide frames, chains, paths and the rebuild.
#include "view/backbone.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <unordered_map>

#include "core/error_frames.h"
#include "core/residue_order.h"
#include "core/string_pool.h"
#include "core/structure_helpers.h"
#include "core/view_matrix.h"
#include "softrender/pen_palette.h"
#include "view/display_state.h"
#include "view/gl_backbone_helpers.h"
#include "view/ribbons.h"

namespace view {

namespace {

// A bond between residues longer than this, across a gap in the numbering,
// is no peptide link (the residues between are missing).
constexpr double kLongestPeptideLink = 2.5;
// Points handed to one polyline call.
constexpr size_t kPolylineSlice = 16384;

// The flag starts true so that the first UpdateBackbone builds. The last element of the list is
// the current path, the one that spline sampling appends to.
struct BackboneModuleData {
  bool stale = true;
  std::vector<BackbonePath> paths;
};

BackboneModuleData& BackboneState() {
  static BackboneModuleData module;
  return module;
}

Vector3 PositionOf(const AtomNode* atom) { return {atom->point.x, atom->point.y, atom->point.z}; }

// Names are compared as string pool offsets. Offset 0 stands for a name that was not found and
// matches no atom.
bool HasName(const AtomNode* atom, uint32_t offset) { return offset != 0 && atom->nameOffset == offset; }

// The bonded neighbours of `atom` inside `residue` named `offset`.
int CountNamedNeighbours(const AtomNode* atom, const ResidueNode* residue, uint32_t offset, AtomNode** found) {
  // The result is only meaningful together with the count: with several matches `found` holds the
  // last one, and with none it is left untouched. BuildPeptideFrame therefore insists on a count
  // of exactly 1.
  int count = 0;
  for (int i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* partner = atom->neighbours[i];
    if (partner == nullptr || partner->parent != residue || !HasName(partner, offset)) continue;
    if (IsCovalentOrder(atom->bondOrders[i])) {
      ++count;
      *found = partner;
    }
  }
  return count;
}

// The amino-acid residue of a neighbour of `atom` named `offset` outside the
// residue.
ResidueNode* LinkedResidue(const AtomNode* atom, const ResidueNode* residue, uint32_t offset, AtomNode** partnerOut) {
  // The first match in neighbour order wins, and the partner is written only when a residue is
  // returned.
  for (int i = 0; i < atom->neighbourCount; ++i) {
    AtomNode* partner = atom->neighbours[i];
    if (partner == nullptr || !IsCovalentOrder(atom->bondOrders[i]) || !HasName(partner, offset)) continue;
    ResidueNode* other = ResidueOf(partner);
    if (other == nullptr || other == residue || !IsAminoAcidResidue(other)) continue;
    *partnerOut = partner;
    return other;
  }
  return nullptr;
}

std::vector<ResidueNode*> ResiduesInTreeOrder() {
  std::vector<ResidueNode*> residues;
  WorkspaceNode* workspace = GetWorkspace();
  if (workspace == nullptr) return residues;
  // Only molecules directly under the workspace and residues directly under those are visited.
  // This order decides where BuildBackboneChains starts its chains.
  for (TreeNode* m = workspace->firstChild; m != nullptr; m = m->nextSibling) {
    if (m->kind != kMoleculeNodeType) continue;
    for (TreeNode* r = m->firstChild; r != nullptr; r = r->nextSibling)
      if (r->kind == kResidueNodeType) residues.push_back(static_cast<ResidueNode*>(r));
  }
  return residues;
}

}  // namespace

bool IsPeptideLink(const ResidueNode* residue, const AtomNode* carbon, const ResidueNode* next,
                   const AtomNode* nitrogen) {
  // A short bond is accepted whatever the numbering. A longer one still counts if both residues
  // share a chain and their numbers differ by at most 1: a 3.0 bond from residue 41 to 42 is a
  // link, from 41 to 45 it is a break.
  if (Distance(PositionOf(carbon), PositionOf(nitrogen)) <= kLongestPeptideLink) return true;
  const bool numbersFollow =
      next->chainId == residue->chainId && std::abs(next->sequenceNumber - residue->sequenceNumber) <= 1;
  return numbersFollow;
}

std::optional<PeptideFrame> BuildPeptideFrame(ResidueNode* residue, PeptideLinks* links) {
  // The links are cleared before any early return, so a caller never sees old neighbours when no
  // frame results.
  if (links != nullptr) *links = {};
  if (!IsAminoAcidResidue(residue)) return std::nullopt;
  const uint32_t nameCa = FindPooledString("CA"), nameC = FindPooledString("C"), nameN = FindPooledString("N"),
                 nameO = FindPooledString("O");
  if (nameCa == 0 || nameC == 0 || nameN == 0 || nameO == 0) return std::nullopt;
  AtomNode* ca = nullptr;
  int caCount = 0;
  for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling) {
    if (n->kind == kAtomNodeType && HasName(static_cast<AtomNode*>(n), nameCa)) {
      ca = static_cast<AtomNode*>(n);
      ++caCount;
    }
  }
  // With two atoms named CA there is no telling which one carries the plane, so the residue gets
  // no frame.
  if (caCount != 1) return std::nullopt;
  AtomNode *c = nullptr, *n = nullptr, *o = nullptr;
  if (CountNamedNeighbours(ca, residue, nameC, &c) != 1 || CountNamedNeighbours(ca, residue, nameN, &n) != 1)
    return std::nullopt;
  int oxygens = 0;
  for (int i = 0; i < c->neighbourCount; ++i) {
    AtomNode* partner = c->neighbours[i];
    if (partner == nullptr || partner->parent != residue || !HasName(partner, nameO)) continue;
    const uint8_t order = c->bondOrders[i];
    // The bond order separates the carbonyl oxygen from a single-bonded O on the same carbon,
    // which is not counted.
    if (order == kBondDouble || order == kBondAromatic) {
      o = partner;
      ++oxygens;
    }
  }
  if (oxygens != 1) return std::nullopt;

  PeptideFrame frame;
  frame.residue = residue;
  const Vector3 pCa = PositionOf(ca), pC = PositionOf(c), pO = PositionOf(o);
  const Vector3 u = SubtractVectors(pC, pCa), v = SubtractVectors(pO, pCa);
  frame.normal = NormalizeVector(CrossProduct(u, v));
  // (u x v) x u is the part of v perpendicular to u, which is why it points toward O. With CA
  // (0,0,0), C (1.5,0,0) and O (2,1,0) the normal is (0,0,1), the side (0,1,0) and the centre
  // (0.75,0,0).
  frame.side = NormalizeVector(CrossProduct(frame.normal, u));
  frame.centre = ScaleVector(AddVectors(pC, pCa), 0.5);
  if (links != nullptr) {
    AtomNode* partner = nullptr;
    // The preceding residue is found from this N to a foreign C, the following one from this C to
    // a foreign N. IsPeptideLink takes the residue that owns the C first, hence the swapped
    // arguments.
    if (ResidueNode* before = LinkedResidue(n, residue, nameC, &partner))
      if (IsPeptideLink(before, partner, residue, n)) links->preceding = before;
    if (ResidueNode* after = LinkedResidue(c, residue, nameN, &partner))
      if (IsPeptideLink(residue, c, after, partner)) links->following = after;
  }
  return frame;
}

std::vector<BackboneChain> BuildBackboneChains(bool openGl) {
  struct Entry {
    PeptideFrame frame;
    PeptideLinks links;
  };
  // Holds the residues that have a frame and are not yet in a chain. Taking a residue erases it,
  // so each one belongs to one run only and the walks below must end.
  std::unordered_map<ResidueNode*, Entry> held;
  const std::vector<ResidueNode*> residues = ResiduesInTreeOrder();
  for (ResidueNode* residue : residues) {
    if (openGl && GetResidueDisplayStyle(residue) == kRibbonNone) continue;
    PeptideLinks links;
    if (std::optional<PeptideFrame> frame = BuildPeptideFrame(residue, &links)) held[residue] = {*frame, links};
  }
  // Without OpenGL every residue has style 0, so a style change never splits a chain.
  auto styleOf = [&](ResidueNode* residue) { return openGl ? GetResidueDisplayStyle(residue) : 0; };

  std::vector<BackboneChain> chains;
  for (ResidueNode* start : residues) {
    auto found = held.find(start);
    if (found == held.end()) continue;
    // A copy, because the entry is erased below while its frame and links are still needed.
    const Entry startEntry = found->second;
    const int32_t style = styleOf(start);
    std::deque<PeptideFrame> frames;
    // Backwards through the preceding residues.
    ResidueNode* r = startEntry.links.preceding;
    // The start is still held during this walk, so it has to be tested for explicitly. In a ring
    // A, B, C started at A the walk takes C, then B, then meets A; the frames become A B C A, and
    // the forward walk finds B already taken.
    while (r != nullptr && r != start) {
      auto it = held.find(r);
      if (it == held.end() || styleOf(r) != style) break;
      frames.push_front(it->second.frame);
      // The next residue is read before the erase, which invalidates the iterator.
      r = it->second.links.preceding;
      held.erase(it);
    }
    if (r == start) frames.push_front(startEntry.frame);  // a ring closes on its start
    frames.push_back(startEntry.frame);
    held.erase(start);
    // Forwards through the following residues.
    r = startEntry.links.following;
    // The walk leaves r on the residue that stopped it, and the step after the loop uses that to
    // reach into a run of another style. That step takes a frame without erasing the residue,
    // which can still start its own chain.
    while (r != nullptr) {
      auto it = held.find(r);
      if (it == held.end() || styleOf(r) != style) break;
      frames.push_back(it->second.frame);
      r = it->second.links.following;
      held.erase(it);
    }
    // A run reaches into the first residue of the next run.
    if (openGl && r != nullptr && held.count(r) != 0 && styleOf(r) != style)
      if (std::optional<PeptideFrame> next = BuildPeptideFrame(r)) frames.push_back(*next);
    // A lone residue gives no curve. It has already been erased, so it is not tried again.
    if (frames.size() < 2) continue;
    chains.push_back({style, std::vector<PeptideFrame>(frames.begin(), frames.end())});
  }
  return chains;
}

BackbonePath& NewBackbonePath(int32_t residueCount) {
  BackbonePath path;
  // Matches the sampler's output of n + 1 spans of 5 points: 10 residues give 55. A negative count
  // is taken as 0.
  path.capacity = 5 * static_cast<size_t>(std::max(residueCount, 0)) + 5;
  path.points.reserve(path.capacity);
  BackboneState().paths.push_back(std::move(path));
  // The reference lasts only until the list changes, as adding another path may move the elements.
  return BackboneState().paths.back();
}

BackbonePath& NewTubePath(int32_t residueCount, std::vector<ResidueNode*> residues) {
  BackbonePath& path = NewBackbonePath(residueCount);
  path.residues = std::move(residues);
  return path;
}

BackbonePath* CurrentBackbonePath() { return BackboneState().paths.empty() ? nullptr : &BackboneState().paths.back(); }

const std::vector<BackbonePath>& GetBackbonePaths() { return BackboneState().paths; }

void FreeBackbonePaths() { BackboneState().paths.clear(); }

void DropCurrentBackbonePath() {
  if (!BackboneState().paths.empty()) BackboneState().paths.pop_back();
}

// Only marks the drawing as out of date; existing paths stay until UpdateBackbone replaces them.
void InvalidateBackbone() { BackboneState().stale = true; }

bool IsBackboneStale() { return BackboneState().stale || IsBackboneRebuildWanted(); }

void UpdateBackbone() {
  if (!IsBackboneStale()) return;
  const bool openGl = IsOpenGlRendering();
  std::vector<BackboneChain> chains;
  // In GDI mode without ribbons the chains stay empty, so the update merely clears the old paths.
  if (openGl || IsRibbons()) chains = BuildBackboneChains(openGl);
  if (openGl)
    BeginBackboneList();
  else
    FreeBackbonePaths();
  if (!chains.empty()) BuildRibbons(chains, openGl);
  if (openGl) EndBackboneList();
  // Both sources of staleness are cleared last, so an exception during the build leaves the
  // backbone marked for another try.
  BackboneState().stale = false;
  ClearBackboneRebuildWanted();
}

void DrawBackboneGdi(platform::gdi::Dc& dc, ProjectionCallback project) {
  // With OpenGL the backbone is a display list of the OpenGL pass.
  if (IsOpenGlRendering() || project == nullptr) return;
  UpdateBackbone();
  const int pen = (GetRenderOutputFlags() & kOutputBlackWhite) != 0 ? 0 : 2;
  PushPen(dc, pen);
  ErrorFrame frame;
  // A NumberedError ends the drawing early but still reaches PopPen and PopErrorFrame below, which
  // balance the pushes above.
  try {
    std::vector<platform::gdi::Point> line;
    line.reserve(kPolylineSlice);
    auto flush = [&] {
      if (!line.empty()) platform::gdi::Polyline(dc, line.data(), static_cast<int>(line.size()));
      line.clear();
    };
    for (const BackbonePath& path : BackboneState().paths) {
      for (size_t i = 0; i < path.points.size(); ++i) {
        // For 20000 unclipped points the first call gets 16384. The second starts again with point
        // 16383 and adds the remaining 3616, so no gap shows between the slices.
        if (i % kPolylineSlice == 0 && i != 0) {
          // A slice ends; the next continues where it ended.
          const platform::gdi::Point last = line.empty() ? platform::gdi::Point{} : line.back();
          const bool joined = !line.empty();
          flush();
          if (joined) line.push_back(last);
        }
        ProjectedPoint p{};
        p.x = path.points[i].x;
        p.y = path.points[i].y;
        p.z = path.points[i].z;
        p.colourWord = kProjectAgain;
        project(&p);
        if (IsPointClipped(p)) {
          // A clipped point ends the current line, and the next visible point starts a new one
          // instead of being joined across the gap.
          flush();
          continue;
        }
        line.push_back({p.screenX, p.screenY});
      }
      // Flushing after each path keeps separate chains from being connected.
      flush();
    }
  } catch (const NumberedError&) {
  }
  PopPen(dc);
  PopErrorFrame(0);
}

// The fresh state is marked stale again, so the next update rebuilds.
void ResetBackbone() { BackboneState() = BackboneModuleData{}; }

}  // namespace view
