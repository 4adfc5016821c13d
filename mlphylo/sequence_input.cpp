#include "mlphylo/sequence_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "mlphylo/engine_state.h"
#include "mlphylo/run_report.h"
#include "mlphylo/vector_helpers.h"

namespace mlphylo {
namespace {

int AlphabetIndex(int ch) {
  const char* p = std::strchr(kAminoAcidAlphabet, ch);
  return (p && ch != 0) ? static_cast<int>(p - kAminoAcidAlphabet) : -1;
}

bool HasLetterOrDigit(const char* line) {
  for (const char* p = line; *p; p++)
    if (std::isalnum(static_cast<unsigned char>(*p))) return true;
  return false;
}

bool StartsRecord(const char* line) {
  for (const char* p = line; *p; p++)
    if (std::isalpha(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '?') return true;
  return false;
}

bool IsNonPrinting(unsigned char c) { return c <= ' ' || c == 127; }

// The sequence file read in pieces of the line buffer, with the number of the
// line that the current piece belongs to.
struct LineReader {
  FILE* file;
  std::vector<char>& line;
  int number = 1;  // the first line (the counts) is read before
  bool atLineStart = true;

  bool Read() {
    if (std::fgets(line.data(), static_cast<int>(line.size()), file) == nullptr) return false;
    if (atLineStart) number++;
    size_t n = std::strlen(line.data());
    atLineStart = n > 0 && line[n - 1] == '\n';
    return true;
  }
};

bool IsResidueCharacter(int ch) {
  ch = std::toupper(ch);
  return ch == '.' || AlphabetIndex(ch) >= 0 || std::isalpha(ch);
}

// What a failure message shows of a character.
std::string Shown(unsigned char c) {
  if (c > ' ' && c < 127) return Format("'%c'", c);
  return Format("character %d", c);
}

// The name at the start of a record's first line (p is after '=' or '>' and
// leading blanks). It ends at two blanks within the name field, or it is the
// whole line when the line holds nothing else; a name that runs past the
// field would have its end read as residues, so it fails the run.
int NameLength(const char* p, int sequence, int line) {
  const char* twoBlanks = std::strstr(p, "  ");
  int offset = twoBlanks ? static_cast<int>(twoBlanks - p) : -1;
  if (offset > 0 && offset <= kNameLength) return offset;
  int length = static_cast<int>(std::strlen(p));
  while (length > 0 && IsNonPrinting(static_cast<unsigned char>(p[length - 1]))) length--;
  if (length <= kNameLength) return length;
  std::string shown(p, static_cast<size_t>(std::min(length, 40)));
  FailWithOutputLine("\nline %d: the name of sequence %d runs past %d characters without the two blanks that "
                     "end a name: \"%s\"\n",
                     line, sequence, kNameLength, shown.c_str());
}

// The rest of the line after the last site of a sequence may hold numbers
// and blanks, but no more residues: more would mean the first line of the
// file gives too few sites.
void CheckRestOfLine(LineReader& in, const char* p, int sequence, const std::string& name, int ls) {
  for (;;) {
    for (; *p; p++) {
      if (IsResidueCharacter(static_cast<unsigned char>(*p)))
        FailWithOutputLine("\nline %d: sequence %d (%s) has more sites than the %d that the first line of the "
                           "file gives\n",
                           in.number, sequence, name.c_str(), ls);
    }
    if (in.atLineStart || !in.Read()) return;
    p = in.line.data();
  }
}

// The bytes of a regular file after the read position; -1 when unknown.
long BytesLeft(FILE* file) {
  struct stat status;
  const long at = std::ftell(file);
  if (at < 0 || ::fstat(::fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long>(status.st_size) - at;
}

// What the lines after the first hold, counted from the end of the file:
// for line L, how many later lines hold anything a record could be made of,
// and how many hold a letter. Found by reading ahead and coming back; left
// empty (and every check that uses it skipped) when the file cannot be read
// again from where it stands.
struct LinesAhead {
  std::vector<int> recordLike;  // index: line number
  std::vector<int> lettered;

  void Scan(FILE* file) {
    const long at = std::ftell(file);
    if (at < 0) return;
    std::vector<char> recordLine{0, 0}, letterLine{0, 0};  // lines 0 and 1: none
    bool record = false, letter = false, any = false;
    int c;
    while ((c = std::fgetc(file)) != EOF) {
      any = true;
      if (c == '\n') {
        recordLine.push_back(record);
        letterLine.push_back(letter);
        record = letter = any = false;
        continue;
      }
      const unsigned char u = static_cast<unsigned char>(c);
      if (std::isalnum(u) || c == '.' || c == '-' || c == '?') record = true;
      if (std::isalpha(u)) letter = true;
    }
    if (any) {
      recordLine.push_back(record);
      letterLine.push_back(letter);
    }
    if (std::fseek(file, at, SEEK_SET) != 0) return;
    const size_t lines = recordLine.size();
    recordLike.assign(lines + 1, 0);
    lettered.assign(lines + 1, 0);
    for (size_t l = lines; l-- > 0;) {
      recordLike[l] = recordLike[l + 1] + (l + 1 < lines ? recordLine[l + 1] : 0);
      lettered[l] = lettered[l + 1] + (l + 1 < lines ? letterLine[l + 1] : 0);
    }
  }
  // Lines after `line` that could begin or continue a record; -1 unknown.
  int RecordLinesAfter(int line) const {
    return line >= 0 && static_cast<size_t>(line) < recordLike.size() ? recordLike[line] : -1;
  }
  int LetteredLinesAfter(int line) const {
    return line >= 0 && static_cast<size_t>(line) < lettered.size() ? lettered[line] : -1;
  }
  // The first line after `line` that holds a letter (one must exist).
  int FirstLetteredAfter(int line) const {
    int m = line + 1;
    while (static_cast<size_t>(m) < lettered.size() && lettered[m - 1] == lettered[m]) ++m;
    return m;
  }
};

}  // namespace

int ReadSeq(FILE* mainOutput, FILE* sequenceFile) {
  EngineState& e = Engine();
  SitePatterns& d = e.data;
  MLRunOptions& com = e.com;

  // 1. The counts.
  int ns = 0, ls = 0;
  if (std::fscanf(sequenceFile, "%d%d", &ns, &ls) != 2 || ns < 1 || ls < 0) CodemlFail("ReadSeq: first line");
  if (ns > kMaxSequences) CodemlFail("too many sequences.. raise NS?");
  // Every site of every sequence takes at least a byte of the file: a count
  // beyond that is damage, refused before the rows are made for it.
  if (const long left = BytesLeft(sequenceFile); left >= 0 && static_cast<long long>(ns) * ls > left)
    CodemlFail("ReadSeq: %d sequences of %d sites are more than the file holds", ns, ls);
  if (com.noisy) StdOut("\nns = %d  \tls = %d\n", ns, ls);

  // 2. Names, rows and the line buffer.
  d.ns = ns;
  d.ls = ls;
  d.spname.assign(ns, std::string());
  std::vector<char> line;
  try {
    d.z.assign(ns, std::vector<uint8_t>(static_cast<size_t>(ls), 0));
  } catch (const std::bad_alloc&) {
    CodemlFail("oom z");
  }
  try {
    // Longer lines are read in pieces, which the layout tolerates; the cap
    // keeps the piece length within what a line read can take.
    size_t lline = std::min<size_t>(std::max<size_t>(10000, 30 + 2 * static_cast<size_t>(ls) + 50), 1u << 30);
    line.assign(lline, '\0');
  } catch (const std::bad_alloc&) {
    CodemlFail("oom line");
  }
  try {
    d.pose.assign(static_cast<size_t>(ls), 0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom pose");
  }
  d.ngene = 1;
  d.rgene[0] = 1;

  // 3. The rest of the first line.
  int c;
  while ((c = std::fgetc(sequenceFile)) != EOF && c != '\n') {
  }

  if (com.noisy) StdOut("Reading sequences, sequential format..\n");
  LinesAhead ahead;
  ahead.Scan(sequenceFile);
  LineReader in{sequenceFile, line};
  bool missing = false;
  for (int j = 0; j < ns; j++) {
    // 4. The first line of the record and the name.
    if (!in.Read()) CodemlFail("EOF?");
    if (!HasLetterOrDigit(line.data())) {
      do {
        if (!in.Read()) FailWithMessageBox("Error", "err: empty line (seq %d)\n", j + 1);
      } while (!StartsRecord(line.data()));
    }
    char* p = line.data();
    if (*p == '=' || *p == '>') p++;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    int nameLength = NameLength(p, j + 1, in.number);
    std::string name(p, static_cast<size_t>(nameLength));
    while (!name.empty() && IsNonPrinting(static_cast<unsigned char>(name.back()))) name.pop_back();
    d.spname[j] = name;
    p += nameLength;
    if (com.noisy > 2) StdOut("Reading seq #%2d: %s     \n", j + 1, d.spname[j].c_str());

    // 5. The residues. Numbers standing apart from them (positions) and
    // blanks are skipped; anything else that is not a residue fails the run
    // naming it, rather than shifting the sequence by a site.
    // A row that ends short of the sites the first line gives would take its
    // rest from the following records: it is refused where it ends, when the
    // lines left could not hold the records still to come otherwise.
    auto shortRow = [&](int sites) {
      FailWithOutputLine("\nline %d: sequence %d (%s) ends after %d sites where the first line of the file gives %d\n",
                         in.number, j + 1, d.spname[j].c_str(), sites, ls);
    };
    for (int k = 0; k < ls;) {
      if (*p == '\0') {
        if (in.atLineStart) {
          const int left = ahead.RecordLinesAfter(in.number);
          if (left >= 0 && left <= ns - j - 1) shortRow(k);
        }
        if (!in.Read()) shortRow(k);
        p = line.data();
        continue;
      }
      const char* at = p;
      unsigned char raw = static_cast<unsigned char>(*p++);
      int ch = std::toupper(raw);
      int index = AlphabetIndex(ch);
      if (index >= 20) missing = true;
      if (ch == '.') {
        if (j == 0) CodemlFail(". in 1st seq.?");
        d.z[j][k] = d.z[0][k];
        k++;
      } else if (index >= 0) {
        d.z[j][k] = static_cast<uint8_t>(ch);
        k++;
      } else if (std::isalpha(ch)) {
        // The name has ended (at two blanks, or with its line) before the
        // residues begin, so a letter here is a residue this alphabet lacks
        // (an ambiguity code such as B or Z), not a name run into them.
        FailWithOutputLine("\nerr: %c at %d seq %d.\n%c is not one of the letters %s; an ambiguous residue is "
                           "written X\n",
                           ch, k + 1, j + 1, ch, kAminoAcidAlphabet);
      } else if (std::isspace(raw)) {
      } else if (std::isdigit(raw)) {
        bool touches = (at > line.data() && IsResidueCharacter(static_cast<unsigned char>(at[-1]))) ||
                       IsResidueCharacter(static_cast<unsigned char>(*p));
        if (touches)
          FailWithOutputLine("\nline %d: the digit %c stands among the residues of sequence %d (%s)\n", in.number,
                             raw, j + 1, d.spname[j].c_str());
      } else {
        FailWithOutputLine("\nline %d: %s in sequence %d (%s) is not a residue; a gap is written '-'\n", in.number,
                           Shown(raw).c_str(), j + 1, d.spname[j].c_str());
      }
    }
    CheckRestOfLine(in, p, j + 1, d.spname[j], ls);
  }
  // Letters after the last record are sequences beyond those the first line
  // gives.
  if (ahead.LetteredLinesAfter(in.number) > 0)
    FailWithOutputLine("\nline %d: the file holds more than the %d sequence%s that its first line gives\n",
                       ahead.FirstLetteredAfter(in.number), ns, ns == 1 ? "" : "s");
  if (com.noisy) StdOut("\nSequences read..\n");

  // 6. Missing data decide how the rows are kept.
  if (!missing) d.cleandata = 1;

  // 7. Echo.
  if (mainOutput) PrintAlignment(mainOutput, &d.spname, d.z, ns, ls, ls, 10, com.seqtype, 0, 0, nullptr);

  // 8. Encoding.
  if (d.cleandata) EncodeSequences();

  // 9.
  if (ls == 0) CodemlFail("no sites. Got nothing to do");
  return 0;
}

int CountSitePatterns(FILE* mainOutput) {
  EngineState& e = Engine();
  SitePatterns& d = e.data;
  const int ns = d.ns, ls = d.ls;

  if (e.com.noisy) StdOut("Counting site patterns..\n");
  // 1. Capacity. Unclean rows may hold all 24 characters of the alphabet, so
  // the bound counts all of them.
  int symbols = d.cleandata ? 21 : 25;
  long long lst = ls;
  if (ns < 7) lst = std::llround(std::pow(static_cast<double>(symbols), ns));
  if (lst > ls)
    lst = ls;
  else
    lst = std::min<long long>(lst * d.ngene, ls);

  std::vector<std::vector<uint8_t>> zt;
  std::vector<int> poset;
  std::vector<int> fpatti;
  try {
    zt.assign(ns, std::vector<uint8_t>());
    for (auto& row : zt) row.reserve(static_cast<size_t>(lst));
  } catch (const std::bad_alloc&) {
    CodemlFail("oom zt");
  }
  try {
    poset.assign(static_cast<size_t>(ls), 0);
  } catch (const std::bad_alloc&) {
    CodemlFail("oom poset");
  }
  try {
    fpatti.reserve(static_cast<size_t>(lst));
  } catch (const std::bad_alloc&) {
    CodemlFail("oom fpatti");
  }

  // 2. Each site joins the first identical pattern, else starts a new one.
  // Patterns are found through a map of their columns; the result is that of
  // comparing with every earlier pattern in order.
  int npatt = 0;
  std::unordered_map<std::string, int> known;
  std::string column(static_cast<size_t>(ns), '\0');
  for (int i = 0; i < ls; i++) {
    for (int j = 0; j < ns; j++) column[j] = static_cast<char>(d.z[j][i]);
    auto found = known.find(column);
    int h;
    if (found != known.end()) {
      h = found->second;
    } else {
      h = npatt++;
      if (npatt > lst) FailWithOutputLine("npatt = %d > lst = %d.. Contact author.", npatt, static_cast<int>(lst));
      known.emplace(column, h);
      for (int j = 0; j < ns; j++) zt[j].push_back(d.z[j][i]);
      fpatti.push_back(0);
    }
    poset[i] = h;
    fpatti[h]++;
    // 3. Progress.
    if (e.com.noisy && ((i + 1) % 100000 == 0 || i + 1 == ls))
      StdOut("\r%d site patterns at %d sites", npatt, i + 1);
  }
  if (e.com.noisy) StdOut("\n");

  // 4. Install the patterns.
  d.npatt = npatt;
  d.posG = {0, npatt};
  d.lgene = {ls};
  d.fpatt.assign(fpatti.begin(), fpatti.end());
  d.z = std::move(zt);
  d.pose = std::move(poset);

  // 5. The pattern report.
  if (mainOutput) {
    std::fprintf(mainOutput, "\nns = %d  \tls = %d", ns, ls);
    std::fprintf(mainOutput, "\n# site patterns = %d\n", npatt);
    for (int h = 0; h < npatt; h++) {
      std::fprintf(mainOutput, " %4.0f", d.fpatt[h]);
      if ((h + 1) % 15 == 0) std::fputc('\n', mainOutput);
    }
    std::fputc('\n', mainOutput);
    PrintAlignment(mainOutput, &d.spname, d.z, ns, npatt, npatt, 10, e.com.seqtype, d.cleandata, 1, nullptr);
    std::fputc('\n', mainOutput);
  }
  return 0;
}

void CountStateFrequency(int sequence, int gene, const double* estimate, double* counts, bool& ambiguityUsed) {
  const SitePatterns& d = Engine().data;
  for (int h = d.posG[gene]; h < d.posG[gene + 1]; h++) {
    double w = d.fpatt[h];
    int entry = d.z[sequence][h];
    if (d.cleandata) {
      counts[entry] += w;
      continue;
    }
    int k = AlphabetIndex(entry);
    if (k >= 0 && k < kStates) {
      counts[k] += w;
    } else {
      for (int s = 0; s < kStates; s++) counts[s] += w * estimate[s];
      ambiguityUsed = true;
    }
  }
}

namespace {

// The iteration shared by every frequency estimate: spread missing data by the
// current estimate until it settles (at most 20 passes).
void IterateFrequencies(const std::vector<int>& sequences, int gene, double* estimate, double* result,
                        bool& ambiguityUsed) {
  double counts[kStates];
  for (int pass = 0; pass < 20; pass++) {
    ZeroArray(counts, kStates);
    for (int j : sequences) CountStateFrequency(j, gene, estimate, counts, ambiguityUsed);
    double t = SumArray(counts, kStates);
    if (t > 0) ScaleArray(1 / t, counts, kStates);
    double distance = EuclideanDistance(counts, estimate, kStates);
    CopyArray(counts, result, kStates);
    if (distance < 1e-8) break;
    CopyArray(counts, estimate, kStates);
  }
}

}  // namespace

int EstimateFrequencies(FILE* mainOutput) {
  EngineState& e = Engine();
  SitePatterns& d = e.data;
  const int n = kStates;

  // 1.
  CountSitePatterns(mainOutput);
  if (e.com.noisy) StdOut("Counting frequencies..");
  std::fputs("\nFrequencies..", mainOutput);

  // 2. Constant sites.
  double constantWeight = 0;
  for (int h = 0; h < d.npatt; h++) {
    uint8_t first = d.z[0][h];
    if (!d.cleandata && (first == '-' || first == '?')) continue;
    bool same = true;
    for (int j = 1; j < d.ns && same; j++) same = d.z[j][h] == first;
    if (same) constantWeight += d.fpatt[h];
  }
  int nconstant = static_cast<int>(constantWeight);

  // 3. Header line.
  std::fprintf(mainOutput, "\n%30s", "");
  for (int i = 0; i < n; i++) std::fprintf(mainOutput, "%7c", kAminoAcidAlphabet[i]);

  // 4. Each sequence.
  bool ambiguityUsed = false;
  ZeroArray(d.piG, n);
  for (int j = 0; j < d.ns; j++) {
    double estimate[kStates], counts[kStates];
    FillArray(estimate, 1.0 / n, n);
    IterateFrequencies({j}, 0, estimate, counts, ambiguityUsed);
    std::fprintf(mainOutput, "\n%-*s", 30, d.spname[j].c_str());
    for (int i = 0; i < n; i++) std::fprintf(mainOutput, "%7.4f", counts[i]);
    for (int i = 0; i < n; i++) d.piG[i] += counts[i] / d.ns;
  }

  // 6. Overall frequencies.
  if (!ambiguityUsed) {
    CopyArray(d.piG, d.pi, n);
  } else {
    std::vector<int> all(static_cast<size_t>(d.ns));
    for (int j = 0; j < d.ns; j++) all[j] = j;
    double estimate[kStates];
    CopyArray(d.piG, estimate, n);
    IterateFrequencies(all, 0, estimate, d.piG, ambiguityUsed);
    CopyArray(d.piG, estimate, n);
    IterateFrequencies(all, 0, estimate, d.pi, ambiguityUsed);
  }

  // 7.
  std::fprintf(mainOutput, "\n\n%-*s", 30, "Average");
  for (int i = 0; i < n; i++) std::fprintf(mainOutput, "%7.4f", d.pi[i]);
  if (ambiguityUsed) std::fputs("\n(Ambiguity characters are used to calculate freqs.)\n", mainOutput);

  // 8.
  std::fprintf(mainOutput, "\n\n# constant sites: %6d (%.2f%%)", nconstant, nconstant * 100.0 / d.ls);

  // 9. The Poisson model uses equal frequencies.
  FillArray(d.pi, 1.0 / n, n);
  CopyArray(d.pi, d.piG, n);

  // 10.
  if (!ambiguityUsed && d.ngene == 1) {
    double lnLmax = -d.ls * std::log(static_cast<double>(d.ls));
    for (int h = 0; h < d.npatt; h++)
      if (d.fpatt[h] > 1) lnLmax += d.fpatt[h] * std::log(d.fpatt[h]);
    if (lnLmax != 0) std::fprintf(mainOutput, "\nln Lmax (unconstrained) = %.6f\n", lnLmax);
  }
  std::fflush(mainOutput);
  return 0;
}

}  // namespace mlphylo
