/*
 * Reads a guide tree in nested-parenthesis text, ties its leaves to the sequences of the engine's
 * store, and derives sequence weights, pairwise similarities and the order of group merges from
 * it. ReadGuideTree comes first: it parses the text into nodes, gives an unrooted tree a root,
 * counts the leaves below the nodes and matches leaves to sequences by name. The result stays in
 * one shared TreeReader, which the weight, similarity and group functions then read until
 * ClearGuideTree or the next read drops it. Sequence numbers here start at 0 and a range excludes
 * its last, while the store's names and matrix start at 1, hence the many i + 1.
 */
#include "align/guide_tree.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "align/engine_state.h"

namespace align {

namespace {

// The pool owns the nodes; all other pointers, in the lists and between nodes, only borrow them
// and die when the pool is cleared. A node's serial is its index in the pool, so nodes must not be
// removed one by one.
struct TreeReader {
  std::vector<std::unique_ptr<GuideTreeNode>> pool;
  std::vector<GuideTreeNode*> allNodes, innerNodes, leafNodes;
  std::vector<GuideTreeNode*> leafOfSequence;
  GuideTreeNode* treeRoot = nullptr;
  bool treeIsRooted = true;
  bool treeHasDistances = true;
  // More nodes than a tree of the range can have, or text that is not part
  // of a tree: the file is damaged.
  bool overflow = false;
  // The sequence range the tree stands for: first, and the number of sequences n. GroupSequences
  // relies on both.
  int first = 0;
  int n = 0;
  // The file text with one character of look-ahead.
  std::string text;
  size_t pos = 0;
  int c = EOF;

