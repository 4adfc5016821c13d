// Reading sequence files in seven formats into the store.
#pragma once

#include <string>
#include <vector>

namespace align {

enum SequenceFileFormat {
  kUnknownFormat = 0,
  kEmblFormat = 1,
  kPirFormat = 2,
  kPearsonFormat = 3,
  kGdeFormat = 4,
  kClustalFormat = 5,
  kMsfFormat = 6,
  kRsfFormat = 7,
  kNexusFormat = 10,
};

// A file's lines (ended by LF, CR LF or a lone CR) with a read position, the
// reader's current line and what the last reader found damaged.
struct SequenceLines {
  std::vector<std::string> lines;
  size_t next = 0;
  std::string current;
  std::string error;

  // The number (from 1) of the line read last.
  int LineNumber() const { return static_cast<int>(next); }

  bool Read(std::string& line);
  bool ReadCurrent() { return Read(current); }
  void Rewind() {
    next = 0;
    current.clear();
  }
};

bool LoadSequenceLines(const std::string& path, SequenceLines& file);

// Reads inputFileName from `firstSlot` on; -1, 0 or the number stored.
int ReadSequenceFile(int firstSlot);

// Sets the format and counts the entries; leaves the file at its start.
SequenceFileFormat DetectSequenceFormat(SequenceLines& file, int& count);

// A sequence as read: residues at 1..length (index 0 unused).
struct ReadSequence {
  std::string name;
  std::string title;
  std::string residues = " ";
  // Letters of the text that are not residues and were left out, and which
  // letters they were (each once, upper case).
  int droppedLetters = 0;
  std::string droppedKinds;
  int length() const { return static_cast<int>(residues.size()) - 1; }
};

// Every sequence of an interleaved alignment (CLUSTAL or MSF). Rows of later
// blocks are matched to the first block's by their names; false, with
// file.error set, when a block's names differ from the first block's, a
// CLUSTAL block's rows differ in width, an MSF row's name is not among those
// of the header or an MSF file holds other numbers of positions than its
// header gives.
bool ReadInterleaved(SequenceLines& file, SequenceFileFormat format, std::vector<ReadSequence>& out);
// The next entry of a file of one of the other formats; false at the end,
// and with file.error set when an entry cannot be read whole (an EMBL or
// SWISS-PROT entry cut short before its closing "//" among them).
bool ReadNextSequence(SequenceLines& file, SequenceFileFormat format, ReadSequence& out);

bool IsDnaSequence(const std::string& residues, int length);

// The format of the last file read and the kind of structure mask found in
// it (0 none, 1 secondary structure, 2 gap-penalty mask).
SequenceFileFormat LastSequenceFileFormat();
int LastStructurePenalties();

}  // namespace align
