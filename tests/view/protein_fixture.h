// Proteins for the backbone tests: the atoms of a PDB text laid out as
// residues of one molecule, bonded the way the templates bond them (by
// distance inside a residue, the carbonyl C=O double, C to the next N when
// they are close), each residue's secondary structure and style taken from
// the HELIX and SHEET records (sheet Thick Ribbons, helix Alpha Cylinder,
// the rest Random Coil).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/atoms_bonds.h"
#include "core/node_records.h"
#include "core/object_heap.h"
#include "core/string_pool.h"
#include "view/display_state.h"

namespace protein_fixture {

// A file that cannot be opened gives an empty string, from which LoadProtein makes a molecule
// without residues.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cuts a fixed column range, counted from zero, and trims the spaces: " CA " gives "CA". A line
// that ends before the range, or a blank range, gives an empty string.
inline std::string Field(const std::string& line, size_t from, size_t count) {
  if (line.size() <= from) return {};
  std::string f = line.substr(from, count);
  const size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
}

// The first character that is not a digit decides the atomic number, so "CA" is carbon and "1HB"
// is hydrogen. Anything unlisted also counts as hydrogen, so two-letter elements are not told
// apart.
inline int ElementOfName(const std::string& name) {
  for (char c : name) {
    if (std::isdigit(static_cast<unsigned char>(c))) continue;
    switch (c) {
      case 'C': return 6;
      case 'N': return 7;
      case 'O': return 8;
      case 'S': return 16;
      case 'P': return 15;
      default: return 1;
    }
  }
  return 1;
}

inline double Gap(const AtomNode* a, const AtomNode* b) {
  return std::sqrt((a->point.x - b->point.x) * (a->point.x - b->point.x) +
                   (a->point.y - b->point.y) * (a->point.y - b->point.y) +
                   (a->point.z - b->point.z) * (a->point.z - b->point.z));
}

// Compares pool offsets instead of text. Offset 0 means the name was never pooled, so it must not
// match atoms whose own offset is 0. Returns null when the residue lacks the atom.
inline AtomNode* Named(ResidueNode* residue, const char* name) {
  const uint32_t offset = FindPooledString(name);
  for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling)
    if (n->kind == kAtomNodeType && offset != 0 && static_cast<AtomNode*>(n)->nameOffset == offset)
      return static_cast<AtomNode*>(n);
  return nullptr;
}

// The residues of chain `chain` (every chain when 0) of the PDB text, in file
// order, under a new molecule of `workspace`.
inline std::vector<ResidueNode*> LoadProtein(WorkspaceNode* workspace, const std::string& text, char chain = 0) {
  struct Range {
    char chain;
    int first, last;
    int32_t secondary, style;
  };
  // Ranges are gathered while reading and applied afterwards, so the records may come in any order
  // relative to the atoms.
  std::vector<Range> ranges;
  std::vector<ResidueNode*> residues;
  MoleculeNode* molecule = NewMolecule(workspace, "protein");
  // The key is chain, residue number and insertion code, so residues 52 and 52A stay separate.
  std::map<std::tuple<char, int, char>, ResidueNode*> byKey;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string record = line.substr(0, 6);
    if (record == "HELIX ") {
      // Offsets are one less than the PDB column numbers: chain in column 20, first residue in
      // 22-25, last in 34-37. A blank number makes std::stoi throw.
      ranges.push_back({line[19], std::stoi(Field(line, 21, 4)), std::stoi(Field(line, 33, 4)), kSecondaryHelix,
                        kRibbonAlphaCylinder});
    } else if (record == "SHEET ") {
      ranges.push_back({line[21], std::stoi(Field(line, 22, 4)), std::stoi(Field(line, 33, 4)), kSecondarySheet,
                        kRibbonThick});
    } else if (record == "ATOM  ") {
      const char chainId = line[21];
      if (chain != 0 && chainId != chain) continue;
      const int number = std::stoi(Field(line, 22, 4));
      const auto key = std::make_tuple(chainId, number, line[26]);
      // A reference into the map, so the residue allocated below is stored under its key and later
      // atoms find it.
      ResidueNode*& residue = byKey[key];
      if (residue == nullptr) {
        residue = AllocateNodeOf<ResidueNode>(kResidueNodeType);
        LinkNode(residue, molecule, kLinkAppend);
        residue->nameOffset = InternString(Field(line, 17, 3).c_str());
        // Counts from zero within the molecule, while sequenceNumber keeps the number from the
        // file, which may start anywhere or have gaps.
        residue->number = molecule->residueCount++;
        residue->sequenceNumber = number;
        residue->chainId = chainId;
        residue->residueKind = kResidueAminoAcid;
        residue->ribbonStyle = kRibbonRandomCoil;
        residue->point.colourWord = kColourByElement;
        residues.push_back(residue);
      }
      const std::string name = Field(line, 12, 4);
      AtomNode* atom = NewAtom(residue, ElementOfName(name));
      atom->nameOffset = InternString(name.c_str());
      atom->point.x = std::stod(Field(line, 30, 8));
      atom->point.y = std::stod(Field(line, 38, 8));
      atom->point.z = std::stod(Field(line, 46, 8));
    }
  }
  for (ResidueNode* residue : residues) {
    // Both ends are inclusive. There is no break, so where ranges overlap the later record wins.
    for (const Range& r : ranges) {
      if (r.chain == residue->chainId && residue->sequenceNumber >= r.first && residue->sequenceNumber <= r.last) {
        residue->secondaryStructure = r.secondary;
        residue->ribbonStyle = r.style;
      }
    }
    std::vector<AtomNode*> atoms;
    for (TreeNode* n = residue->firstChild; n != nullptr; n = n->nextSibling)
      atoms.push_back(static_cast<AtomNode*>(n));
    // Starting j at i + 1 visits each pair once. The cutoff of 1.9 takes in a C-S bond of about
    // 1.8 but not CA to O at about 2.4.
    for (size_t i = 0; i < atoms.size(); ++i)
      for (size_t j = i + 1; j < atoms.size(); ++j)
        if (Gap(atoms[i], atoms[j]) < 1.9) SetBondOrder(atoms[i], atoms[j], kBondSingle, true, false, false, true);
    // Must follow the distance pass, which has already joined C and O with a single bond.
    if (AtomNode* c = Named(residue, "C"))
      if (AtomNode* o = Named(residue, "O")) SetBondOrder(c, o, kBondDouble, true, false, false, true);
  }
  // Writing i + 1 < size() keeps an empty list from wrapping around, as size() - 1 would.
  for (size_t i = 0; i + 1 < residues.size(); ++i) {
    AtomNode* c = Named(residues[i], "C");
    AtomNode* n = Named(residues[i + 1], "N");
    // A peptide bond is about 1.33 long, so the limit of 2.0 leaves chain breaks and the step from
    // one chain to the next unbonded.
    if (c != nullptr && n != nullptr && Gap(c, n) < 2.0) SetBondOrder(c, n, kBondSingle, true, false, false, true);
  }
  return residues;
}

inline std::string HivProteaseText() { return ReadText(std::string(QUELMAR_TEST_DATA) + "/view/hiv_protease_a.pdb"); }

}  // namespace protein_fixture
