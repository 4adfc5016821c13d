#include "mlphylo/tree_io.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mlphylo/engine_state.h"
#include "mlphylo/run_report.h"

namespace mlphylo {
namespace {

bool IsNonPrinting(int c) { return c != EOF && (c <= ' ' || c == 127); }
bool IsQuote(int c) { return c == '"' || c == '\''; }

// Number at the start of a label (no number counts as 0), clamped to the int
// range so that an absurd number cannot overflow.
long LeadingNumber(const std::string& label) {
  errno = 0;
  long value = std::strtol(label.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT_MAX || value < INT_MIN) return -1;
  return value;
}

void AppendBranch(MLTree& t, int father, int son) {
  t.branches.push_back({father, son});
  t.nodes[son].ibranch = t.nbranch++;
  t.nodes[son].father = father;
  t.nodes[father].sons.push_back(son);
  t.nodes[father].nson++;
}

}  // namespace

int IsNameNumber(const std::string& label) {
  const int ns = Engine().data.ns;
  if (ns <= 0) CodemlFail("ns=0 in IsNameNumber");
  int result;
  size_t underscore = label.find('_');
  bool digitsBefore = underscore != std::string::npos;
  for (size_t i = 0; digitsBefore && i < underscore; i++)
    if (!std::isdigit(static_cast<unsigned char>(label[i]))) digitsBefore = false;
  if (digitsBefore) {
    result = 2;
  } else {
    result = 0;
    for (char c : label)
      if (!std::isdigit(static_cast<unsigned char>(c))) result = 1;
  }
  if (result != 1) {
    long number = LeadingNumber(label);
    if (number < 1 || number > ns) CodemlFail("species number outside range.");
  }
  return result;
}

int ReadNewickTree(FILE* treeFile, int& hasBranchLengths, int& hasLabels, int /*nameMode*/, int skipRestOfLine) {
  EngineState& e = Engine();
  SitePatterns& d = e.data;
  MLTree& t = e.tree;
  const int ns = d.ns;

  // 1.
  if (ns < 1) CodemlFail("need to know ns before reading tree.");
  const int maxNodes = 2 * ns - 1;
  std::vector<int> cladeLabel;
  try {
    cladeLabel.assign(static_cast<size_t>(maxNodes), 0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom trying to get space for cladelabel");
  }

  // 2. Reset.
  hasBranchLengths = hasLabels = 0;
  t.nnode = ns;
  t.nbranch = 0;
  t.branches.clear();
  // The node records keep their conditional blocks (the leaves' are set before
  // the tree is read); everything else starts afresh.
  if (t.nodes.size() < static_cast<size_t>(maxNodes)) t.nodes.resize(static_cast<size_t>(maxNodes));
  for (MLNode& v : t.nodes) {
    v.father = -1;
    v.ibranch = -1;
    v.nson = 0;
    v.sons.clear();
    v.label = 0;
    v.branch = 0;
    v.age = 0;
  }
  std::vector<int> leafCount(static_cast<size_t>(ns), 0);

  // 3. White space, then the tree must open with '('.
  int c;
  do {
    c = std::fgetc(treeFile);
  } while (c != EOF && std::isspace(c));
  if (c != '(') return -1;
  std::ungetc(c, treeFile);

  // 4. Token loop.
  int level = 0;
  int father = -1;
  int marked = -1;
  std::string label;
  for (;;) {
    c = std::fgetc(treeFile);
    if (c == EOF) return -1;
    if (IsNonPrinting(c) || IsQuote(c)) continue;
    if (c == '(') {
      level++;
      int node = t.nnode++;
      if (t.nnode > maxNodes) CodemlFail("check tree: perhaps too many '('?");
      if (father >= 0)
        AppendBranch(t, father, node);
      else
        t.root = node;
      father = node;
    } else if (c == ')') {
      level--;
      marked = father;
      father = t.nodes[father].father;
    } else if (c == ':' || c == '>') {
      hasBranchLengths = 1;
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1 && marked >= 0) t.nodes[marked].branch = value;
    } else if (c == '#' || c == '<') {
      hasLabels = 1;
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1 && marked >= 0) t.nodes[marked].label = value;
    } else if (c == '$') {
      hasLabels = 1;
      int value = 0;
      if (std::fscanf(treeFile, "%d", &value) == 1 && marked >= 0) cladeLabel[marked] = value;
    } else if (c == '@' || c == '=') {
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1 && marked >= 0) t.nodes[marked].age = value;
    } else if (c == ',') {
    } else if (c == ';' && level != 0) {
      CodemlFail("; in treefile");
    } else {
      // A label, bounded in length; what lies beyond the bound is dropped.
      label.clear();
      for (;;) {
        if (label.size() < static_cast<size_t>(kMaxLabelLength)) label.push_back(static_cast<char>(c));
        c = std::fgetc(treeFile);
        if (c == EOF || c == '\n' || (std::strchr("(),:#$=><;", c) && c != 0)) break;
      }
      if (c != EOF) std::ungetc(c, treeFile);
      while (!label.empty() && IsNonPrinting(static_cast<unsigned char>(label.back()))) label.pop_back();
      if (father < 0) return -1;
      int kind = IsNameNumber(label);
      int leaf = -1;
      if (kind == 2) {
        leaf = static_cast<int>(LeadingNumber(label)) - 1;
        d.spname[leaf] = label.substr(0, kNameLength);
      } else if (kind == 0) {
        leaf = static_cast<int>(LeadingNumber(label)) - 1;
      } else {
        for (int j = 0; j < ns; j++)
          if (d.spname[j] == label) {
            leaf = j;
            break;
          }
        if (leaf < 0) FailWithOutputLine("\nSpecies %s?\n", label.c_str());
      }
      // A second occurrence is refused at once, which keeps the branch list
      // and the sons of every node within their bounds.
      if (leafCount[leaf] > 0) FailWithOutputLine("\nSeq #%d occurs more than once in the tree\n", leaf + 1);
      AppendBranch(t, father, leaf);
      marked = leaf;
      leafCount[leaf]++;
    }
    if (level <= 0) break;
  }

  // 5. Marks after the root's closing parenthesis.
  for (;;) {
    c = std::fgetc(treeFile);
    if (c == EOF || c == '\n') break;
    if (IsNonPrinting(c) || IsQuote(c)) continue;
    if (c == ':' || c == '>') {
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1) t.nodes[t.root].branch = value;
    } else if (c == '#' || c == '<') {
      hasLabels = 1;
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1) t.nodes[t.root].label = value;
    } else if (c == '$') {
      CodemlFail("why do you label the whole tree?");
    } else if (c == '@' || c == '=') {
      double value = 0;
      if (std::fscanf(treeFile, "%lf", &value) == 1) t.nodes[t.root].age = value;
    } else if (c == ';') {
      break;
    } else {
      std::ungetc(c, treeFile);
      break;
    }
  }
  if (skipRestOfLine && c != EOF && c != '\n') {
    while ((c = std::fgetc(treeFile)) != EOF && c != '\n') {
    }
  }

  // 6. Every sequence must be a leaf, once.
  for (int j = 0; j < ns; j++) {
    if (leafCount[j] > 1) FailWithOutputLine("\nSeq #%d occurs more than once in the tree\n", j + 1);
    if (leafCount[j] == 0) {
      ShowMessageBox(Format("\nA Sequence labelled node#%d is not a leaf in the current tree\n"
                            "Active sequences should correspond to leaves of current tree",
                            j + 1),
                     "Error");
      return -1;
    }
  }

  // 7.
  if (t.nbranch > 2 * ns - 2) StdOut("nbranch %d\ntoo many branches in tree?\n", t.nbranch);
  return 0;
}

