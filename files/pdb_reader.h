// The reader of Protein Data Bank files. It builds molecules, residues and
// atoms in a private workspace from the ATOM, HETATM, TER, SSBOND, HELIX,
// SHEET, TURN and CONECT records, completes every residue from its template,
// bonds through templates, SSBOND and CONECT records, and moves the molecules
// into the system only when the whole file was read: a failed or cancelled
// read leaves the system as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/read_monitor.h"
#include "files/files_namespace.h"

namespace core { struct WorkspaceNode; }

namespace files {

// What the reading of a PDB text needs to know of the system it goes into:
// the highest place a residue of the system took in a file read before (its
// residues' places come after it).
struct PdbReadOptions {
  int32_t placeBase = 0;
};

// A PDB file read: its molecules, with every residue completed from its
// template and bonded, in a private workspace of their own; the header lines
// that become the comment; what the read found to say. Owns the workspace
// until the document takes it.
struct PdbStructure {
  PdbStructure() = default;
  PdbStructure(PdbStructure&& other) noexcept;
  PdbStructure(const PdbStructure&) = delete;
  PdbStructure& operator=(const PdbStructure&) = delete;
  PdbStructure& operator=(PdbStructure&&) = delete;
  ~PdbStructure();

  WorkspaceNode* workspace = nullptr;
  std::vector<std::string> comments;
  int32_t atomCount = 0;
  std::string unmatched;  // the residues that match no template, as the status line lists them
  std::string crowded;    // how many added heavy atoms stay crowded, and the first, for the status line
  bool complete = false;  // false when the user broke the read off (nothing was kept)
  bool residueCentresCurrent = false;  // every residue's centre is up to date
};

// The text as a structure, without touching the system (the residue
// templates, the string pool and the element table are read). Diagnostics
// and progress go to the monitor. Errors (14640, 14656, 16448) pass on.
PdbStructure ParsePdbText(const std::string& text, const char* fileName, const PdbReadOptions& options,
                          ReadMonitor& monitor);
// The document step: the structure's molecules join the system (beside
// those there with translate-molecules), its header lines the comment; the
// change is announced and the view fitted.
void TakePdbStructure(PdbStructure& structure, ReadMonitor& monitor);

// Reads the file into the system. Answers 1 when the file was read, 0 when
// the user broke the read off (nothing changed). Errors (14640, 14656, 16448)
// pass on after the private workspace is freed.
int32_t ReadPdbFile(std::FILE* stream, const char* fileName, ReadMonitor& monitor);
// The same over text in memory (tests, fuzzing).
int32_t ReadPdbText(const std::string& text, const char* fileName, ReadMonitor& monitor);
// The highest place a residue of `workspace` took in the PDB file it was
// read from (0 when none came from one): the residues of a file read next
// into the same system come after it.
int32_t HighestFilePlace(const WorkspaceNode* workspace);

}  // namespace files
