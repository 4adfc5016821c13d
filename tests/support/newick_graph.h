// A Newick tree read as a graph, for comparing trees that two programs write
// in their own layouts and rootings: inner nodes are known by the leaves they
// part, branches by the split of the leaves they make.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace test_support {

// Leaves by name, inner nodes in the order of their opening parentheses, each
// inner node with the label written after its closing parenthesis. Every
// node but the first has the length of the branch to the node above it.
struct TreeGraph {
  std::vector<std::string> label;
  std::vector<bool> leaf;
  std::vector<std::vector<int>> next;
  std::vector<int> above;
  std::vector<double> length;
  std::vector<int> inner;  // inner nodes in order of their '('
};

inline bool IsNewickPunctuation(char c) {
  return std::string("(),:;").find(c) != std::string::npos || std::isspace(static_cast<unsigned char>(c));
}

inline TreeGraph ParseNewick(const std::string& text) {
  TreeGraph g;
  std::vector<int> open;
  int last = -1;  // the node a label or length that follows belongs to
  auto add = [&](bool isLeaf) {
    const int v = static_cast<int>(g.label.size());
    g.label.emplace_back();
    g.leaf.push_back(isLeaf);
    g.next.emplace_back();
    g.above.push_back(open.empty() ? -1 : open.back());
    g.length.push_back(0.0);
    if (!open.empty()) {
      g.next[v].push_back(open.back());
      g.next[open.back()].push_back(v);
    }
    return v;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      const int v = add(false);
      g.inner.push_back(v);
      open.push_back(v);
      last = -1;
    } else if (c == ')') {
      last = open.back();
      open.pop_back();
    } else if (c == ':') {
      while (i + 1 < text.size() && std::isspace(static_cast<unsigned char>(text[i + 1]))) ++i;
      std::string number;
      while (i + 1 < text.size() && !IsNewickPunctuation(text[i + 1])) number += text[++i];
      if (last >= 0) g.length[last] = std::strtod(number.c_str(), nullptr);
    } else if (c == ',' || c == ';') {
      last = -1;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      std::string word;
      while (i < text.size() && !IsNewickPunctuation(text[i])) word += text[i++];
      --i;
      if (last >= 0) {
        g.label[last] = word;  // an inner node's label
      } else {
        last = add(true);
        g.label[last] = word;
      }
    }
  }
  return g;
}

// The sorted names of the leaves reached from `start` without passing `from`.
inline std::vector<std::string> LeavesBeyond(const TreeGraph& g, int from, int start) {
  std::vector<std::string> names;
  std::vector<int> stack = {start};
  std::set<int> seen = {from, start};
  while (!stack.empty()) {
    const int u = stack.back();
    stack.pop_back();
    if (g.leaf[u]) names.push_back(g.label[u]);
    for (int w : g.next[u])
      if (seen.insert(w).second) stack.push_back(w);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += n + ",";
  return text;
}

// What an inner node is, whatever the rooting: the sets of leaves that
// removing it leaves apart.
inline std::string NodeKey(const TreeGraph& g, int v) {
  std::vector<std::string> parts;
  for (int start : g.next[v]) parts.push_back(JoinedNames(LeavesBeyond(g, v, start)));
  std::sort(parts.begin(), parts.end());
  std::string key;
  for (const auto& p : parts) key += p + "|";
  return key;
}

// Every branch by the leaves on the side without the first leaf name, with
// its length. The two branches around a root of two sons make one split
// and their lengths add up.
inline std::map<std::string, double> SplitLengths(const TreeGraph& g) {
  std::string reference;
  for (size_t v = 0; v < g.label.size(); ++v)
    if (g.leaf[v] && (reference.empty() || g.label[v] < reference)) reference = g.label[v];
  std::map<std::string, double> splits;
  for (size_t v = 0; v < g.label.size(); ++v) {
    if (g.above[v] < 0) continue;
    std::vector<std::string> side = LeavesBeyond(g, g.above[v], static_cast<int>(v));
    if (std::find(side.begin(), side.end(), reference) != side.end()) {
      std::vector<std::string> other = LeavesBeyond(g, static_cast<int>(v), g.above[v]);
      side.swap(other);
    }
    splits[JoinedNames(side)] += g.length[v];
  }
  return splits;
}

}  // namespace test_support