  // The cast to unsigned char keeps a byte of 0xFF from being taken for EOF.
  int Get() { return pos < text.size() ? static_cast<unsigned char>(text[pos++]) : EOF; }
  void SkipSpace() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  GuideTreeNode* NewTreeNode() {
    pool.push_back(std::make_unique<GuideTreeNode>());
    pool.back()->serial = static_cast<int>(pool.size()) - 1;
    return pool.back().get();
  }
  // The place of each node on a path from a node to the root (by serial),
  // -1 off the path.
  std::vector<int> onPath;
  // Sizes onPath by the pool as it is now, so a path must be marked again once nodes have been
  // added. Marking replaces the previous path; only one is held at a time.
  void MarkPath(const std::vector<const GuideTreeNode*>& path) {
    onPath.assign(pool.size(), -1);
    for (size_t x = 0; x < path.size(); ++x) onPath[static_cast<size_t>(path[x]->serial)] = static_cast<int>(x);
  }
  int PlaceOnPath(const GuideTreeNode* node) const { return onPath[static_cast<size_t>(node->serial)]; }
};

TreeReader& Reader() {
  static TreeReader reader;
  return reader;
}

// Completes a node once its text has been read. The order starts at 0 because OrderNodes counts up
// from there.
void SetNodeInfo(GuideTreeNode* node, GuideTreeNode* parent, bool leaf, const std::string& name, float length) {
  node->parent = parent;
  node->leaf = leaf;
  node->dist = length;
  node->order = 0;
  node->name = leaf ? name : std::string();
  if (leaf) node->left = node->right = nullptr;
}

// The parent is set here, before the children are parsed, because InsertNode copies it if the
// group turns out to have a third child.
void CreateChildren(TreeReader& r, GuideTreeNode* node, GuideTreeNode* parent) {
  node->parent = parent;
  node->left = r.NewTreeNode();
  node->right = r.NewTreeNode();
}

// Puts a new node above the given one, which becomes its left child; the empty right child is for
// the third member of the group. (A,B,C) is thus held as ((A,B),C).
GuideTreeNode* InsertNode(TreeReader& r, GuideTreeNode* node) {
  GuideTreeNode* top = r.NewTreeNode();
  top->parent = node->parent;
  top->left = node;
  node->parent = top;
  top->right = r.NewTreeNode();
  return top;
}

// Reads one subtree by recursion, a group or a leaf, with its optional length. On return r.c holds
// the first character after the subtree, and the caller decides by it whether a sibling follows or
// the group closes.
void ParseSubtree(TreeReader& r, GuideTreeNode* node, GuideTreeNode* parent) {
  // A rooted two-way tree of n leaves has 2n - 1 nodes, so the limit leaves ample room: for n = 4
  // it is 15 against 7. It also bounds the recursion when a damaged file opens group after group.
  if (r.overflow || r.allNodes.size() > 3 * static_cast<size_t>(r.n + 1)) {
    r.overflow = true;
    return;
  }
  r.SkipSpace();
  r.c = r.Get();
  bool leaf = false;
  std::string name;
  if (r.c == '(') {
    r.allNodes.push_back(node);
    r.innerNodes.push_back(node);
    CreateChildren(r, node, parent);
    ParseSubtree(r, node->left, node);
    if (r.c == ',') {
      ParseSubtree(r, node->right, node);
      if (r.c == ',') {
        GuideTreeNode* top = InsertNode(r, node);
        r.allNodes.push_back(top);
        r.innerNodes.push_back(top);
        ParseSubtree(r, top->right, top);
        r.treeIsRooted = false;
        // From here the new top stands for the whole group, so a length after the closing
        // parenthesis goes to it and not to the pair below.
        node = top;
      }
    }
    // The group must close here: a fourth child, or anything else, would be
    // left unread.
    if (r.c != ')') r.overflow = true;
    // Only ':' is understood after a group. A label there, as in (A:1,B:1)95, stays in r.c and
    // makes the caller reject the file.
    r.SkipSpace();
    r.c = r.Get();
  } else {
    leaf = true;
    r.allNodes.push_back(node);
    r.leafNodes.push_back(node);
    while (r.c != ':' && r.c != ',' && r.c != ')' && r.c != EOF) {
      // Characters beyond the limit are read but dropped, so the parser still reaches the
      // delimiter.
      if (name.size() < static_cast<size_t>(kMaxNameLength)) name += static_cast<char>(r.c);
      r.c = r.Get();
    }
    // One leaf without a length is enough to mark the whole tree as having no distances; inner
    // nodes are not checked.
    if (r.c != ':') r.treeHasDistances = false;
  }
  float length = 0.0f;
  if (r.c == ':') {
    r.SkipSpace();
    const char* start = r.text.c_str() + r.pos;
    char* end = nullptr;
    // Without a number strtof leaves end at start: the length is 0 and the position does not move.
    length = std::strtof(start, &end);
    r.pos += static_cast<size_t>(end - start);
    r.SkipSpace();
    r.c = r.Get();
  }
  SetNodeInfo(node, parent, leaf, name, length);
}

struct Difference {
  float diff = 0.0f;
  float depth = 0.0f;
};

// For the top node: mean distance of the leaves on its left side minus that on its right, with the
// greatest leaf distance as depth. A side without leaves counts as 0.
Difference RootMeanDifference(GuideTreeNode* root) {
  float leftSum = 0.0f, rightSum = 0.0f, depth = 0.0f;
  int leftCount = 0, rightCount = 0;
  for (GuideTreeNode* leaf : Reader().leafNodes) {
    float length = 0.0f;
    GuideTreeNode* p = leaf;
    while (p->parent != nullptr && p != root) {
      length += p->dist;
      // Stopping one below the root leaves p on the root's child, which tells the side the leaf
      // belongs to.
      if (p->parent == root) break;
      p = p->parent;
    }
    if (length > depth) depth = length;
    if (p == root->left) {
      leftSum += length;
      ++leftCount;
    } else {
      rightSum += length;
      ++rightCount;
    }
  }
  float leftMean = leftCount ? leftSum / static_cast<float>(leftCount) : 0.0f;
  float rightMean = rightCount ? rightSum / static_cast<float>(rightCount) : 0.0f;
  return {leftMean - rightMean, depth};
}

// The same balance for a node below the top: mean distance to the node from the leaves outside it,
// minus the mean from those below it. The sums named left are the outside, those named right the
// inside.
Difference NodeMeanDifference(GuideTreeNode* node) {
  std::vector<const GuideTreeNode*> path;
  std::vector<float> D;
  float sum = 0.0f;
  for (GuideTreeNode* p = node; p != nullptr; p = p->parent) {
    sum += p->dist;
    path.push_back(p);
    // D[k] is the length climbed from the node through path[k], including the branch above
    // path[k].
    D.push_back(sum);
  }
  Reader().MarkPath(path);
  float leftSum = 0.0f, rightSum = 0.0f, depth = 0.0f;
  int leftCount = 0, rightCount = 0;
  for (GuideTreeNode* leaf : Reader().leafNodes) {
    // A leaf is its own inside, at distance 0.
    if (leaf == node) {
      ++rightCount;
      continue;
    }
    float length = 0.0f;
    int k = -1;
    for (GuideTreeNode* p = leaf; p != nullptr; p = p->parent) {
      length += p->dist;
      if (p->parent == nullptr) break;
      // The climb ends where the leaf's line joins the path. Place 0 is the node itself, so the
      // leaf lies below it; at a higher place k the way from the node up to the junction, D[k -
      // 1], is still to be added.
      k = Reader().PlaceOnPath(p->parent);
      if (k >= 0) break;
    }
    if (length > depth) depth = length;
    if (k == 0) {
      rightSum += length;
      ++rightCount;
    } else {
      leftSum += length + (k > 0 ? D[k - 1] : 0.0f);
      ++leftCount;
    }
  }
  float leftMean = leftCount ? leftSum / static_cast<float>(leftCount) : 0.0f;
  float rightMean = rightCount ? rightSum / static_cast<float>(rightCount) : 0.0f;
  return {leftMean - rightMean, depth};
}

void ReplaceChild(GuideTreeNode* in, GuideTreeNode* from, GuideTreeNode* to) {
  if (in->left == from) {
    in->left = to;
  } else if (in->right == from) {
    in->right = to;
  }
}

// Splits the branch above p with a new root and turns round the parent links from there up to the
// old top. A root x above p balances both sides when x is diff / 2: with diff 0.65 on a branch of
// 0.5, p keeps 0.325 and the other side gets 0.175.
GuideTreeNode* InsertRoot(TreeReader& r, GuideTreeNode* p, float diff) {
  GuideTreeNode* root = r.NewTreeNode();
  GuideTreeNode* t = p->parent;
  float carried = t->dist;
  float old = p->dist;
  p->dist = diff / 2.0f;
  // The two limits keep the root on the branch, so that neither part becomes negative.
  if (p->dist < 0.0f) p->dist = 0.0f;
  if (p->dist > old) p->dist = old;
  t->dist = old - p->dist;
  root->left = t;
  root->right = p;
  p->parent = root;
  GuideTreeNode* tParent = t->parent;
  // The slot that held p now holds t's former parent, as t hangs the other way up. At the old top
  // that parent is null, which leaves the slot empty for the step after the loop.
  ReplaceChild(t, p, tParent);
  t->parent = root;
  GuideTreeNode* prev = t;
  GuideTreeNode* q = tParent;
  while (q != nullptr) {
    GuideTreeNode* qParent = q->parent;
    ReplaceChild(q, prev, qParent);
    q->parent = prev;
    // A length belongs to the branch above its node. With the direction reversed, q takes the
    // length of the node it used to be above, and its own is carried to the next one up.
    std::swap(q->dist, carried);
    prev = q;
    q = qParent;
  }
  // prev is the old root, now with one child: that child takes its place.
  GuideTreeNode* oldRoot = prev;
  GuideTreeNode* child = oldRoot->left == nullptr ? oldRoot->right : oldRoot->left;
  if (child != nullptr && oldRoot->parent != nullptr) {
    ReplaceChild(oldRoot->parent, oldRoot, child);
    // The two branches that met at the old root become one, so their lengths are added.
    child->dist += oldRoot->dist;
    child->parent = oldRoot->parent;
    if (oldRoot->left == child) oldRoot->left = nullptr;
    if (oldRoot->right == child) oldRoot->right = nullptr;
  }
  return root;
}

// Tries the branch above each parsed node as the place of the root and takes, of those where a
// balance point exists, the one with the smallest depth; the first wins a tie.
GuideTreeNode* RerootGuideTree(TreeReader& r, GuideTreeNode* given) {
  GuideTreeNode* taken = given;
  bool found = false;
  float mindiff = 0.0f;
  float bestDepth = 0.0f;
  for (GuideTreeNode* p : r.allNodes) {
    Difference d = p->parent == nullptr ? RootMeanDifference(p) : NodeMeanDifference(p);
    // The balance point lies diff / 2 above p, so it falls on p's branch only if diff is not
    // negative and is less than twice the branch length.
    bool candidate = d.diff == 0.0f || (d.diff > 0.0f && d.diff < 2.0f * p->dist);
    if (!candidate) continue;
    if (!found || d.depth < bestDepth) {
      found = true;
      taken = p;
      bestDepth = d.depth;
      mindiff = d.diff;
    }
  }
  // The top itself cannot get a root above it: root beside its right child.
  if (taken == given || taken->parent == nullptr) {
    // Half the summed length is the midpoint between the two children: with 0.1 and 0.3 the right
    // child gets 0.2, and the left one has 0.1 + 0.1.
    mindiff = given->left->dist + given->right->dist;
    taken = given->right;
  }
  return InsertRoot(r, taken, mindiff);
}

// Makes order the number of leaves below a node, a leaf counting itself. It has to run after
// rerooting, which changes what lies below the inner nodes.
void OrderNodes(TreeReader& r) {
  for (GuideTreeNode* leaf : r.leafNodes)
    for (GuideTreeNode* p = leaf; p != nullptr; p = p->parent) ++p->order;
}

// Makes names comparable: cut to the maximum length, ASCII letters in lower case and, on request,
// blanks as underscores. ReadGuideTree asks for that only on the sequence side, so the sequence
// "Hum A" finds the leaf "hum_A".
std::string NameKey(const std::string& name, bool blanksToUnderscore) {
  std::string key = name.substr(0, kMaxNameLength);
  for (char& ch : key) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (blanksToUnderscore && ch == ' ') ch = '_';
  }
  return key;
}

// Shares each branch on the way to the root equally among the leaves below it, so close relatives
// weigh less. A leaf branch of 0.2 under a branch of 0.1 shared by two leaves gives 0.2 + 0.1 / 2
// = 0.25.
float LeafWeight(const GuideTreeNode* leaf) {
  float sum = 0.0f;
  for (const GuideTreeNode* p = leaf; p->parent != nullptr; p = p->parent) {
    sum += p->dist / static_cast<float>(p->order);
  }
  return sum;
}

// Walks the tree children first, so a group is stored after the groups it is built from. Sequences
// on the left are marked 1, on the right 2, the others 0. ((A,B),C) gives 1 2 0 and then 1 1 2.
void GroupSequences(TreeReader& r, const GuideTreeNode* p, std::vector<int>& out, std::vector<std::vector<int>>& groups,
                    int& count) {
  std::vector<int> marks(r.n, 0);
  auto sequenceOf = [&](const GuideTreeNode* leaf, auto mark) {
    for (int k = 0; k < r.n; ++k)
      if (r.leafOfSequence[r.first + k] == leaf) mark(k);
  };
  if (p->left != nullptr) {
    if (p->left->leaf) {
      std::fill(marks.begin(), marks.end(), 0);
      sequenceOf(p->left, [&](int k) { marks[k] = 1; });
    } else {
      std::vector<int> sub;
      GroupSequences(r, p->left, sub, groups, count);
      for (int k = 0; k < r.n; ++k)
        if (sub[k] != 0) marks[k] = 1;
    }
  }
  if (p->right != nullptr) {
    if (p->right->leaf) {
      for (int& m : marks)
        if (m != 0) m = 1;
      sequenceOf(p->right, [&](int k) { marks[k] = 2; });
    } else {
      std::vector<int> sub;
      GroupSequences(r, p->right, sub, groups, count);
      for (int k = 0; k < r.n; ++k)
        if (sub[k] != 0) marks[k] = 2;
    }
    // Counting before storing leaves groups[0] unused, and marks start at index 1 of a row. The
    // count goes on even when groups has no room, so it can exceed the number of rows filled.
    ++count;
    if (count < static_cast<int>(groups.size())) {
      for (int k = 0; k < r.n && k + 1 < static_cast<int>(groups[count].size()); ++k) groups[count][k + 1] = marks[k];
    }
  }
  out = marks;
}

}  // namespace

