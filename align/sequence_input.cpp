/*
 * Reads a sequence file in one of several formats into the engine's store. ReadSequenceFile loads
 * all lines, has DetectSequenceFormat name the format, and collects the entries through
 * ReadInterleaved or repeated calls of ReadNextSequence; the store is changed only after all
 * entries were read. The entry readers share the file's current line, which may already hold the
 * next header when a call starts. They return false both at the end and on damage, and only a
 * non-empty file.error tells the two apart. Residues are counted from index 1 throughout.
 */
#include "align/sequence_input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "align/engine_state.h"
#include "platform/files/atomic_file.h"

namespace align {

namespace {

// What the last read learned, kept between calls for the two Last... functions and replaced by the
// next read.
struct InputState {
  SequenceFileFormat format = kUnknownFormat;
  // 0 for no mask, 1 for secondary structure, 2 for a gap penalty mask.
  int structurePenalties = 0;
  std::string maskName;
};

InputState& Input() {
  static InputState state;
  return state;
}

// Lines starting with '!' carry masks; treating them as blank keeps them from being counted or
// read as sequences.
bool IsClustalBlank(const std::string& line) { return (!line.empty() && line[0] == '!') || IsBlankOrRulerLine(line); }

bool EndsWithTwoDots(const std::string& line) {
  return line.size() >= 2 && line.compare(line.size() - 2, 2, "..") == 0;
}

bool BeginsWith(const std::string& line, char c) { return !line.empty() && line[0] == c; }

// Adds the residue characters of `text` (after the table) to the sequence.
void AddResidues(ReadSequence& out, const std::string& text) {
  for (char ch : text) {
    unsigned char u = static_cast<unsigned char>(ch);
    // Bytes from 128 up are skipped before the table is indexed and are not reported as dropped
    // letters.
    if (u >= 128) continue;
    char residue = residueCharTable[u];
    if (residue != 0) {
      // The table's character is stored, not the one read, so any conversion the table makes takes
      // effect here.
      out.residues += residue;
    } else if (std::isalpha(u)) {
      // Only letters count as dropped; digits, blanks and punctuation without a table entry vanish
      // silently. Each letter is listed once, in upper case.
      ++out.droppedLetters;
      const char letter = static_cast<char>(std::toupper(u));
      if (out.droppedKinds.find(letter) == std::string::npos) out.droppedKinds += letter;
    }
  }
}

// The order matters: cutting may leave a blank at the new end, and it has to be trimmed before the
// blanks are turned into underscores.
std::string CleanName(std::string name) {
  if (name.size() > static_cast<size_t>(kMaxNameLength)) name.resize(kMaxNameLength);
  TrimTrailingSpace(name);
  BlankToUnderscore(name);
  return name;
}

// Returns the first word at or after `from`, or an empty string when only white space is left.
// `from` may equal the line's length but not exceed it, because substr throws beyond the end.
std::string WordAt(const std::string& line, size_t from) {
  while (from < line.size() && std::isspace(static_cast<unsigned char>(line[from]))) ++from;
  size_t end = from;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  return line.substr(from, end - from);
}

// Finds the next line for which `test` holds, the current line first.
template <typename Test>
bool FindLine(SequenceLines& file, Test test) {
  // The reader of the previous entry may have stopped on the very header looked for, so reading on
  // at once would lose an entry.
  if (test(file.current)) return true;
  while (file.ReadCurrent()) {
    if (test(file.current)) return true;
  }
  return false;
}

// Expects DetectSequenceFormat to have read past the first line and the one after it. Returns 0
// when the expected structure is missing. For the interleaved formats only the rows of the first
// block are counted, since later blocks repeat the same sequences.
int CountAfterHeader(SequenceLines& file, SequenceFileFormat format) {
  std::string line;
  switch (format) {
    case kPirFormat: {
      bool found = false;
      bool header = false;
      while (file.Read(line)) {
        if (BeginsWith(line, '>')) {
          header = true;
          break;
        }
        if (line.find('*') != std::string::npos) found = true;
      }
      // The first entry has no '*' before the next header or the end of the file.
      if (!found) {
        ClustalError("PIR format sequence end marker '*'\nmissing for one or more sequences.");
        return 0;
      }
      int count = 1;
      while (header) {
        found = false;
        header = false;
        while (file.Read(line)) {
          if (BeginsWith(line, '>')) {
            header = true;
            break;
          }
          if (line.find('*') != std::string::npos) found = true;
        }
        // An entry without '*' is an error here only if another header follows. A last entry
        // without one is just not counted; ReadPirEntry refuses it later.
        if (found) {
          ++count;
        } else if (header) {
          ClustalError("PIR format sequence end marker '*' missing for one or more sequences.");
          return 0;
        }
      }
      return count;
    }
    case kClustalFormat: {
      bool any = false;
      while ((any = file.Read(line)) && IsClustalBlank(line)) {
      }
      if (!any) return 0;
      int count = 1;
      while (file.Read(line) && !IsClustalBlank(line)) ++count;
      return count;
    }
    case kMsfFormat: {
      bool found = false;
      while (file.Read(line)) {
        if (StartsWithKeyword(line, "//")) {
          found = true;
          break;
        }
      }
      if (!found) return 0;
      bool any = false;
      while ((any = file.Read(line)) && IsBlankOrRulerLine(line)) {
      }
      if (!any) return 0;
      int count = 1;
      while (file.Read(line) && !IsBlankOrRulerLine(line)) ++count;
      return count;
    }
    case kRsfFormat: {
      // Entries are counted only after the line ending in two dots, which closes the file's
      // header, so the scan starts over from the top.
      file.Rewind();
      while (file.Read(line) && !EndsWithTwoDots(line)) {
      }
      int count = 0;
      while (file.Read(line))
        if (BeginsWith(line, '{')) ++count;
      return count;
    }
    default:
      return 0;
  }
}

// Fills row[1] to row[length] and the end code at length + 1, so the row must have been allocated
// for this length first.
void EncodeResidues(const ReadSequence& seq, SequenceRow& row, int length) {
  for (int i = 1; i <= length; ++i) {
    char c = seq.residues[i];
    if (c == '-') {
      row[i] = kInputGapCode;
    } else {
      const char* at = std::strchr(kResidueAlphabet, c);
      // A residue's code is its index in kResidueAlphabet; a character not found there is stored
      // as an input gap, which keeps the positions after it in place.
      row[i] = at ? static_cast<std::uint8_t>(at - kResidueAlphabet) : kInputGapCode;
    }
  }
  row[length + 1] = kEndOfRowCode;
}

// ------------------------------------------------------------ mask scan

void TakeMask(int kind, const std::string& name) {
  const char* question = kind == 1 ? "Found secondary structure in alignment file: "
                                   : "Found gap penalty mask in alignment file: ";
  ClustalAskYesNo(question + name, "Use it to set local gap penalties ");
  Input().structurePenalties = kind;
  Input().maskName = name;
}

// Takes a mask only if the first block opens with '!' lines and one of them is !SS or !GM. Each
// later block must then open with the same prefix, otherwise the mask is given up again. Reaching
// the end of the file keeps it.
void ReadClustalMasks(SequenceLines& file) {
  std::string line;
  file.Read(line);  // header
  file.Read(line);
  bool any = false;
  while ((any = file.Read(line)) && IsBlankOrRulerLine(line) && !BeginsWith(line, '!')) {
  }
  if (!any) return;
  const int before = 0;
  std::string prefix;
  // The first mask line of the block is taken, so no mask line comes before it.
  do {
    // The sequences have begun, so this block has no mask line of a known kind.
    if (!BeginsWith(line, '!')) return;
    if (StartsWithKeyword(line, "!SS") || StartsWithKeyword(line, "!GM")) {
      prefix = line.substr(0, 3);
      break;
    }
  } while (file.Read(line));
  if (prefix.empty()) return;
  // Index 4 steps over the prefix and the character after it, so "!SS_abc" gives the name "abc".
  TakeMask(prefix == "!SS" ? 1 : 2, CleanName(WordAt(line, 4)));
  // Every later block must carry the mask line at the same place.
  while (true) {
    while (file.Read(line) && !IsBlankOrRulerLine(line)) {
    }
    bool got = false;
    while ((got = file.Read(line)) && IsBlankOrRulerLine(line) && !BeginsWith(line, '!')) {
    }
    if (!got) return;
    bool ok = true;
    for (int x = 0; x < before && ok; ++x) {
      ok = BeginsWith(line, '!');
      if (ok && !file.Read(line)) return;
    }
    if (!ok || !StartsWithKeyword(line, prefix.c_str())) {
      ClustalError(prefix == "!SS" ? "bad secondary structure format" : "bad gap penalty mask format");
      Input().structurePenalties = 0;
      return;
    }
  }
}

// Looks for the first mask between an entry's ID and SQ lines: a HELIX or STRAND feature, or a GM
// line. Later entries are not searched once one is found.
void ReadEmblMasks(SequenceLines& file) {
  std::string line;
  std::string name;
  bool inHeader = false;
  while (file.Read(line)) {
    if (StartsWithKeyword(line, "ID")) {
      name = CleanName(WordAt(line, 5));
      inHeader = true;
    } else if (StartsWithKeyword(line, "SQ")) {
      // From here to the next ID line the text is residues, which must not be taken for feature
      // lines.
      inHeader = false;
    } else if (inHeader && StartsWithKeyword(line, "FT")) {
      std::string word = WordAt(line, 2);
      if (word == "HELIX" || word == "STRAND") {
        TakeMask(1, name);
        return;
      }
    } else if (inHeader && StartsWithKeyword(line, "GM")) {
      TakeMask(2, name);
      return;
    }
  }
}

// Takes the first feature line inside an entry's braces, under the name read before it. The file
// header up to the line ending in two dots is passed over.
void ReadRsfMasks(SequenceLines& file) {
  std::string line;
  while (file.Read(line) && !EndsWithTwoDots(line)) {
  }
  std::string name;
  bool inEntry = false;
  while (file.Read(line)) {
    if (BeginsWith(line, '{')) {
      inEntry = true;
    } else if (BeginsWith(line, '}')) {
      inEntry = false;
    } else if (inEntry && FirstWordIs(line, "name")) {
      name = CleanName(WordAt(line, 5));
    } else if (inEntry && FirstWordIs(line, "feature")) {
      TakeMask(1, name);
      return;
    }
  }
}

// Takes the first mask entry, so a line such as "SS_abc(5) behind its opening quote gives kind 1
// and the name abc.
void ReadGdeMasks(SequenceLines& file) {
  std::string line;
  while (file.Read(line)) {
    if (StartsWithKeyword(line, "\"SS_") || StartsWithKeyword(line, "\"GM_")) {
      std::string name = line.substr(4);
      size_t bracket = name.find('(');
      if (bracket != std::string::npos) name.resize(bracket);
      if (name.size() > 27) name.resize(27);
      TakeMask(line[1] == 'S' ? 1 : 2, CleanName(name));
      return;
    }
  }
}

// Clears the result of an earlier scan first, so a format without masks reports 0 and an empty
// name. It rewinds the file, because the sequences have been read from it by then.
void ScanForMasks(SequenceLines& file, SequenceFileFormat format) {
  file.Rewind();
  Input().structurePenalties = 0;
  Input().maskName.clear();
  switch (format) {
    case kClustalFormat:
      ReadClustalMasks(file);
      break;
    case kEmblFormat:
      ReadEmblMasks(file);
      break;
    case kRsfFormat:
      ReadRsfMasks(file);
      break;
    case kGdeFormat:
      ReadGdeMasks(file);
      break;
    default:
      break;
  }
}

}  // namespace

// At the end of the file `line` keeps its old content, so callers must go by the return value.
bool SequenceLines::Read(std::string& line) {
  if (next >= lines.size()) return false;
  line = lines[next++];
  return true;
}

bool LoadSequenceLines(const std::string& path, SequenceLines& file) {
  // Only a regular file, and within a bound: a pipe or a device never ends.
  std::string text;
  // On failure the lines already held in `file` are left as they were.
  if (!platform::ReadRegularFile(path, &text)) return false;
  file.lines.clear();
  file.Rewind();
  // Lines end at LF, CR LF or a lone CR (files written on old systems).
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n' || c == '\r') {
      file.lines.push_back(std::move(line));
      // A moved-from string has no defined content, so it is cleared before the next line is
      // collected.
      line.clear();
      // CR LF counts as one line end; otherwise an empty line would appear after each line and the
      // line numbers in messages would be doubled.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // A last line without a line end still counts, while a line end at the very end of the file adds
  // no empty line.
  if (!line.empty()) file.lines.push_back(std::move(line));
  return true;
}

SequenceFileFormat LastSequenceFileFormat() { return Input().format; }
int LastStructurePenalties() { return Input().structurePenalties; }

// The first line that is neither blank nor a ruler decides the format. `count` gets the number of
// entries seen, and some headers also set the engine's isNucleic. The file is rewound on return,
// ready for the reader.
SequenceFileFormat DetectSequenceFormat(SequenceLines& file, int& count) {
  AlignmentEngineState& e = Engine();
  count = 0;
  file.Rewind();
  std::string line;
  bool any = false;
  while ((any = file.Read(line)) && IsBlankOrRulerLine(line)) {
  }
  SequenceFileFormat format = kUnknownFormat;
  if (any) {
    while (!line.empty() && !std::isgraph(static_cast<unsigned char>(line.back()))) line.pop_back();
    // Upper case for the first seven characters lets a header such as "Clustal" match its keyword,
    // while the rest of the line stays as written.
    for (size_t i = 0; i < line.size() && i < 7; ++i)
      line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
    if (StartsWithKeyword(line, "ID")) {
      format = kEmblFormat;
      count = 1;
    } else if (StartsWithKeyword(line, "CLUSTAL")) {
      format = kClustalFormat;
    } else if (StartsWithKeyword(line, "PILEUP")) {
      format = kMsfFormat;
    } else if (StartsWithKeyword(line, "!!AA_MULTIPLE_ALIGNMENT")) {
      format = kMsfFormat;
      e.isNucleic = false;
    } else if (StartsWithKeyword(line, "!!NA_MULTIPLE_ALIGNMENT")) {
      format = kMsfFormat;
      e.isNucleic = true;
    } else if (line.find("MSF") != std::string::npos && EndsWithTwoDots(line)) {
      format = kMsfFormat;
    } else if (StartsWithKeyword(line, "!!RICH_SEQUENCE")) {
      format = kRsfFormat;
    } else if (StartsWithKeyword(line, "#NEXUS")) {
      format = kNexusFormat;
    } else if (BeginsWith(line, '>') && line.size() > 3 && line[3] == ';') {
      // A ';' as the fourth character, as in ">P1;name", marks PIR. This test must stand before
      // the plain '>' test, which would match the same line.
      format = kPirFormat;
      count = 1;
    } else if (BeginsWith(line, '>')) {
      format = kPearsonFormat;
      count = 1;
    } else if (BeginsWith(line, '%')) {
      format = kGdeFormat;
      count = 1;
      // The mark also sets the sequence type, and the counting below and ReadNextSequence both
      // pick their header character by it.
      e.isNucleic = false;
    } else if (BeginsWith(line, '#')) {
      format = kGdeFormat;
      count = 1;
      e.isNucleic = true;
    } else if (BeginsWith(line, '"')) {
      format = kGdeFormat;
    }
  }
  // The first line is already consumed, so formats whose first line is itself an entry header
  // started their count at 1 above.
  switch (format) {
    case kEmblFormat:
      while (file.Read(line))
        if (StartsWithKeyword(line, "ID")) ++count;
      break;
    case kPearsonFormat:
      while (file.Read(line))
        if (BeginsWith(line, '>')) ++count;
      break;
    case kGdeFormat:
      while (file.Read(line))
        if (BeginsWith(line, e.isNucleic ? '#' : '%')) ++count;
      break;
    case kPirFormat:
    case kClustalFormat:
    case kMsfFormat:
    case kRsfFormat:
      // In a PIR file this is the first entry's title, and a '*' in it must not pass for the end
      // marker.
      file.Read(line);
      count = CountAfterHeader(file, format);
      break;
    default:
      break;
  }
  file.Rewind();
  return format;
}

namespace {

// A row of an interleaved alignment: its name and residue text.
struct InterleavedRow {
  std::string name;
  std::string residues;  // as written, before any conversion
};

// For CLUSTAL, "seqA ACGT-- 4" gives the name "seqA" and the residues "ACGT--", without the count.
// An MSF row keeps the blanks between its groups. False means that the line held no word at all.
bool SplitRow(const std::string& line, SequenceFileFormat format, InterleavedRow& row) {
  size_t start = 0;
  while (start < line.size() && std::isspace(static_cast<unsigned char>(line[start]))) ++start;
  size_t end = start;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
  row.name = line.substr(start, end - start);
  // CLUSTAL: the second word holds the residues (a residue count may follow);
  // MSF: the rest of the line, in groups.
  row.residues = format == kClustalFormat ? WordAt(line, end) : line.substr(end);
  return !row.name.empty();
}

// MSF writes gaps as '.' or '~'; they become '-' before the character table is applied. The text
// is a copy because it is rewritten in place.
void AddInterleavedResidues(ReadSequence& out, std::string text, SequenceFileFormat format) {
  if (format == kMsfFormat) {
    for (char& c : text) {
      if (c == '.' || c == '~') c = '-';
      if (c == '*') c = 'X';
    }
  }
  AddResidues(out, text);
}

// The lengths an MSF header gives: the alignment's ("MSF: n") and each
// sequence's ("Name: x ... Len: n"), with the lines they stand on.
struct MsfLengths {
  // -1 until an "MSF:" line gives a length.
  int alignment = -1;
  int alignmentLine = 0;
  std::vector<std::pair<std::string, std::pair<int, int>>> byName;  // name -> (length, line)
  // The first entry of each name in `byName`, so that a file of many names
  // is looked up in constant time per row.
  std::unordered_map<std::string, size_t> firstOfName;

