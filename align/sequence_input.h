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

// A file's lines (line ends, including a carriage return, removed) with a
// read position and the reader's current line.
struct SequenceLines {
  std::vector<std::string> lines;
  size_t next = 0;
  std::string current;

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
  int length() const { return static_cast<int>(residues.size()) - 1; }
};

bool ReadClustalSequence(SequenceLines& file, int k, ReadSequence& out);
bool ReadMsfSequence(SequenceLines& file, int k, ReadSequence& out);
bool ReadNextSequence(SequenceLines& file, SequenceFileFormat format, ReadSequence& out);

bool IsDnaSequence(const std::string& residues, int length);

// The format of the last file read and the kind of structure mask found in
// it (0 none, 1 secondary structure, 2 gap-penalty mask).
SequenceFileFormat LastSequenceFileFormat();
int LastStructurePenalties();

}  // namespace align