int WriteNewickSubtree(FILE* fout, int node, int names, int printOption) {
  const EngineState& e = Engine();
  const MLTree& t = e.tree;
  const int ns = e.data.ns;
  std::fputc('(', fout);
  const MLNode& v = t.nodes[node];
  for (int i = 0; i < v.nson; i++) {
    int son = v.sons[i];
    if (i > 0) std::fputs(", ", fout);
    if (son >= ns) {
      WriteNewickSubtree(fout, son, names, printOption);
      if (printOption == 2) std::fprintf(fout, " %d ", son + 1);
    } else if (names) {
      if (printOption == 2) std::fprintf(fout, "%d_", son + 1);
      std::fputs(e.data.spname[son].c_str(), fout);
    } else {
      std::fprintf(fout, "%d", son + 1);
    }
    if (printOption == 1 || printOption == 2) std::fprintf(fout, ": %.6f", t.nodes[son].branch);
  }
  std::fputc(')', fout);
  return 0;
}

int WriteNewickTreeCodeml(FILE* fout, int names, int printOption) {
  const MLTree& t = Engine().tree;
  WriteNewickSubtree(fout, t.root, names, printOption);
  if (printOption == 2) std::fprintf(fout, " %d ", t.root + 1);
  if ((printOption == 1 || printOption == 2) && t.nodes[t.root].branch > 1e-8)
    std::fprintf(fout, ": %.6f", t.nodes[t.root].branch);
  std::fputc(';', fout);
  return 0;
}

void WriteBranchList(FILE* fout) {
  const MLTree& t = Engine().tree;
  for (int i = 0; i < t.nbranch; i++) std::fprintf(fout, " %3d..%-3d", t.branches[i][0] + 1, t.branches[i][1] + 1);
}

void BranchesToNodes() {
  MLTree& t = Engine().tree;
  t.nnode = t.nbranch + 1;
  for (int i = 0; i < t.nnode; i++) {
    MLNode& v = t.nodes[i];
    v.father = -1;
    v.ibranch = -1;
    v.nson = 0;
    v.sons.clear();
  }
  for (int i = 0; i < t.nbranch; i++) {
    int a = t.branches[i][0], b = t.branches[i][1];
    t.nodes[a].sons.push_back(b);
    t.nodes[a].nson++;
    t.nodes[b].father = a;
    t.nodes[b].ibranch = i;
  }
}

void RerootTree(int newRoot) {
  EngineState& e = Engine();
  MLTree& t = e.tree;
  const int oldRoot = t.root;
  if (newRoot == oldRoot) return;

  // 2. Reverse the branches on the path up to the old root.
  std::vector<int> path;  // newRoot ... oldRoot
  for (int b = newRoot; b != -1; b = t.nodes[b].father) path.push_back(b);
  for (size_t i = 0; i + 1 < path.size(); i++) {
    int b = path[i], a = path[i + 1];
    int ib = t.nodes[b].ibranch;
    t.branches[ib] = {b, a};
    if (a >= e.data.ns && a < static_cast<int>(e.lk.conditionalsCurrent.size()))
      e.lk.conditionalsCurrent[a] = 0;
  }

  // 3.
  t.root = newRoot;
  BranchesToNodes();

  // 4. Each node on the path takes the length and label of its new father's
  // old branch.
  for (size_t i = path.size() - 1; i > 0; i--) {
    MLNode& v = t.nodes[path[i]];
    const MLNode& next = t.nodes[path[i - 1]];
    v.branch = next.branch;
    v.label = next.label;
  }
  t.nodes[newRoot].branch = -1;
  t.nodes[newRoot].label = -1;
}

int SetTimeParameters() {
  MLRunOptions& com = Engine().com;
  com.ntime = 0;
  com.method = 0;
  return 0;
}

}  // namespace mlphylo
