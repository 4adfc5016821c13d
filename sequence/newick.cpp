#include "sequence/newick.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "sequence/workspace_services.h"

namespace sequence {

namespace {

// The closing character of the quoted name ('' stands for a quote) or the
// comment that begins at `p`, or the terminating zero when it is not closed.
const char* EndOfQuoteOrComment(const char* p) {
  if (*p == '[') {
    while (*++p && *p != ']') {
    }
    return p;
  }
  for (++p; *p; ++p) {
    if (*p != '\'') continue;
    if (p[1] != '\'') return p;
    ++p;
  }
  return p;
}

}  // namespace

bool CheckBrackets(const char* text) {
  if (text == nullptr) return true;
  int open = 0, close = 0;
  for (const char* p = text; *p && *p != ';'; ++p) {
    if (*p == '(') open += 1;
    else if (*p == ')') close += 1;
    else if (*p == '\'' || *p == '[') {
      // Brackets and ';' inside quoted names (the writer quotes such names)
      // and comments do not count; an unclosed one is left to the parser.
      p = EndOfQuoteOrComment(p);
      if (*p == '\0') return true;
    }
  }
  return open == close;
}

namespace {

// Each level of nesting is two frames of the recursive parser; deeper trees
// are refused before they can exhaust the stack (also in the sanitizer build,
// whose frames are several times larger).
constexpr int kMaxNewickDepth = 5000;

bool IsNewickSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNewickPunctuation(char c) { return std::strchr("(),:;[]'", c) != nullptr; }

// Deletes the nodes of an unfinished parse.
struct NodeOwner {
  std::vector<PhyloNode*> nodes;
  PhyloNode* Keep(PhyloNode* node) {
    nodes.push_back(node);
    return node;
  }
  void Release() { nodes.clear(); }
  ~NodeOwner() {
    for (PhyloNode* n : nodes) delete n;
  }
};

std::string FormatNodeName(int32_t n) { return "n" + std::to_string(n); }

class NewickParser {
 public:
  NewickParser(const char* text, PhyloTree* tree) : text_(text), tree_(tree) {}

  bool Parse(std::string* error) {
    SkipSpace();
    if (Peek() != '(') return Fail(error, Peek() ? Unexpected() : "The tree text holds no tree.");
    std::vector<PhyloNode*> members;
    if (!ParseMembers(&members, 0, error)) return false;
    if (members.size() < 2 || members.size() > 3) {
      return Fail(error, "The top of the tree has " + std::to_string(members.size()) +
                             " branches; it must have two (a rooted tree) or three (an unrooted tree).");
    }
    TreeCounters& c = Counters();
    c.internalCounter += 1;
    c.nodeCounter += 1;
    PhyloNode* top = MakeInner(members[members.size() - 2], members[members.size() - 1]);
    std::string length;
    if (!ParseLabelAndLength(&length, error)) return false;
    if (!length.empty()) top->branchLength = std::strtof(length.c_str(), nullptr);
    SkipSpace();
    if (Peek() != ';' && Peek() != '\0') return Fail(error, Unexpected());
    PhyloNode* root = top;
    if (members.size() == 3) {
      c.nodeCounter += 1;
      root = owner_.Keep(CreateTreeNode(FormatNodeName(c.internalCounter), ""));
      root->nodeIndex = c.internalCounter - 1;
      root->newIndex = c.nodeCounter - 1;
      root->isRoot = true;
      root->firstChild = members[0];
      root->secondChild = top;
      tree_->unrooted = true;
    }
    tree_->root = root;
    owner_.Release();
    return true;
  }

 private:
  char Peek() const { return text_[pos_]; }
  void SkipSpace() {
    while (true) {
      while (IsNewickSpace(Peek())) pos_ += 1;
      if (Peek() != '[') return;
      while (Peek() && Peek() != ']') pos_ += 1;
      if (Peek() == ']') pos_ += 1;
    }
  }
  std::string Unexpected() const {
    if (Peek() == '\0') return "The tree text ends before the tree is complete.";
    return std::string("The tree text has \"") + Peek() + "\" where a name or a bracket must stand.";
  }
  static bool Fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
  }

