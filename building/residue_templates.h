// Residue templates: the three template files (residues inside a chain, the
// ionic N-terminal forms and 5' ends, the ionic C-terminal forms and 3' ends),
// their parser, the parsed template, the cache of 100 templates, and the
// reader of the section index that fills the residue palettes.
//
// A template file is plain text. "[NAME ...]K" opens a section (K: "A" amino
// acid, "N" nucleotide; a "*" after "]" hides it from the palettes); every
// other line of a section is one atom:
//
//   NAMES: ELEMENT [MARKERS] (REF BOND ...) [internal R LEN S ANGLE T TORSION]
//          [FORCEFIELD TYPE CHARGE [improper A B C D]] [FORCEFIELD NONE] ...
//
// A line ending in a backslash goes on on the next line; ";" starts a comment.
// References name an earlier (or later) atom of the section, "." none, "+n"
// and "-n" the atom with marker digit n of the next or previous residue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "building/building_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct ResidueNode; }
namespace core { struct TreeNode; }

namespace building {

inline constexpr int kTemplateNames = 10;       // names of one atom
inline constexpr int kTemplateNeighbours = 12;  // neighbours of one atom
inline constexpr int kTemplateInternals = 4;    // internal-coordinate entries of one atom
inline constexpr int kTemplateForceFields = 7;  // force-field slots (kinds 0-6)
inline constexpr int kTemplateCacheSize = 100;
inline constexpr int kTemplateSectionNames = 6;
inline constexpr size_t kTemplateLineLimit = 1023;

// Reference words of neighbour lists and coordinate entries.
inline constexpr uint32_t kTemplateRefNone = 0xFFFF;
inline constexpr uint32_t kTemplateRefNext = 0x8000;      // + marker digit
inline constexpr uint32_t kTemplateRefPrevious = 0x4000;  // + marker digit
inline constexpr uint32_t kTemplateRefPending = 0xC000;   // + pending slot, while parsing
inline constexpr uint32_t kTemplateRefIndexMask = 0x3FFF;

inline bool IsTemplateAtomIndex(uint32_t ref) { return ref < kTemplateRefPrevious; }
inline bool IsTemplateNextRef(uint32_t ref) { return (ref & 0xC000) == kTemplateRefNext; }
inline bool IsTemplatePreviousRef(uint32_t ref) { return (ref & 0xC000) == kTemplateRefPrevious; }

// Template kinds.
inline constexpr int32_t kTemplateOther = 0;
inline constexpr int32_t kTemplateAminoAcid = 1;
inline constexpr int32_t kTemplateNucleotide = 2;

// Link flags: some neighbour list refers to the next (bit 0) or previous
// (bit 1) residue.
inline constexpr uint32_t kTemplateLinksNext = 1;
inline constexpr uint32_t kTemplateLinksPrevious = 2;

// Atom flag bits of a template atom.
inline constexpr uint8_t kTemplateAtomO = 0x1;
inline constexpr uint8_t kTemplateAtomMarker = 0x2;
inline constexpr uint8_t kTemplateAtomCartesian = 0x4;
inline constexpr uint8_t kTemplateAtomInternal = 0x8;
inline constexpr uint8_t kTemplateAtomUnited = 0x10;

// Force-field flag bits of a template atom.
inline constexpr uint8_t kTemplateFieldImproper = 0x1;
inline constexpr uint8_t kTemplateFieldNone = 0x2;

// Terminus flags of a residue that choose the variant file.
inline constexpr uint32_t kTerminusPlus = 8;    // N-terminal ionic form ("+")
inline constexpr uint32_t kTerminusMinus = 16;  // C-terminal ionic form ("-")

struct ResidueTemplateAtom {
  uint32_t names[kTemplateNames];  // string-pool offsets, upper case, 0 for an empty slot
  uint32_t neighbours[kTemplateNeighbours];
  uint32_t bondRefs[kTemplateInternals];
  uint32_t angleRefs[kTemplateInternals];
  uint32_t torsionRefs[kTemplateInternals];
  uint32_t improperRefs[kTemplateForceFields][3];
  double bondLengths[kTemplateInternals];  // Angstrom
  double bondAngles[kTemplateInternals];   // radians
  double torsions[kTemplateInternals];     // radians
  double position[3];
  double charges[kTemplateForceFields];
  AtomNode* builtAtom;  // work field: the residue atom paired with or built for it
  uint8_t forceFieldFlags[kTemplateForceFields];
  uint8_t typeIndex[kTemplateForceFields];
  uint8_t bondKinds[kTemplateNeighbours];
  uint8_t element;
  uint8_t atomFlags;
  int8_t neighbourCount;
  int8_t internalCount;
};

struct ResidueTemplate {
  int32_t kind = kTemplateOther;
  uint32_t linkFlags = 0;
  int32_t markers[10];  // atom index of each marker digit, 0xFFFF when none
  int32_t cacheSlot = -1;
  std::vector<ResidueTemplateAtom> atoms;