bool TreeHasDistances() { return Reader().treeHasDistances; }
void SetTreeHasDistances(bool on) { Reader().treeHasDistances = on; }
bool TreeIsRooted() { return Reader().treeIsRooted; }

// The rooted and distance flags are not reset, so they still describe the last tree after its
// nodes are gone.
void ClearGuideTree() {
  TreeReader& r = Reader();
  r.pool.clear();
  r.allNodes.clear();
  r.innerNodes.clear();
  r.leafNodes.clear();
  r.leafOfSequence.clear();
  r.treeRoot = nullptr;
  r.text.clear();
}

// Returns 1 when the tree is ready for use, or 0 after reporting the reason through ClustalError.
int ReadGuideTree(const std::string& path, int first, int last) {
  ClearGuideTree();
  TreeReader& r = Reader();
  r.treeIsRooted = true;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ClustalError("cannot open %s", path.c_str());
    return 0;
  }
  std::ostringstream content;
  content << file.rdbuf();
  r.text = content.str();
  r.pos = 0;
  r.SkipSpace();
  if (r.Get() != '(') {
    ClustalError("Wrong format in tree file %s", path.c_str());
    return 0;
  }
  // The test above consumed the opening parenthesis, which ParseSubtree must see again.
  r.pos = 0;
  r.treeHasDistances = true;
  r.overflow = false;
  r.first = first;
  r.n = last - first;
  const int n = r.n;

  GuideTreeNode* root = r.NewTreeNode();
  SetNodeInfo(root, nullptr, false, "", 0.0f);
  ParseSubtree(r, root, nullptr);
  // Nothing but the closing ';' may follow the tree.
  if (r.c != ';' && r.c != EOF) r.overflow = true;

  if (r.overflow) {
    ClustalError("Wrong format in tree file %s", path.c_str());
    return 0;
  }
  int leaves = static_cast<int>(r.leafNodes.size());
  if (leaves != n) {
    ClustalError("tree not compatible with alignment\n(%d sequences in alignment and %d in tree", n, leaves);
    return 0;
  }
  // The place of a root is worked out from branch lengths, so an unrooted tree without them cannot
  // be used.
  if (!r.treeHasDistances && !r.treeIsRooted) {
    ClustalError("input tree is unrooted and has no distances.\nCannot align sequences");
    return 0;
  }
  r.treeRoot = r.treeIsRooted ? root : RerootGuideTree(r, root);
  OrderNodes(r);

  r.leafOfSequence.assign(last + 1, nullptr);
  if (leaves >= 2) {
    std::vector<bool> used(r.leafNodes.size(), false);
    // The leaves by their key, in the order of the tree.
    std::unordered_map<std::string, std::vector<int>> leavesByKey;
    for (size_t l = 0; l < r.leafNodes.size(); ++l)
      leavesByKey[NameKey(r.leafNodes[l]->name, false)].push_back(static_cast<int>(l));
    for (int i = first; i < last; ++i) {
      const std::string& name = Engine().sequenceNames[i + 1];
      if (name.size() > static_cast<size_t>(kMaxNameLength)) {
        ClustalWarning("name %s is too long for PHYLIP tree format (max %d chars)", name.c_str(), kMaxNameLength);
      }
      std::string key = NameKey(name, true);
      // Of the leaves with an equal key the first one not yet given to another
      // sequence is taken, so that sequences with equal names keep a leaf each
      // (one leaf standing for two sequences would leave another for none).
      int match = -1;
      int lastEqual = -1;
      if (auto equal = leavesByKey.find(key); equal != leavesByKey.end()) {
        for (int l : equal->second) {
          lastEqual = l;
          if (!used[static_cast<size_t>(l)] && match < 0) match = l;
        }
      }
      // When all equal leaves are taken the last of them is shared; only a key that no leaf has is
      // an error.
      if (match < 0) match = lastEqual;
      if (match < 0) {
        ClustalError("tree not compatible with alignment:\n%s not found", key.c_str());
        return 0;
      }
      used[match] = true;
      r.leafOfSequence[i] = r.leafNodes[match];
    }
  } else if (leaves == 1) {
    // A single leaf is given to the single sequence without comparing names.
    r.leafOfSequence[first] = r.leafNodes[0];
  }
  return 1;
}