  // "Len: 120" gives 120. A missing key, a missing number, 0 and values from 2^30 up all give -1,
  // so the result fits an int and -1 can stand for no length.
  static int NumberAfter(const std::string& line, const char* key) {
    size_t at = line.find(key);
    if (at == std::string::npos) return -1;
    const char* p = line.c_str() + at + std::strlen(key);
    while (*p == ' ' || *p == '\t') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    long value = std::strtol(p, nullptr, 10);
    return value > 0 && value < (1L << 30) ? static_cast<int>(value) : -1;
  }
  void Scan(const std::string& line, int number) {
    if (StartsWithKeyword(WordAt(line, 0), "Name:")) {
      int length = NumberAfter(line, "Len:");
      if (length >= 0) {
        byName.push_back({WordAt(line, line.find("Name:") + 5), {length, number}});
        // emplace leaves an existing entry alone, so a name given twice keeps pointing at its
        // first length.
        firstOfName.emplace(byName.back().first, byName.size() - 1);
      }
    } else if (alignment < 0) {
      int length = NumberAfter(line, "MSF:");
      if (length >= 0) {
        alignment = length;
        alignmentLine = number;
      }
    }
  }
  bool Names(const std::string& name) const { return firstOfName.count(name) != 0; }
  // The length given for a sequence and its line; -1 when none is given.
  std::pair<int, int> For(const std::string& name) const {
    auto it = firstOfName.find(name);
    // A sequence the header gives no length for is held to the length of the whole alignment,
    // which is -1 if that is missing too.
    return it != firstOfName.end() ? byName[it->second].second : std::pair<int, int>{alignment, alignmentLine};
  }
};

// Positions of an MSF row: every character but blanks and digits.
int MsfPositions(const std::string& text) {
  // For example, "AC.. GT 10" has 6 positions, because gap characters count and the closing number
  // does not.
  int count = 0;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isspace(u) && !std::isdigit(u)) ++count;
  }
  return count;
}

}  // namespace

