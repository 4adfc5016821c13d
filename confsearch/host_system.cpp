#include "confsearch/host_system.h"

#include <cctype>
#include <fstream>
#include <stdexcept>

#include "confsearch/helpers.h"
#include "confsearch/host_link.h"
#include "confsearch/host_state.h"
#include "confsearch/numbers.h"
#include "confsearch/run_state.h"
#include "platform/files/atomic_file.h"
#include "platform/files/program_folders.h"
#include "platform/win/message_box.h"

#include <unistd.h>

namespace win = platform::win;

namespace confsearch {

namespace {

[[noreturn]] void Inconsistent(const char* text) {
  ShowError(text);
  RunState().systemChanged = true;
  throw CancelError();
}

// The first field of reply line `n` as a whole number.
int16_t FirstFieldInteger(ReplyBuffer& reply, int32_t n) {
  std::string line = reply.Line(n);
  int position = 0;
  return ParseInt16(GetField(line, 1, 1, &position)).value_or(0);
}

// A private file in the program's own work folder, named for its use. The
// path goes between quotes in a statement, so it must hold nothing that
// could end them.
std::string PrivateFile(const char* name) {
  std::string path = platform::WorkFolder() + "/" + name;
  if (path.find_first_of("\"[]\r\n") != std::string::npos)
    throw std::runtime_error("The program's work folder " + platform::WorkFolder() +
                             " has a name that cannot be sent to Quelmar.");
  return path;
}

std::string BareValue(const std::string& line) {
  return line.find(" = ") != std::string::npos ? ValueAsText(line) : line;
}

}  // namespace

SearchRunState& RunState() {
  static SearchRunState state;
  return state;
}

void ResetRunState() { RunState() = SearchRunState{}; }

SystemRecord& System() {
  static SystemRecord record;
  return record;
}

bool IsKvnAtomLine(std::string_view line) {
  return line.size() >= 6 && StartsWithNoCase(line, "atom ") && std::isdigit(static_cast<unsigned char>(line[5]));
}

bool FindExtendedHydrogens(std::string_view atomLine) {
  std::vector<std::string> fields;
  std::string current;
  for (char c : atomLine) {
    if (IsSeparator(c)) {
      if (!current.empty()) fields.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields.push_back(current);
  if (fields.size() < 6) return false;
  const std::string& symbol = fields[3];
  if (EqualsNoCase(symbol, "Lp")) return true;
  if (!EqualsNoCase(symbol, "H")) return false;
  for (char c : fields[5])
    if (c == 'x' || c == 'X') return true;
  return false;
}

int16_t GetAtomCount() {
  SystemRecord& s = System();
  int32_t total = 0;
  int32_t lines = 0;
  Step("Error getting atom count:", [&] {
    ChangeTagState();
    ReplyBuffer& reply = Link().Reply();
    try {
      reply.SetBlockSize(1);
      Link().Query("molecule-count");
      s.moleculeCount = reply.BlockCount() > 0 ? FirstFieldInteger(reply, 0) : 0;
      if (s.moleculeCount < 0) s.moleculeCount = 0;
      s.moleculeAtomCounts.assign(static_cast<size_t>(s.moleculeCount), 0);
      total = 0;
      lines = 0;
      if (s.moleculeCount > 0) {
        Link().Query("atom-count");
        lines = reply.BlockCount();
        for (int32_t i = 0; i < lines && i < s.moleculeCount; ++i) {
          int16_t count = FirstFieldInteger(reply, i);
          s.moleculeAtomCounts[static_cast<size_t>(i)] = count;
          total += count;
        }
      }
    } catch (...) {
      RestoreTagState();
      throw;
    }
    RestoreTagState();
  });
  if (lines != s.moleculeCount) Inconsistent("Inconsistent number of molecules.");
  if (total > 32767) throw std::runtime_error("The system has more atoms than the search can hold.");
  return static_cast<int16_t>(total);
}

int16_t GetAtomIndex(std::string_view pairText) {
  size_t comma = pairText.find(',');
  if (comma == std::string_view::npos) throw std::runtime_error("Bad atom text " + std::string(pairText));
  auto atom = ParseInt16(pairText.substr(0, comma));
  auto molecule = ParseInt16(pairText.substr(comma + 1));
  const SystemRecord& s = System();
  if (!atom || !molecule || *molecule < 1 || *molecule > static_cast<int>(s.moleculeAtomCounts.size()) || *atom < 1 ||
      *atom > s.moleculeAtomCounts[static_cast<size_t>(*molecule - 1)])
    throw std::runtime_error("No atom " + std::string(pairText) + " in the system.");
  int32_t index = 0;
  for (int m = 0; m < *molecule - 1; ++m) index += s.moleculeAtomCounts[static_cast<size_t>(m)];
  return static_cast<int16_t>(index + *atom - 1);
}

int16_t GetMoleculeNumber(int16_t index) {
  const SystemRecord& s = System();
  int32_t rest = index;
  for (size_t m = 0; m < s.moleculeAtomCounts.size(); ++m) {
    if (rest < s.moleculeAtomCounts[m]) return static_cast<int16_t>(m);
    rest -= s.moleculeAtomCounts[m];
  }
  throw std::runtime_error("No atom of index " + std::to_string(index) + " in the system.");
}

void GetSystem(bool fresh) {
  SystemRecord& s = System();
  const std::string what = "Error while getting system:";
  Step(what, [&] { Link().Exec("[status-message \"Sending system (please be patient)...\"]"); });
  s.descriptionHasSavedSelection = HasSavedSelection();
  int16_t count = GetAtomCount();
  s.atomCount = count;
  if (count == 0) return;
  if (fresh) s.systemAtoms.clear();
  s.systemAtoms.resize(static_cast<size_t>(count));
  ReplyBuffer& reply = Link().Reply();
  Step(what, [&] {
    Link().Exec("[menu-select-select-all]");
    reply.SetBlockSize(1);
  });
  Step(what, [&] {
    Link().Query("selected-atom");
    if (reply.BlockCount() != count) return;
    for (int32_t k = 0; k < count; ++k) {
      std::string line = reply.Line(k);
      int position = 0;
      std::string atom = GetField(line, 1, 1, &position);
      std::string molecule = GetField(line, position, 1, &position);
      s.systemAtoms[static_cast<size_t>(k)].pairText = atom + molecule;
    }
  });
  if (reply.BlockCount() != count) Inconsistent("Inconsistent number of atoms detected when getting system info.");
  Step(what, [&] {
    Link().Query("atomic-number");
    for (int32_t k = 0; k < count && k < reply.BlockCount(); ++k)
      s.systemAtoms[static_cast<size_t>(k)].atomicNumber = FirstFieldInteger(reply, k);
  });
  Step(what, [&] {
    Link().Query("coordination");
    for (int32_t k = 0; k < count && k < reply.BlockCount(); ++k) {
      int16_t c = FirstFieldInteger(reply, k);
      // The workbench allows at most 12 neighbours; the record holds 13.
      if (c < 0 || c > kMaxNeighbours) throw std::runtime_error("Bad coordination in the reply: " + reply.Line(k));
      s.systemAtoms[static_cast<size_t>(k)].coordination = c;
    }
  });
  Step(what, [&] {
    Link().Query("neighbors");
    for (int32_t k = 0; k < count && k < reply.BlockCount(); ++k) {
      SystemAtom& atom = s.systemAtoms[static_cast<size_t>(k)];
      std::string line = reply.Line(k);
      std::vector<std::string> items;
      std::string item;
      for (char c : line + ",") {
        if (c == ',') {
          items.push_back(std::string(Trim(item)));
          item.clear();
        } else {
          item += c;
        }
      }
      for (int n = 0; n < atom.coordination; ++n) {
        size_t base = static_cast<size_t>(n) * 3;
        if (base + 2 >= items.size()) throw std::runtime_error("Too few neighbours in the reply: " + line);
        atom.neighbours[static_cast<size_t>(n)] = items[base] + "," + items[base + 1];
        atom.neighbourIndices[static_cast<size_t>(n)] = GetAtomIndex(atom.neighbours[static_cast<size_t>(n)]);
        atom.bondTypes[static_cast<size_t>(n)] = items[base + 2].empty() ? 'n' : items[base + 2][0];
      }
    }
  });
  if (fresh) GetKvnDescription();
  RunState().systemChanged = false;
}

std::string GetChirality() {
  std::string text;
  int32_t lines = 0;
  Step("Error while getting chirality:", [&] {
    ReplyBuffer& reply = Link().Reply();
    reply.SetBlockSize(1);
    Link().Query("chirality");
    text.clear();
    lines = reply.BlockCount();
    for (int32_t k = 0; k < lines; ++k) {
      int position = 0;
      text += GetField(reply.Line(k), 1, 1, &position);
    }
  });
  if (lines != System().atomCount) Inconsistent("Inconsistent number of atoms detected when querying chirality.");
  return text;
}

void GetKvnDescription() {
  SystemRecord& s = System();
  const std::string what = "Error while getting KVN description of system:";
  std::string path;
  std::string format, currentFile, modified;
  Step(what, [&] {
    path = PrivateFile("host-system.kvn");
    format = BareValue(Link().QueryFirstLine("file-format"));
    currentFile = BareValue(Link().QueryFirstLine("current-file"));
    modified = BareValue(Link().QueryFirstLine("file-needs-saved"));
  });
  // Writing makes the private file the workbench's current file: its own
  // name, format and modified flag go back at once.
  auto restoreDocument = [&] {
    Link().Exec("[file-format " + StatementSafeText(format) + "][current-file \"" + QuotedStatementText(currentFile) +
                "\"][file-needs-saved " + (IsTrueText(modified) || EqualsNoCase(modified, "true") ? "true" : "false") +
                "]");
  };
  Step(what, [&] {
    ::unlink(path.c_str());
    Link().Exec("[file-format KVN][write-file \"" + path + "\"]");
  });
  Step(what, restoreDocument);
  std::ifstream in(path, std::ios::binary);
  s.kvnDescription.clear();
  int32_t atoms = 0;
  try {
    if (!in) throw std::runtime_error("Quelmar wrote no system to " + path);
    std::string line;
    while (std::getline(in, line)) {
      if (s.kvnDescription.size() % 50 == 0) Link().CheckCancel();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (s.kvnDescription.size() >= 32767) throw std::runtime_error("The system's kvn text is too long.");
      s.kvnDescription.push_back(line + "\n");
      if (IsKvnAtomLine(line)) {
        if (atoms < s.atomCount) s.systemAtoms[static_cast<size_t>(atoms)].isExtendedHydrogen = FindExtendedHydrogens(line);
        ++atoms;
      }
    }
  } catch (...) {
    in.close();
    ::unlink(path.c_str());
    throw;
  }
  in.close();
  ::unlink(path.c_str());
  if (atoms != s.atomCount) Inconsistent("Inconsistent number of atoms detected when getting KVN system info.");
}

void SendSystem() {
  SystemRecord& s = System();
  SearchRunState& run = RunState();
  const std::string what = "Error while sending system:";
  // Never throw away the user's unsaved work without asking.
  std::string modified = BareValue(Link().QueryFirstLine("file-needs-saved"));
  if (IsTrueText(modified) || EqualsNoCase(modified, "true")) {
    int answer = ShowProgramBox(BoxOwner(),
                                 "The system in Quelmar has unsaved changes.\n\nReplace it with the system of the "
                                 "search?",
                                 kProgramTitle, win::MB_YESNO | win::MB_ICONQUESTION | win::MB_DEFBUTTON2);
    if (answer != win::IDYES) throw CancelError();
  }
  std::string path = PrivateFile("search-system.kvn");
  std::string text;
  for (const std::string& line : s.kvnDescription) text += line;
  std::string error;
  if (!platform::WriteFileAtomically(path, text, &error)) throw std::runtime_error(error);
  if (run.watchSystemLinks) run.watchSystemLinks(false);
  SetSavedSelectionCount(s.descriptionHasSavedSelection ? 1 : 0);
  Step(what, [&] {
    Link().Exec("[file-needs-saved no][open-file \"" + path + "\"][current-file \"\"]");
  });
  ::unlink(path.c_str());
  if (run.watchSystemLinks) run.watchSystemLinks(true);
  run.systemChanged = false;
}

void UnselectUnitedHydrogens() {
  std::string command;
  Step("Error while unselecting hydrogens in united atoms:", [&] {
    ReplyBuffer& reply = Link().Reply();
    reply.SetBlockSize(1);
    Link().Query("selected-atom");
    command.clear();
    for (int32_t k = 0; k < reply.BlockCount(); ++k) {
      std::string line = reply.Line(k);
      int16_t index = GetAtomIndex(line);
      if (System().systemAtoms[static_cast<size_t>(index)].isExtendedHydrogen)
        command += "[un-select-atom " + StatementSafeText(line) + "]";
    }
  });
  if (!command.empty()) Link().Exec(command);
}

void ClearSystem() {
  SystemRecord& s = System();
  s = SystemRecord{};
  RunState().systemChanged = true;
  RunState().chiralityPattern.clear();
}

}  // namespace confsearch