  // '(' members separated by ',' ')'.
  bool ParseMembers(std::vector<PhyloNode*>* members, int depth, std::string* error) {
    if (depth > kMaxNewickDepth) return Fail(error, "The tree is nested too deeply.");
    pos_ += 1;  // '('
    while (true) {
      PhyloNode* member = nullptr;
      if (!ParseSubtree(&member, depth + 1, error)) return false;
      members->push_back(member);
      SkipSpace();
      if (Peek() == ',') {
        pos_ += 1;
        continue;
      }
      if (Peek() == ')') {
        pos_ += 1;
        return true;
      }
      return Fail(error, Unexpected());
    }
  }

  // A subtree: a leaf, or '(' members ')' with its label and length. The
  // leaf and the finishing of an inner node are kept out of line, so that
  // each nesting level's frame holds only its members: a tree nested to the
  // limit must fit the stack in every build.
  bool ParseSubtree(PhyloNode** node, int depth, std::string* error) {
    SkipSpace();
    if (Peek() != '(') return ParseLeaf(node, error);
    std::vector<PhyloNode*> members;
    if (!ParseMembers(&members, depth, error)) return false;
    return FinishInner(members, node, error);
  }

  [[gnu::noinline]] bool FinishInner(const std::vector<PhyloNode*>& members, PhyloNode** node, std::string* error) {
    if (members.size() != 2) {
      return Fail(error, "A node inside the tree has " + std::to_string(members.size()) +
                             " branches; only two may meet below the top of the tree.");
    }
    TreeCounters& c = Counters();
    c.internalCounter += 1;
    c.nodeCounter += 1;
    PhyloNode* inner = MakeInner(members[0], members[1]);
    std::string length;
    if (!ParseLabelAndLength(&length, error)) return false;
    if (!length.empty()) inner->branchLength = std::strtof(length.c_str(), nullptr);
    *node = inner;
    return true;
  }

  [[gnu::noinline]] bool ParseLeaf(PhyloNode** node, std::string* error) {
    std::string name;
    if (!ParseName(&name, error)) return false;
    if (name.empty()) return Fail(error, Unexpected());
    std::string length;
    if (!ParseLength(&length, error)) return false;
    *node = MakeLeaf(name, length);
    return true;
  }

  // A quoted name ('' stands for a quote) or the characters up to the next
  // punctuation, without white space.
  bool ParseName(std::string* name, std::string* error) {
    SkipSpace();
    if (Peek() == '\'') {
      pos_ += 1;
      while (true) {
        if (Peek() == '\0') return Fail(error, "A quoted name of the tree has no closing quote.");
        if (Peek() == '\'') {
          if (text_[pos_ + 1] != '\'') break;
          pos_ += 1;
        }
        *name += Peek();
        pos_ += 1;
      }
      pos_ += 1;
      return true;
    }
    while (Peek() && !IsNewickPunctuation(Peek())) {
      if (!IsNewickSpace(Peek())) *name += Peek();
      pos_ += 1;
    }
    return true;
  }

  // An optional ':' and the length text up to the next ',', ')' or ';'.
  bool ParseLength(std::string* length, std::string*) {
    SkipSpace();
    if (Peek() != ':') return true;
    pos_ += 1;
    SkipSpace();
    while (Peek() && Peek() != ',' && Peek() != ')' && Peek() != ';' && Peek() != '[' && !IsNewickSpace(Peek())) {
      *length += Peek();
      pos_ += 1;
    }
    return true;
  }

  // After ')': an optional label (a support value), dropped, and a length.
  bool ParseLabelAndLength(std::string* length, std::string* error) {
    std::string label;
    if (!ParseName(&label, error)) return false;
    return ParseLength(length, error);
  }

