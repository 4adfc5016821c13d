#include "mlphylo/tree_io.h"

#include <cctype>
#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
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

namespace {

// The tree file's text with a read position and the number of the line it
// is on.
struct TreeText {
  std::string text;
  size_t pos = 0;
  int line = 1;

  int Get() {
    if (pos >= text.size()) return EOF;
    int c = static_cast<unsigned char>(text[pos++]);
    if (c == '\n') line++;
    return c;
  }
  void Unget(int c) {
    if (c == EOF || pos == 0) return;
    pos--;
    if (c == '\n') line--;
  }
  // Skips white space and comments in square brackets; false when a comment
  // is never closed.
  bool SkipSpaceAndComments() {
    for (;;) {
      int c = Get();
      if (c == '[') {
        int opened = line;
        while ((c = Get()) != EOF && c != ']') {
        }
        if (c == EOF) {
          line = opened;
          return false;
        }
      } else if (c == EOF || !std::isspace(c)) {
        Unget(c);
        return true;
      }
    }
  }
  // A number as "%lf" reads it, after white space; false when none is there.
  bool Number(double& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) Get();
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    value = std::strtod(start, &end);
    if (end == start) return false;
    for (const char* q = start; q < end; q++) Get();
    return true;
  }
};

std::string ReadAll(FILE* file) {
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  return text;
}

// What a failure message shows of a character.
std::string Shown(int c) {
  if (c > ' ' && c < 127) return Format("'%c'", c);
  return Format("character %d", c);
}

}  // namespace

int ReadNewickTree(FILE* treeFile, int& hasBranchLengths, int& hasLabels, int /*nameMode*/, int skipRestOfLine) {
  EngineState& e = Engine();
  SitePatterns& d = e.data;
  MLTree& t = e.tree;
  const int ns = d.ns;
  (void)skipRestOfLine;  // the one tree is read; nothing after it is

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
  // Per node: whether a length was read for the branch above it, and the
  // line where the node was read (its label, or its closing parenthesis).
  std::vector<uint8_t> lengthRead(static_cast<size_t>(maxNodes), 0);
  std::vector<int> nodeLine(static_cast<size_t>(maxNodes), 0);

  TreeText in;
  in.text = ReadAll(treeFile);

  // 3. White space and comments, then the tree must open with '('.
  if (!in.SkipSpaceAndComments()) CodemlFail("line %d: a comment '[' in the tree file is never closed", in.line);
  int c = in.Get();
  if (c == EOF) return -1;
  if (c != '(') CodemlFail("line %d: a tree must begin with '(' (found %s)", in.line, Shown(c).c_str());
  in.Unget(c);

  auto readLength = [&](int node) {
    double value = 0;
    if (!in.Number(value)) {
      int next = in.Get();
      CodemlFail("line %d: no branch length after ':' (found %s)", in.line, next == EOF ? "the end of the file" : Shown(next).c_str());
    }
    if (node >= 0) {
      t.nodes[node].branch = value;
      lengthRead[node] = 1;
    }
  };

  // 4. Token loop.
  int level = 0;
  int father = -1;
  int marked = -1;
  bool justClosed = false;  // the last token was ')'
  std::string label;
  for (;;) {
    if (!in.SkipSpaceAndComments()) CodemlFail("line %d: a comment '[' in the tree file is never closed", in.line);
    c = in.Get();
    if (c == EOF) return -1;
    bool closed = false;
    if (IsNonPrinting(c) || IsQuote(c)) {
      continue;
    } else if (c == '(') {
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
      nodeLine[marked] = in.line;
      father = t.nodes[father].father;
      closed = true;
    } else if (c == ':' || c == '>') {
      hasBranchLengths = 1;
      readLength(marked);
    } else if (c == '#' || c == '<') {
      hasLabels = 1;
      double value = 0;
      if (in.Number(value) && marked >= 0) t.nodes[marked].label = value;
    } else if (c == '$') {
      hasLabels = 1;
      double value = 0;
      if (in.Number(value) && marked >= 0 && std::fabs(value) < INT_MAX) cladeLabel[marked] = static_cast<int>(value);
    } else if (c == '@' || c == '=') {
      double value = 0;
      if (in.Number(value) && marked >= 0) t.nodes[marked].age = value;
    } else if (c == ',') {
    } else if (c == ';' && level != 0) {
      CodemlFail("; in treefile");
    } else {
      // A label, bounded in length; what lies beyond the bound is dropped.
      label.clear();
      const int labelLine = in.line;
      for (;;) {
        if (label.size() < static_cast<size_t>(kMaxLabelLength)) label.push_back(static_cast<char>(c));
        c = in.Get();
        if (c == EOF || c == '\n' || (std::strchr("(),:#$=><;[", c) && c != 0)) break;
      }
      in.Unget(c);
      while (!label.empty() && (IsNonPrinting(static_cast<unsigned char>(label.back())) || IsQuote(label.back())))
        label.pop_back();
      if (justClosed) {
        // A label right after ')' names the group or gives its support: it
        // belongs to the inner node, never to a sequence.
        char* end = nullptr;
        double value = std::strtod(label.c_str(), &end);
        if (end != label.c_str() && *end == '\0') {
          t.nodes[marked].label = value;
          hasLabels = 1;
        }
      } else {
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
        nodeLine[leaf] = labelLine;
        leafCount[leaf]++;
      }
    }
    justClosed = closed;
    if (level <= 0) break;
  }

  // 5. Marks after the root's closing parenthesis, up to the end of its line.
  for (;;) {
    c = in.Get();
    if (c == EOF || c == '\n') break;
    if (c == '[') {
      in.Unget(c);
      if (!in.SkipSpaceAndComments()) CodemlFail("line %d: a comment '[' in the tree file is never closed", in.line);
      continue;
    }
    if (IsNonPrinting(c) || IsQuote(c)) continue;
    if (c == ':' || c == '>') {
      double value = 0;
      if (in.Number(value)) t.nodes[t.root].branch = value;
    } else if (c == '#' || c == '<') {
      hasLabels = 1;
      double value = 0;
      if (in.Number(value)) t.nodes[t.root].label = value;
    } else if (c == '$') {
      CodemlFail("why do you label the whole tree?");
    } else if (c == '@' || c == '=') {
      double value = 0;
      if (in.Number(value)) t.nodes[t.root].age = value;
    } else if (c == ';') {
      break;
    } else if (justClosed && (std::isalnum(c) || c == '.' || c == '_')) {
      // The root's own label (a name or a support value): read and dropped.
      while ((c = in.Get()) != EOF && !std::strchr("(),:#$=><;[\n", c)) {
      }
      in.Unget(c);
    } else {
      break;
    }
    justClosed = false;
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

  // A tree with branch lengths gives one to every branch: a missing length
  // would be taken as 0 and silently join the node to its father.
  if (hasBranchLengths) {
    for (int v = 0; v < t.nnode; v++) {
      if (v == t.root || lengthRead[v]) continue;
      if (v < ns) CodemlFail("%s on line %d has no branch length", d.spname[v].c_str(), nodeLine[v]);
      CodemlFail("the group closed on line %d has no branch length", nodeLine[v]);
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