  int32_t AtomCount() const { return static_cast<int32_t>(atoms.size()); }
  // The template atom of marker digit `n`, or null.
  const ResidueTemplateAtom* MarkedAtom(int n) const;
  ResidueTemplateAtom* MarkedAtom(int n);
};

// Variant of a cache entry: 0 plain, +1 N-terminal, -1 C-terminal.
int32_t TemplateVariantOf(uint32_t terminusFlags);

// The path of a variant's template file (data/templates/ of the program
// folder, the user's overlay first).
std::string ResidueTemplateFilePath(int32_t variant);

// The template of a residue name (a string-pool offset) in the variant the
// terminus flags choose, parsed on first use and kept in the cache. A name
// that no section carries raises 12640 unless `quiet` (then null). Parse
// errors raise 12720, 12656, 12672, 12688, 12704 or 15072 with the name, line
// and path; a missing file raises the open error. A failed load leaves no
// entry behind.
ResidueTemplate* LoadResidueTemplate(uint32_t nameOffset, uint32_t terminusFlags, bool quiet);
// The same by name text.
ResidueTemplate* LoadResidueTemplateNamed(const char* name, uint32_t terminusFlags, bool quiet);

// Holders that keep a template across other loads bracket their use.
void AcquireResidueTemplate(ResidueTemplate* t);
void ReleaseResidueTemplate(ResidueTemplate* t);

// Whether cache slot `slot` holds `nameOffset` in `variant`.
bool TemplateCacheEntryMatches(int32_t slot, uint32_t nameOffset, int32_t variant);

// The residue's atom named like the first name of the template atom of
// marker `n` (the template of the residue's name and terminus flags, loaded
// quietly), or null.
AtomNode* FindMarkedAtom(ResidueNode* residue, int n);
// The first atom under `node` (pre-order) whose name is `nameOffset`; null
// for 0.
AtomNode* FindAtomByName(TreeNode* node, uint32_t nameOffset);

// Parses template text (the whole file) into the section named `name`
// (compared without case); null when no section has it. `path` names the
// text in messages. Used by the loader and by tests of the format.
struct ParsedTemplateSection {
  std::vector<uint32_t> sectionNames;
  ResidueTemplate* parsed = nullptr;
};
bool ParseResidueTemplateText(const std::string& text, const std::string& path, const char* name,
                              ParsedTemplateSection* out);
// The same over the text's physical lines.
bool ParseResidueTemplateLines(const std::vector<std::string>& lines, const std::string& path, const char* name,
                               ParsedTemplateSection* out);

// One entry of a residue palette.
struct ResidueButtonEntry {
  uint32_t name = 0;
  void* window = nullptr;
  uint32_t linkFlags = 0;
};
// Reads the section index of a template file from its current position: the
// first name of every section whose text after "]" holds `kindLetter` and no
// "*", at most `maximum` entries (warning 13072 with the next line after the
// last one stored). Amino-acid names are upper case; other names take a lower
// first letter and upper case after it ("dA").
std::vector<ResidueButtonEntry> ReadResidueTemplateIndex(std::FILE* file, int32_t maximum, char kindLetter);

// Lists the names of the plain file's sections of a kind letter ("A" or "N",
// hidden sections left out) in the kind's letter case ("Val", "dA"); the
// callback answers 0 to stop (the listing then answers 0).
using TemplateNameCallback = int32_t (*)(const char* name, void* data);
int32_t GetResidueTemplateNames(char kindLetter, TemplateNameCallback callback, void* data);

// Frees every cached template (shutdown, tests).
void FreeResidueTemplateCache();
// Number of templates in the cache (tests).
int32_t CountCachedResidueTemplates();

}  // namespace building