  PhyloNode* MakeLeaf(const std::string& name, const std::string& length) {
    TreeCounters& c = Counters();
    PhyloNode* leaf = owner_.Keep(CreateTreeNode(name, length));
    leaf->nodeIndex = leaf->newIndex = c.leafCounter;
    c.leafCounter += 1;
    leaf->fame = c.leafCounter;
    // The position of the last sequence of the leaf's name, by a table made
    // once per tree (a tree of many leaves over many sequences).
    if (!positionsMade_) {
      int position = 1;
      for (Sequence* s : SequenceList()) positions_[Lower(s->label)] = position++;
      positionsMade_ = true;
    }
    auto found = positions_.find(Lower(name));
    if (found != positions_.end()) leaf->fame = found->second;
    leaf->isLeaf = true;
    return leaf;
  }

  PhyloNode* MakeInner(PhyloNode* first, PhyloNode* second) {
    TreeCounters& c = Counters();
    PhyloNode* inner = owner_.Keep(CreateTreeNode(FormatNodeName(c.internalCounter), ""));
    inner->nodeIndex = c.internalCounter - 1;
    inner->newIndex = c.nodeCounter - 1;
    inner->firstChild = first;
    inner->secondChild = second;
    return inner;
  }

  static std::string Lower(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  }

  const char* text_;
  size_t pos_ = 0;
  bool positionsMade_ = false;
  std::unordered_map<std::string, int> positions_;
  PhyloTree* tree_;
  NodeOwner owner_;
};

}  // namespace

bool ParseNewick(PhyloTree* tree, const char* text, std::string* error) {
  tree->root = nullptr;
  TreeCounters& c = Counters();
  c.internalCounter = 0;
  c.nodeCounter = 0;
  if (text == nullptr) text = "";
  if (!CheckBrackets(text)) {
    char message[64];
    std::snprintf(message, sizeof message, "There are no equal numbers of %c and %c.", '(', ')');
    if (error) *error = message;
    return false;
  }
  NewickParser parser(text, tree);
  return parser.Parse(error);
}

std::string NewickName(const std::string& name) {
  bool plain = !name.empty();
  for (char c : name)
    if (IsNewickPunctuation(c) || IsNewickSpace(c) || static_cast<unsigned char>(c) < 0x20) plain = false;
  if (plain) return name;
  std::string quoted = "'";
  for (char c : name) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

namespace {

void WriteSubtree(const PhyloTree* tree, const PhyloNode* node, int depth, std::string* out) {
  out->append(static_cast<size_t>(depth), '\t');
  bool unrootedRoot = tree && node == tree->root && tree->HiddenNode() != nullptr;
  if (node->HasChildren()) {
    *out += "(\n";
    if (node->firstChild) WriteSubtree(tree, node->firstChild, depth + 1, out);
    *out += ",\n";
    if (unrootedRoot) {
      const PhyloNode* hidden = node->secondChild;
      WriteSubtree(tree, hidden->firstChild, depth + 1, out);
      *out += ",\n";
      WriteSubtree(tree, hidden->secondChild, depth + 1, out);
    } else if (node->secondChild) {
      WriteSubtree(tree, node->secondChild, depth + 1, out);
    }
    *out += '\n';
    out->append(static_cast<size_t>(depth), '\t');
    *out += ')';
  } else {
    *out += NewickName(node->name);
  }
  if (!unrootedRoot) {
    char length[64];
    std::snprintf(length, sizeof length, ":%g", static_cast<double>(node->branchLength));
    *out += length;
  }
}

}  // namespace

void WriteNewick(const PhyloTree* tree, const PhyloNode* node, std::string* out) {
  if (node == nullptr) return;
  WriteSubtree(tree, node, NodeDepth(node), out);
}

bool SaveNewick(const PhyloTree* tree, const std::string& path) {
  if (tree == nullptr) {
    ShowWorkspaceMessage("No data to write", "Error");
    return false;
  }
  std::string text;
  WriteNewick(tree, tree->root, &text);
  text += ';';
  return WriteUserFile(path, text);
}

}  // namespace sequence