// Reads a CLUSTAL or MSF file block by block and appends each row to its sequence by name. Returns
// false with file.error set as soon as the blocks do not agree. True with an empty `out` means
// that no rows were found, which the caller treats as an empty file and not as damage.
bool ReadInterleaved(SequenceLines& file, SequenceFileFormat format, std::vector<ReadSequence>& out) {
  file.Rewind();
  out.clear();
  file.error.clear();
  std::string line;
  MsfLengths lengths;
  // The rows start after the header line (CLUSTAL) or after "//" (MSF).
  if (format == kClustalFormat) {
    bool any = false;
    while ((any = file.Read(line)) && IsBlankOrRulerLine(line)) {
    }
    if (!any) return true;
  } else {
    bool found = false;
    while (file.Read(line)) {
      if (StartsWithKeyword(line, "//")) {
        found = true;
        break;
      }
      lengths.Scan(line, file.LineNumber());
    }
    if (!found) return true;
  }

  // The first block names the sequences; a name given twice is told apart
  // by its order within the block.
  std::vector<std::pair<std::string, int>> keys;  // (name, occurrence)
  std::vector<int> positions;                     // MSF positions per sequence
  // One flag per sequence of the first block, set when the current block has its row.
  std::vector<int> seenInBlock;
  int block = 0;
  int blockLine = 0;
  bool inBlock = false;
  // The rows of the current block, counted by name, and the slot of each
  // (name, occurrence) of the first block: looked up by hash, so that a
  // file of many names reads in linear time.
  std::unordered_map<std::string, int> blockCounts;
  std::unordered_map<std::string, std::vector<size_t>> slotsOfName;
  // CLUSTAL: the width of the block's first row, and the first row of
  // another width with its line and width.
  int blockWidth = 0;
  std::string unevenRow;
  int unevenLine = 0;
  int unevenWidth = 0;

  // Checks the block just finished; outside a block it does nothing, so several separator lines in
  // a row are harmless. The first block is not checked for missing rows, since it defines which
  // sequences there are.
  auto endBlock = [&]() -> bool {
    if (!inBlock) return true;
    inBlock = false;
    if (!unevenRow.empty()) {
      // If the first row is 60 wide and a later one 45, the later one is called short; if the
      // first is 45 and a later one 60, the first is.
      const bool shorter = unevenWidth < blockWidth;
      file.error = FormatText("line %d: the row of %s is %d positions wide where the block that starts on line %d "
                              "has rows of %d: %s",
                              unevenLine, unevenRow.c_str(), unevenWidth, blockLine, blockWidth,
                              shorter ? "the row is cut short" : "the block's first row is cut short");
      return false;
    }
    if (block > 0) {
      for (size_t k = 0; k < keys.size(); ++k) {
        if (seenInBlock[k] == 0) {
          file.error = FormatText("the block that starts on line %d has no row for %s: rows are matched by "
                                  "their names, and every block must hold every sequence",
                                  blockLine, keys[k].first.c_str());
          return false;
        }
      }
    }
    ++block;
    return true;
  };

  while (file.Read(line)) {
    bool separator = format == kClustalFormat ? IsClustalBlank(line) : IsBlankOrRulerLine(line);
    if (separator) {
      if (!endBlock()) return false;
      continue;
    }
    InterleavedRow row;
    if (!SplitRow(line, format, row)) continue;
    const int width = static_cast<int>(row.residues.size());
    if (!inBlock) {
      inBlock = true;
      blockLine = file.LineNumber();
      blockCounts.clear();
      // Sized anew for every block, because the number of sequences is known only after the first
      // one.
      seenInBlock.assign(keys.size(), 0);
      blockWidth = width;
    } else if (format == kClustalFormat && width != blockWidth && unevenRow.empty()) {
      unevenRow = row.name;
      unevenLine = file.LineNumber();
      unevenWidth = width;
    }
    // The second row named A in a block gets occurrence 1 and goes to the second A of the first
    // block.
    const int occurrence = blockCounts[row.name]++;
    // keys.size() stands for not found. In the first block every row ends up with this value,
    // which is exactly the index of the entry added for it below.
    size_t slot = keys.size();
    if (auto it = slotsOfName.find(row.name);
        it != slotsOfName.end() && static_cast<size_t>(occurrence) < it->second.size())
      slot = it->second[static_cast<size_t>(occurrence)];
    if (block == 0) {
      // A header without any usable "Name:" lines leaves nothing to check against, so the test is
      // skipped then.
      if (format == kMsfFormat && !lengths.byName.empty() && !lengths.Names(row.name)) {
        file.error = FormatText("line %d: %s is not among the sequences that the MSF header names: the file is "
                                "damaged",
                                file.LineNumber(), row.name.c_str());
        return false;
      }
      slotsOfName[row.name].push_back(keys.size());
      keys.push_back({row.name, occurrence});
      positions.push_back(0);
      out.emplace_back();
      out.back().name = CleanName(row.name);
    } else if (slot == keys.size()) {
      file.error = FormatText("line %d: %s is not a row of the first block: rows are matched by their names, and "
                              "every block must hold the same sequences",
                              file.LineNumber(), row.name.c_str());
      return false;
    } else {
      seenInBlock[slot] = 1;
    }
    AddInterleavedResidues(out[slot], row.residues, format);
    // Counted from the raw text and not from the stored residues, so dropped letters do not make a
    // complete row look short.
    positions[slot] += MsfPositions(row.residues);
  }
  // A file may end without a separator line, and its last block still has to be checked.
  if (!endBlock()) return false;

  // An MSF header states every sequence's length: a file that gives fewer
  // positions is cut short.
  if (format == kMsfFormat) {
    for (size_t k = 0; k < keys.size(); ++k) {
      auto [given, givenLine] = lengths.For(keys[k].first);
      if (given >= 0 && positions[k] != given) {
        file.error = FormatText("%s has %d positions where the MSF header (line %d) gives %d: the file is damaged "
                                "or cut short",
                                keys[k].first.c_str(), positions[k], givenLine, given);
        return false;
      }
    }
  }
  return true;
}