// Fills weights[first] to weights[last - 1] with percentages of the total; the caller provides a
// vector of at least last entries. Without distances, with weighting off or for one sequence, all
// get the same value.
void ComputeSequenceWeights(int first, int last, std::vector<int>& weights) {
  TreeReader& r = Reader();
  const int n = last - first;
  if (n <= 0) return;
  if (n >= 2 && r.treeHasDistances && !Engine().params.noWeights) {
    std::vector<int> raw(last, 0);
    int sum = 0;
    for (int i = first; i < last; ++i) {
      const GuideTreeNode* leaf = r.leafOfSequence.size() > static_cast<size_t>(i) ? r.leafOfSequence[i] : nullptr;
      raw[i] = leaf ? static_cast<int>(100.0f * LeafWeight(leaf)) : 0;
      sum += raw[i];
    }
    // With no usable lengths all raw weights are 0; equal ones avoid a division by zero.
    if (sum == 0) {
      for (int i = first; i < last; ++i) raw[i] = 1;
      sum = n;
    }
    for (int i = first; i < last; ++i) {
      // Integer division rounds down: raw weights 10 and 20 become 33 and 66. The floor of 1 keeps
      // a sequence from dropping out.
      weights[i] = raw[i] * 100 / sum;
      if (weights[i] < 1) weights[i] = 1;
    }
  } else {
    for (int i = first; i < last; ++i) weights[i] = 100 / n;
  }
}

