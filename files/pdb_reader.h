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

// What the reader reports while it reads and how it learns that the user
// stopped it. The interactive monitor shows statuses on the status line,
// lets one window message through per line and per residue and answers
// Cancel; tests pass a recording one.
class PdbReadMonitor {
 public:
  virtual ~PdbReadMonitor() = default;
  // A numbered status with its formatted text.
  virtual void Status(int32_t id, const std::string& text) {
    (void)id;
    (void)text;
  }
  // Called once per line and per residue: true when the user stopped the read.
  virtual bool Cancelled() { return false; }
};

// The monitor the File commands use: statuses on the status line, one window
// message per call, Cancel through SetPdbReadBreak.
PdbReadMonitor& InteractivePdbReadMonitor();

// Reads the file into the system. Answers 1 when the file was read, 0 when
// the user broke the read off (nothing changed). Errors (14640, 14656, 16448)
// pass on after the private workspace is freed.
int32_t ReadPdbFile(std::FILE* stream, const char* fileName, PdbReadMonitor& monitor);
int32_t ReadPdbFile(std::FILE* stream, const char* fileName);
// The same over text in memory (tests, fuzzing).
int32_t ReadPdbText(const std::string& text, const char* fileName, PdbReadMonitor& monitor);

// The Cancel handler during a read: asks the running read to stop.
void SetPdbReadBreak();