namespace {

bool IsBlankLine(const std::string& line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// Reads one entry from its ID line through SQ to the closing "//" line. Returns false with an
// empty file.error when no further ID line exists; an entry that has begun must be complete or it
// is refused.
bool ReadEmblEntry(SequenceLines& file, ReadSequence& out) {
  // The next "ID" line; sequence data met first has lost its ID line.
  for (bool first = true;; first = false) {
    // The current line is examined first, as the previous entry may have stopped on this entry's
    // ID line.
    if (!first || file.current.empty()) {
      if (!file.ReadCurrent()) return false;
    }
    if (StartsWithKeyword(file.current, "ID")) break;
    if (StartsWithKeyword(file.current, "SQ")) {
      file.error = FormatText("line %d: sequence data without an ID line: the entry cannot be read whole",
                              file.LineNumber());
      return false;
    }
  }
  const int idLine = file.LineNumber();
  // The name starts at index 5; the limit keeps a line that holds little more than "ID" within
  // range.
  out.name = CleanName(WordAt(file.current, std::min<size_t>(5, file.current.size())));
  while (true) {
    if (!file.ReadCurrent() || StartsWithKeyword(file.current, "ID")) {
      file.error = FormatText("entry %s (line %d) has no SQ line: it cannot be read whole", out.name.c_str(), idLine);
      return false;
    }
    if (StartsWithKeyword(file.current, "SQ")) break;
  }
  // Blank lines before the first stored residue are passed over; after it, a blank line ends the
  // residues.
  bool taken = false;
  auto cutShort = [&] {
    file.error = FormatText("entry %s (line %d) ends with the file before its closing // line: the file is cut "
                            "short",
                            out.name.c_str(), idLine);
    return false;
  };
  while (true) {
    if (!file.ReadCurrent()) return cutShort();
    const std::string& l = file.current;
    if (StartsWithKeyword(l, "ID")) {
      file.error = FormatText("entry %s (line %d) has no closing // line: it runs into the next entry",
                              out.name.c_str(), idLine);
      return false;
    }
    // A line ending in two dots is header text, not residues.
    if (EndsWithTwoDots(l)) continue;
    size_t slash = l.find('/');
    if (slash != std::string::npos) {
      // Residues standing before the slash on the closing line still belong to the sequence.
      AddResidues(out, l.substr(0, slash));
      break;
    }
    if (IsBlankOrRulerLine(l) && taken) {
      // A blank line ends the residues; the file must still go on, to the
      // entry's close or to the next entry.
      while (IsBlankOrRulerLine(file.current))
        if (!file.ReadCurrent()) return cutShort();
      break;
    }
    // AddResidues does not report whether it stored anything, so the length before and after is
    // compared.
    size_t before = out.residues.size();
    AddResidues(out, l);
    if (out.residues.size() > before) taken = true;
  }
  return true;
}

// An entry is a '>' line with the name, one title line, and residue lines up to a '*'. A new
// header or the end of the file before the '*' refuses the entry, so two entries cannot be merged.
bool ReadPirEntry(SequenceLines& file, ReadSequence& out) {
  // The next header; anything else but blank lines has lost its header.
  for (bool first = true;; first = false) {
    if (!first || file.current.empty()) {
      if (!file.ReadCurrent()) return false;
    }
    if (BeginsWith(file.current, '>')) break;
    if (!IsBlankLine(file.current)) {
      file.error = FormatText("line %d: residues outside any PIR entry: its '>' header line is missing",
                              file.LineNumber());
      return false;
    }
  }
  const int headerLine = file.LineNumber();
  // Steps over the four characters of a start such as ">P1;". A shorter header line gives an empty
  // name.
  size_t from = std::min<size_t>(4, file.current.size());
  while (from < file.current.size() && std::isspace(static_cast<unsigned char>(file.current[from]))) ++from;
  out.name = CleanName(file.current.substr(from));
  auto unfinished = [&] {
    file.error = FormatText("PIR entry %s (line %d) has no end marker '*': it cannot be read whole",
                            out.name.c_str(), headerLine);
    return false;
  };
  if (!file.ReadCurrent() || BeginsWith(file.current, '>')) return unfinished();
  // The line after the header is taken as the title whatever it holds, so residues placed there
  // are not read as sequence.
  out.title = file.current.substr(0, kMaxTitleLength);
  while (true) {
    if (!file.ReadCurrent() || BeginsWith(file.current, '>')) return unfinished();
    size_t star = file.current.find('*');
    // Without a star the length is npos and the whole line is taken; otherwise everything from the
    // star on is ignored.
    AddResidues(out, file.current.substr(0, star));
    if (star != std::string::npos) break;
  }
  // The line with the star is used up. If it stayed current, the next call would take it for
  // residues outside any entry.
  file.current.clear();
  return true;
}

// Reads one entry between '{' and '}'. Residues start on the line after the "sequence" keyword and
// run to the closing brace; other fields apart from the name are ignored.
bool ReadRsfEntry(SequenceLines& file, ReadSequence& out) {
  if (!FindLine(file, [](const std::string& l) { return BeginsWith(l, '{'); })) return false;
  const int openLine = file.LineNumber();
  bool named = false;
  bool inSequence = false;
  auto unfinished = [&] {
    file.error = FormatText("RSF entry %s (line %d) has no closing '}': it cannot be read whole",
                            named ? out.name.c_str() : "without a name", openLine);
    return false;
  };
  while (true) {
    if (!file.ReadCurrent() || BeginsWith(file.current, '{')) return unfinished();
    // A copy, because the line is cut at the brace and its dots are rewritten. The part before a
    // closing brace is still handled before the loop ends.
    std::string l = file.current;
    size_t brace = l.find('}');
    if (brace != std::string::npos) l.resize(brace);
    if (inSequence) {
      std::replace(l.begin(), l.end(), '.', '-');
      AddResidues(out, l);
    } else if (!named && FirstWordIs(l, "name")) {
      out.name = CleanName(WordAt(l, std::min<size_t>(5, l.size())));
      named = true;
    } else if (FirstWordIs(l, "sequence")) {
      inSequence = true;
    }
    if (brace != std::string::npos) break;
  }
  file.current.clear();
  // An entry without the keyword is refused, so that no sequence goes missing unnoticed.
  if (!inSequence) {
    file.error = FormatText("RSF entry %s (line %d) has no sequence", named ? out.name.c_str() : "without a name",
                            openLine);
    return false;
  }
  return true;
}

}  // namespace

bool ReadNextSequence(SequenceLines& file, SequenceFileFormat format, ReadSequence& out) {
  const AlignmentEngineState& e = Engine();
  // A fresh record on every call: the caller moves the old one away, and the counts of dropped
  // letters must start at zero.
  out = ReadSequence{};
  switch (format) {
    case kEmblFormat:
      return ReadEmblEntry(file, out);
    case kPirFormat:
      return ReadPirEntry(file, out);
    case kRsfFormat:
      return ReadRsfEntry(file, out);
    case kPearsonFormat: {
      if (!FindLine(file, [](const std::string& l) { return BeginsWith(l, '>'); })) return false;
      out.name = CleanName(WordAt(file.current, 1));
      // The next header stays the current line; the end of the file leaves
      // none.
      bool atHeader = false;
      while (!atHeader && file.ReadCurrent()) {
        atHeader = BeginsWith(file.current, '>');
        if (!atHeader) AddResidues(out, file.current);
      }
      if (!atHeader) file.current.clear();
      return true;
    }
    case kGdeFormat: {
      // Has to be the mark that DetectSequenceFormat counted by, which follows from isNucleic.
      char mark = e.isNucleic ? '#' : '%';
      if (!FindLine(file, [mark](const std::string& l) { return BeginsWith(l, mark); })) return false;
      std::string name = file.current.substr(1);
      size_t bracket = name.find('(');
      if (bracket != std::string::npos) name.resize(bracket);
      out.name = CleanName(name);
      bool atHeader = false;
      while (!atHeader && file.ReadCurrent()) {
        const std::string& l = file.current;
        // Any of the three marks ends the residues, but only entries with the chosen mark are
        // returned; the search for the next header passes over the others.
        atHeader = BeginsWith(l, '%') || BeginsWith(l, '#') || BeginsWith(l, '"');
        if (!atHeader) AddResidues(out, l);
      }
      if (!atHeader) file.current.clear();
      return true;
    }
    default:
      return false;
  }
}

// True when at least 85 percent of the characters other than gaps are among ACGTUN: 17 of 20 is
// enough, 16 of 20 is not. A sequence of gaps only, or an empty one, is not DNA.
bool IsDnaSequence(const std::string& residues, int length) {
  int counted = 0;
  int bases = 0;
  for (int i = 1; i <= length && i < static_cast<int>(residues.size()); ++i) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(residues[i])));
    if (c == '-') continue;
    ++counted;
    // strchr also finds the terminating zero of its string, so a zero character has to be
    // excluded.
    if (std::strchr("ACGTUN", c) != nullptr && c != '\0') ++bases;
  }
  if (counted == 0 || bases == 0) return false;
  return static_cast<float>(bases) / static_cast<float>(counted) >= 0.85f;
}

