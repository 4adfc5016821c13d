#include "mlphylo/run_report.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

#include "platform/text/format_text.h"

namespace mlphylo {
namespace {

// Failure texts are cut to what the report buffer holds.
constexpr size_t kFailureTextLimit = 250;

[[noreturn]] void EndRun(const std::string& text) {
  Engine().lastFailure = text;
  throw RunFailure{};
}

}  // namespace

RoleSlot<LikelihoodReports>& LikelihoodReportsRole() {
  static LikelihoodReports standIn;
  static RoleSlot<LikelihoodReports> slot("likelihood reports", "sequence", &standIn);
  return slot;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  return text;
}

void StdOut(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  LikelihoodReportsRole()->StandardOutput(text);
}

void ShowMessageBox(const std::string& text, const char* caption) {
  LikelihoodReportsRole()->ShowMessageBox(text, caption);
}

void CodemlFail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = platform::FormatTextV(format, args);
  va_end(args);
  if (message.size() > kFailureTextLimit) message.resize(kFailureTextLimit);
  std::string text = "\nError: " + message + ".\n";
  ShowMessageBox(text, "Error");
  EndRun(text);
}

void FailWithMessageBox(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  if (text.size() > kFailureTextLimit) text.resize(kFailureTextLimit);
  ShowMessageBox(text, caption);
  EndRun(text);
}

void FailWithOutputLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = platform::FormatTextV(format, args);
  va_end(args);
  if (text.size() > kFailureTextLimit) text.resize(kFailureTextLimit);
  LikelihoodReportsRole()->StandardOutput(text);
  ShowMessageBox(text, "Error");
  EndRun(text);
}

const std::string& LastRunFailure() { return Engine().lastFailure; }

int CharacterToState(int ch, int seqtype) {
  if (seqtype != 2) return -1;
  for (int i = 0; i < kStates; i++)
    if (kAminoAcidAlphabet[i] == ch) return i;
  return -1;
}

int EncodeSequence(uint8_t* row, int length, int seqtype) {
  int result = 0;
  for (int i = 0; i < length; i++) {
    int code = CharacterToState(row[i], seqtype);
    row[i] = static_cast<uint8_t>(code);
    if (code < 0) result = -1;
  }
  return result;
}

void EncodeSequences() {
  SitePatterns& d = Engine().data;
  for (int j = 0; j < d.ns; j++)
    if (EncodeSequence(d.z[j].data(), d.ls, Engine().com.seqtype) == -1) CodemlFail("when coding data.");
}

static char EntryLetter(uint8_t entry, int coded) {
  if (!coded) return static_cast<char>(entry);
  return entry < 24 ? kAminoAcidAlphabet[entry] : '?';
}

void PrintAlignment(FILE* fout, const std::vector<std::string>* names,
                    const std::vector<std::vector<uint8_t>>& rows, int nrows, int l, int columnsPerBlock,
                    int blankInterval, int /*seqtype*/, int coded, int dots, const int* columnMap) {
  if (l <= 0 || columnsPerBlock <= 0) {
    std::fputs("\n\n", fout);
    return;
  }
  if (blankInterval == 0) blankInterval = columnsPerBlock + 1;
  int blocks = (l - 1) / columnsPerBlock + 1;
  for (int b = 0; b < blocks; b++) {
    std::fputc('\n', fout);
    int start = b * columnsPerBlock;
    int end = start + columnsPerBlock < l ? start + columnsPerBlock : l;
    for (int j = 0; j < nrows; j++) {
      if (names) std::fprintf(fout, "%-*s  ", 35, (*names)[j].c_str());
      for (int h = start; h < end; h++) {
        int column = columnMap ? columnMap[h] : h;
        char c = EntryLetter(rows[j][column], coded);
        if (dots && j > 0 && c != '-' && c != '?' && c == EntryLetter(rows[0][column], coded)) c = '.';
        std::fputc(c, fout);
        if ((h - start + 1) % blankInterval == 0) std::fputc(' ', fout);
      }
      std::fputc('\n', fout);
    }
  }
  std::fputs("\n\n", fout);
}

void PrintSequence(FILE* fout, const uint8_t* row, int n, int coded, const int* map, int blanks) {
  for (int h = 0; h < n; h++) {
    int column = map ? map[h] : h;
    std::fputc(EntryLetter(row[column], coded), fout);
    if (blanks && (h + 1) % 10 == 0) std::fputc(' ', fout);
  }
}

void StartTimer() { Process().startTime = std::time(nullptr); }

std::string ElapsedTimeText(long long s) {
  long long hours = s / 3600, minutes = (s % 3600) / 60, seconds = s % 60;
  if (hours > 0) return Format("%lld:%02lld:%02lld", hours, minutes, seconds);
  return Format("%2lld:%02lld", minutes, seconds);
}

std::string ElapsedTimeText() {
  long long s = static_cast<long long>(std::time(nullptr) - Process().startTime);
  if (s < 0) s = 0;
  return ElapsedTimeText(s);
}

FilePtr OpenRunFile(const std::string& path, const char* mode) {
  FilePtr file(std::fopen(RunPath(path).c_str(), mode));
  if (!file) FailWithOutputLine("\nerror when opening file %s\n", path.c_str());
  return file;
}

void ZeroArray(double* x, int n) {
  for (int i = 0; i < n; i++) x[i] = 0;
}

}  // namespace mlphylo