// Turns tree distances into percent similarities in tmat for sequences 0 to count - 1, which the
// tree read last must cover from sequence 0 on. Returns 0, with the similarities not yet written,
// if the user declines to go on.
int ComputeTreeSimilarities(int count) {
  EnsureDistanceMatrix();
  TreeReader& r = Reader();
  AlignmentEngineState& e = Engine();
  std::vector<std::vector<double>> d(count, std::vector<double>(count, 0.0));
  struct Record {
    int i, j;
    double d;
  };
  std::vector<Record> records;
  if (count >= 2) {
    for (int i = 0; i < count; ++i) {
      std::vector<const GuideTreeNode*> path;
      std::vector<float> C;
      float sum = 0.0f;
      for (const GuideTreeNode* p = r.leafOfSequence[i]; p != nullptr; p = p->parent) {
        sum += p->dist;
        path.push_back(p);
        C.push_back(sum);
      }
      r.MarkPath(path);
      for (int j = 0; j < i; ++j) {
        float length = 0.0f;
        int k = -1;
        for (const GuideTreeNode* p = r.leafOfSequence[j]; p != nullptr; p = p->parent) {
          length += p->dist;
          if (p->parent == nullptr) break;
          k = r.PlaceOnPath(p->parent);
          if (k >= 0) break;
        }
        // The way from j to the junction plus the way from i to it. For leaves of 0.1 and 0.2
        // under one node this is 0.3, stored below as a similarity of 70.
        double dist = length + (k > 0 ? C[k - 1] : 0.0f);
        if (dist < 0.01) dist = 0.01;
        if (dist > 1.0) {
          // Distances slightly above 1.0 are cut without a warning. Up to ten pairs beyond 1.1 are
          // kept, of which the message names the first five.
          if (dist > 1.1 && records.size() < 10) records.push_back({i, j, dist});
          dist = 1.0;
        }
        d[i][j] = d[j][i] = dist;
      }
    }
  }
  if (!records.empty()) {
    std::string text = "The following sequences are too divergent to be aligned:\n";
    for (size_t x = 0; x < records.size() && x < 5; ++x) {
      text += FormatText("           %s and %s (distance %1.3f)\n", e.sequenceNames[records[x].i + 1].c_str(),
                         e.sequenceNames[records[x].j + 1].c_str(), records[x].d);
    }
    text += "(All distances should be between 0.0 and 1.0)\n";
    text += "This may not be fatal but you have been warned!\n";
    text += "SUGGESTION: Remove one or more problem sequences and try again";
    char answer = ClustalAskYesNo(text, "Continue ");
    if (answer != 'y' && answer != 'Y') return 0;
  }
  for (int i = 0; i < count; ++i) {
    e.tmat[i + 1][i + 1] = 0.0;
    for (int j = 0; j < i; ++j) {
      e.tmat[i + 1][j + 1] = e.tmat[j + 1][i + 1] = 100.0 - 100.0 * d[i][j];
    }
  }
  return 1;
}

// Returns the number of merge steps, 0 for fewer than two sequences or without a tree. The range
// should be the one given to ReadGuideTree, since the leaves are looked up by sequence number.
int CreateGroups(int first, int last, std::vector<std::vector<int>>& groups) {
  TreeReader& r = Reader();
  int count = 0;
  if (last - first >= 2 && r.treeRoot != nullptr) {
    r.first = first;
    r.n = last - first;
    std::vector<int> out;
    GroupSequences(r, r.treeRoot, out, groups, count);
  }
  return count;
}

}  // namespace align