// Returns the number of sequences stored, 0 if the file holds none that can be read, and -1 if it
// cannot be opened or is damaged. A firstSlot of 1 replaces the store; a higher one keeps the
// slots below it and adds after them. The engine's sequenceCount is not updated here.
int ReadSequenceFile(int firstSlot) {
  AlignmentEngineState& e = Engine();
  std::string name = e.inputFileName;
  if (name.empty()) return -1;
  if (name.compare(0, 7, "file://") == 0 && name.size() > 7) {
    // The whole rest is the path (a folder name may hold blanks); only white
    // space at its end is dropped.
    name = name.substr(7);
    TrimTrailingSpace(name);
  }
  name = WorkPath(name);
  SequenceLines file;
  if (!LoadSequenceLines(name, file)) {
    ClustalError("Could not open sequence file (%s) ", name.c_str());
    return -1;
  }
  e.sequenceFileName = name;

  int count = 0;
  SequenceFileFormat format = DetectSequenceFormat(file, count);
  Input().format = format;
  if (format == kNexusFormat) {
    ClustalError("Cannot read nexus format");
    count = 0;
  }
  // The detection has logged what is missing from a PIR file.
  if (format == kPirFormat && count <= 0) return -1;
  const bool interleaved = format == kClustalFormat || format == kMsfFormat;
  // An interleaved file goes on even with a count of 0, because ReadInterleaved finds its rows
  // itself and can say what is damaged. The count is not used after this point; the entries read
  // decide how many are stored.
  if (count <= 0 && !interleaved) return 0;

  // Entries are read before the store changes, so that a file whose entries
  // cannot be read leaves the sequences held as they were. Every entry is
  // read whole or the file is refused: nothing is dropped, merged or
  // shifted between sequences.
  if (firstSlot < 1) firstSlot = 1;
  std::vector<ReadSequence> read;
  if (interleaved) {
    if (!ReadInterleaved(file, format, read)) {
      ClustalError("%s", file.error.c_str());
      return -1;
    }
  } else {
    ReadSequence seq;
    while (ReadNextSequence(file, format, seq)) read.push_back(std::move(seq));
    // The loop above stops alike at the end of the file and at a damaged entry. One bad entry
    // refuses the whole file, including the entries read before it.
    if (!file.error.empty()) {
      ClustalError("%s", file.error.c_str());
      return -1;
    }
  }
  const int stored = static_cast<int>(read.size());
  if (stored == 0) return 0;

  // Letters that are not residues are left out of their sequences: say how
  // many, which, and where the first was met.
  int dropped = 0;
  std::string kinds;
  const ReadSequence* firstDropping = nullptr;
  for (const ReadSequence& seq : read) {
    if (seq.droppedLetters == 0) continue;
    dropped += seq.droppedLetters;
    // Points into `read`, which is not changed any more while the pointer is in use.
    if (firstDropping == nullptr) firstDropping = &seq;
    for (char c : seq.droppedKinds)
      if (kinds.find(c) == std::string::npos) kinds += c;
  }
  if (dropped > 0) {
    std::sort(kinds.begin(), kinds.end());
    std::string letters;
    for (char c : kinds) letters += (letters.empty() ? "" : ", ") + std::string(1, c);
    const char* where = firstDropping->name.empty() ? "without a name" : firstDropping->name.c_str();
    const std::string text =
        dropped == 1 ? FormatText("1 letter that is not a residue (%s) was left out, in sequence %s", letters.c_str(),
                                  where)
                     : FormatText("%d letters that are not residues (%s) were left out, the first in sequence %s",
                                  dropped, letters.c_str(), where);
    ClustalWarning("%s", text.c_str());
    ShowEngineMessageBox(text, "Warning");
  }

  int longest = 0;
  if (firstSlot == 1) {
    e.longestNameLength = 0;
    FreeSequenceStore(e.slotCapacity);
    AllocateSequenceStore(stored);
  } else {
    GrowSequenceStore(firstSlot, stored);
    // The sequences that stay count too, as the maximum alignment length below has to cover old
    // and new ones.
    for (int s = 1; s < firstSlot; ++s) {
      longest = std::max(longest, e.sequenceLengths[s]);
      e.longestNameLength = std::max(e.longestNameLength, static_cast<int>(e.sequenceNames[s].size()));
    }
  }

  int longestNewName = 0;
  for (int k = 0; k < stored; ++k) {
    const int i = firstSlot + k;
    const ReadSequence& seq = read[k];
    const int length = seq.length();
    e.outputOrder[i] = i;
    e.sequenceLengths[i] = length;
    // An entry without a name gets the name of an unnamed slot, so that
    // every row of an output file has its label.
    e.sequenceNames[i] = seq.name.empty() ? "seq" + std::to_string(i) : seq.name;
    e.sequenceTitles[i] = seq.title;
    // Only the sequence in slot 1 decides the type, and it overrides what the file's header
    // suggested. Sequences added behind it are not tested.
    if (i == 1) e.isNucleic = IsDnaSequence(seq.residues, length);
    // Must come before EncodeResidues, which writes up to index length + 1.
    AllocateSequenceRow(i, length);
    EncodeResidues(seq, e.sequenceRows[i], length);
    longest = std::max(longest, length);
    longestNewName = std::max(longestNewName, static_cast<int>(e.sequenceNames[i].size()));
  }
  e.maxAlignmentLength = 2 * longest;

  // Duplicate names are reported once, all of them in one message.
  const int held = firstSlot + stored - 1;
  // A name is a duplicate when a later one has its significant characters
  // (by hash, not by comparing every pair: files hold tens of thousands).
  std::vector<std::string> duplicates;
  std::unordered_map<std::string, int> lastOfKey;
  // Later slots overwrite earlier ones, so each key ends up with its highest slot. For A, B, A the
  // key A holds 3; slot 1 is below that and is listed, slot 3 is not.
  for (int i = 1; i <= held; ++i) lastOfKey[e.sequenceNames[i].substr(0, kMaxNameLength)] = i;
  // Keeps a name that occurs three or more times from being listed more than once.
  std::unordered_set<std::string> listed;
  for (int i = 1; i <= held; ++i)
    if (lastOfKey[e.sequenceNames[i].substr(0, kMaxNameLength)] > i && listed.insert(e.sequenceNames[i]).second)
      duplicates.push_back(e.sequenceNames[i]);
  if (!duplicates.empty()) {
    std::string list;
    for (const std::string& d : duplicates) list += (list.empty() ? "" : ", ") + d;
    ShowEngineMessageBox(
        FormatText("Multiple sequences found with same name, %s (first %d chars are significant)",
                   list.c_str(), kMaxNameLength),
        "Warning");
  }

  // Masks are looked for only when a profile is loaded. The scan uses the same lines and rewinds
  // them itself.
  if (e.profileNumber > 0) ScanForMasks(file, format);

  e.longestNameLength = std::max(e.longestNameLength, longestNewName);
  // Labels are given room for at least 10 characters, however short the names are.
  if (e.longestNameLength < 10) e.longestNameLength = 10;
  return stored;
}

}  // namespace align
