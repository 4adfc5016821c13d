/*
 * Scores the run's tree by parsimony, one site pattern at a time. ParsimonyScore picks one of two
 * methods, lays out its arrays in the caller's work space and shares them through g_arrays; it
 * then seeds the leaves and lets a recursive pass carry state sets and change counts up to the
 * root. The root's count times the pattern's weight goes into the score. The passes find their
 * arrays only in g_arrays, so they work only inside a ParsimonyScore call.
 */
#include "mlphylo/parsimony.h"

#include "mlphylo/engine_state.h"

namespace mlphylo {
namespace {

// Views into the work space, valid during one ParsimonyScore call.
struct ParsimonyArrays {
  int32_t* stepCounts = nullptr;
  uint32_t* stateBits = nullptr;
  int32_t* stateSets = nullptr;  // per node ncode codes, then the count
  int32_t* stateCounter = nullptr;
  int setWidth = 0;
};
ParsimonyArrays g_arrays;

}  // namespace

// Bit k of a mask stands for state k. A node keeps the states its two sons share; if they share
// none, it keeps both sets and counts one change. Masks 1 and 2 give mask 3 at cost 1, and joining
// that with mask 1 gives mask 1 at no further cost. At a root with three sons the count made here
// covers two of them, and ParsimonyScore replaces it.
void ParsimonyUpPassBinary(int node) {
  const MLTree& t = Engine().tree;
  const MLNode& v = t.nodes[node];
  for (int i = 0; i < v.nson; i++)
    if (t.nodes[v.sons[i]].nson > 0) ParsimonyUpPassBinary(v.sons[i]);
  int s0 = v.sons[0], s1 = v.sons[1];
  uint32_t bits = g_arrays.stateBits[s0] & g_arrays.stateBits[s1];
  int cost = 0;
  if (bits == 0) {
    bits = g_arrays.stateBits[s0] | g_arrays.stateBits[s1];
    cost = 1;
  }
  g_arrays.stateBits[node] = bits;
  g_arrays.stepCounts[node] = cost + g_arrays.stepCounts[s0] + g_arrays.stepCounts[s1];
}

// Takes any number of sons: counter[k] is the number of sons whose set holds k, and the node keeps
// the states that reach the highest number m. The other nson - m sons cost one change each. Sons
// {0}, {0} and {4} give m = 2, the set {0} and one change.
void ParsimonyUpPassSets(int node) {
  const EngineState& e = Engine();
  const MLTree& t = e.tree;
  const int ncode = e.com.ncode;
  const MLNode& v = t.nodes[node];
  for (int i = 0; i < v.nson; i++)
    if (t.nodes[v.sons[i]].nson > 0) ParsimonyUpPassSets(v.sons[i]);
  int32_t* counter = g_arrays.stateCounter;
  // One counter serves the whole recursion, so it may be cleared only after the sons are finished.
  for (int k = 0; k < ncode; k++) counter[k] = 0;
  int sumSteps = 0;
  for (int i = 0; i < v.nson; i++) {
    const int32_t* set = g_arrays.stateSets + static_cast<size_t>(v.sons[i]) * g_arrays.setWidth;
    for (int k = 0; k < set[ncode]; k++) counter[set[k]]++;
    sumSteps += g_arrays.stepCounts[v.sons[i]];
  }
  int m = 0;
  for (int k = 0; k < ncode; k++)
    if (counter[k] > m) m = counter[k];
  int32_t* set = g_arrays.stateSets + static_cast<size_t>(node) * g_arrays.setWidth;
  int count = 0;
  for (int k = 0; k < ncode; k++)
    if (counter[k] == m) set[count++] = k;
  set[ncode] = count;
  g_arrays.stepCounts[node] = (v.nson - m) + sumSteps;
}

double ParsimonyScore(std::vector<int32_t>& workSpace) {
  const EngineState& e = Engine();
  const SitePatterns& d = e.data;
  const MLTree& t = e.tree;
  const int ncode = e.com.ncode;
  const int nnode = t.nnode;
  const int root = t.root;

  // 1. Choice of method.
  bool binary = nnode == 2 * d.ns - 1 - (t.nodes[root].nson == 3 ? 1 : 0);
  // The count alone would let a node with one son pass for binary when another
  // node has three; the bit-set pass needs exactly two sons below the root.
  for (int i = d.ns; i < nnode && binary; i++) {
    int sons = t.nodes[i].nson;
    if (!(sons == 2 || (i == root && sons == 3))) binary = false;
  }
  bool bitSets = binary && ncode < 32;

  const int setWidth = ncode + 1;
  // Six nodes need 12 entries as bit sets, or 6 * 22 + 20 = 152 as code lists with ncode 20.
  size_t needed = static_cast<size_t>(nnode) * (bitSets ? 2 : 1 + setWidth) + (bitSets ? 0 : ncode);
  if (workSpace.size() < needed) workSpace.resize(needed);
  g_arrays = ParsimonyArrays{};
  g_arrays.stepCounts = workSpace.data();
  g_arrays.setWidth = setWidth;
  if (bitSets) {
    g_arrays.stateBits = reinterpret_cast<uint32_t*>(workSpace.data() + nnode);
  } else {
    g_arrays.stateSets = workSpace.data() + nnode;
    g_arrays.stateCounter = g_arrays.stateSets + static_cast<size_t>(nnode) * setWidth;
  }

  // 2. Each pattern.
  double score = 0;
  for (int h = 0; h < d.npatt; h++) {
    for (int i = 0; i < nnode; i++) g_arrays.stepCounts[i] = 0;
    if (bitSets) {
      // The shift needs state codes below 32, which is why the score is for clean data only.
      for (int j = 0; j < d.ns; j++) g_arrays.stateBits[j] = 1u << d.z[j][h];
      ParsimonyUpPassBinary(root);
      const MLNode& r = t.nodes[root];
      if (r.nson > 2) {
        uint32_t b0 = g_arrays.stateBits[r.sons[0]], b1 = g_arrays.stateBits[r.sons[1]],
                 b2 = g_arrays.stateBits[r.sons[2]];
        int cost;
        if (b0 & b1 & b2)
          cost = 0;
        else if ((b0 & b1) || (b0 & b2) || (b1 & b2))
          cost = 1;
        else
          cost = 2;
        g_arrays.stepCounts[root] = cost + g_arrays.stepCounts[r.sons[0]] + g_arrays.stepCounts[r.sons[1]] +
                                    g_arrays.stepCounts[r.sons[2]];
      }
    } else {
      for (int i = 0; i < nnode; i++) g_arrays.stateSets[static_cast<size_t>(i) * setWidth + ncode] = 0;
      for (int j = 0; j < d.ns; j++) {
        int32_t* set = g_arrays.stateSets + static_cast<size_t>(j) * setWidth;
        set[0] = d.z[j][h];
        set[ncode] = 1;
      }
      ParsimonyUpPassSets(root);
    }
    score += g_arrays.stepCounts[root] * d.fpatt[h];
  }
  g_arrays = ParsimonyArrays{};
  return score;
}

}  // namespace mlphylo
