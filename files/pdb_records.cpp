/*
 * Converts between the fixed columns of PDB lines and the values they hold. Reading starts with a
 * line brought to exactly kPdbColumns characters; the column readers then take 1-based ranges with
 * both ends included and clip them to the line. Numbers try a fast in-place path first and fall
 * back to the C library or to hybrid-36 decoding, where letters extend a field once its decimals
 * run out. An atom's element comes from its symbol columns or, failing that, from how its name is
 * justified, and FormatPdbAtomName writes names with the same justification. Nothing is kept
 * between calls except constant tables of residue names.
 */
#include "files/pdb_records.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <strings.h>

#include "core/element_table.h"

namespace files {

namespace {

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && IsBlank(s[a])) ++a;
  while (b > a && IsBlank(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// Has no overflow check: 36 to the 12th is the highest power of 36 that an int64_t holds, so field
// widths must stay small.
int64_t Power(int64_t base, int exponent) {
  int64_t v = 1;
  for (int i = 0; i < exponent; ++i) v *= base;
  return v;
}

const char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Only the alphabet passed in is accepted, so a code that mixes cases, such as "A00b", fails. On
// failure *value is left untouched.
bool DecodeBase36(const std::string& text, const char* digits, int64_t* value) {
  int64_t v = 0;
  for (char c : text) {
    const char* at = std::strchr(digits, c);
    // strchr also finds the terminating zero of the digit table, so a zero byte in the text has to
    // be refused separately.
    if (c == '\0' || at == nullptr) return false;
    v = v * 36 + (at - digits);
  }
  *value = v;
  return true;
}

}  // namespace

// `text` must not point into *out: the resize may move that buffer, and memcpy does not allow
// overlap. A caller that passes the same string for each line reuses its storage.
void PadPdbLineInto(const char* text, size_t size, std::string* out) {
  // The cut comes first, then trailing control characters go, so the line ending of a short line
  // becomes padding. The unsigned comparison keeps bytes above 127, which would be negative as
  // signed chars.
  size = std::min(size, kPdbColumns);
  while (size > 0 && static_cast<unsigned char>(text[size - 1]) < 32) --size;
  out->resize(kPdbColumns);
  char* columns = out->data();
  std::memcpy(columns, text, size);
  std::memset(columns + size, ' ', kPdbColumns - size);
  // A tab among the columns, eight at a time (the padding has none): a
  // word holds one where its bytes xor the tab leave a zero byte.
  static_assert(kPdbColumns % 8 == 0);
  constexpr uint64_t kOnes = 0x0101010101010101u, kTabs = kOnes * '\t', kHighs = kOnes * 0x80;
  uint64_t zeros = 0;
  for (size_t at = 0; at < kPdbColumns; at += 8) {
    uint64_t word;
    std::memcpy(&word, columns + at, 8);
    word ^= kTabs;
    // Subtracting one from a zero byte borrows into its high bit, and ~word drops bytes whose high
    // bit was already set. A borrow can mark a wrong byte only above a real zero byte, so testing
    // the whole for nonzero is exact even though the position is not.
    zeros |= (word - kOnes) & ~word & kHighs;
  }
  if (zeros != 0) std::replace(columns, columns + size, '\t', ' ');
}

std::string PadPdbLine(const std::string& line) {
  std::string out;
  PadPdbLineInto(line.data(), line.size(), &out);
  return out;
}

std::string PdbColumns(const std::string& line, int first, int last) {
  if (first < 1 || last < first || static_cast<size_t>(first) > line.size()) return "";
  return line.substr(static_cast<size_t>(first - 1),
                     std::min(static_cast<size_t>(last - first + 1), line.size() - static_cast<size_t>(first - 1)));
}

// Takes the first run of non-blanks in the range and ignores whatever follows: columns holding "
// AB C" give "AB".
std::string PdbWord(const std::string& line, int first, int last) {
  if (first < 1 || last < first || static_cast<size_t>(first) > line.size()) return "";
  const char* a = line.data() + (first - 1);
  const char* end = a + std::min(static_cast<size_t>(last - first + 1), line.size() - static_cast<size_t>(first - 1));
  while (a < end && IsBlank(*a)) ++a;
  const char* b = a;
  while (b < end && !IsBlank(*b)) ++b;
  return std::string(a, b);
}

// Answers 0 for a blank, a punctuation mark or a column past the end, so the result can be tested
// directly as a condition.
char PdbLetter(const std::string& line, int column) {
  if (column < 1 || static_cast<size_t>(column) > line.size()) return 0;
  const char c = line[static_cast<size_t>(column - 1)];
  const auto u = static_cast<unsigned char>(c);
  // Letters and digits of ASCII are the same in every locale; a byte above
  // it is the locale's to classify.
  if (u < 0x80) return (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') ? c : 0;
  return std::isalnum(u) ? c : 0;
}

// A blank field, or one past the end of the line, succeeds with 0; a caller that must tell blank
// from zero has to look at the columns itself.
bool PdbInteger(const std::string& line, int first, int last, int32_t* value) {
  // The common plain decimal of up to nine digits is read in place, as strtol
  // reads it; anything else (hybrid-36, signs, words) goes the long way.
  if (first >= 1 && last >= first && static_cast<size_t>(first) <= line.size()) {
    const char* a = line.data() + (first - 1);
    const char* b = line.data() + std::min(line.size(), static_cast<size_t>(last));
    while (a < b && IsBlank(*a)) ++a;
    while (b > a && IsBlank(b[-1])) --b;
    const char* p = a < b && *a == '-' ? a + 1 : a;
    // Nine digits reach at most 999999999, which fits an int32_t, so the loop needs no overflow
    // check. A lone "-" has no digits and falls through to be refused by the decoder.
    if (p < b && b - p <= 9 && std::all_of(p, b, IsDigitChar)) {
      int32_t v = 0;
      for (; p < b; ++p) v = v * 10 + (*p - '0');
      *value = *a == '-' ? -v : v;
      return true;
    }
  }
  const std::string field = PdbColumns(line, first, last);
  const std::string text = Trim(field);
  if (text.empty()) {
    *value = 0;
    return true;
  }
  // The full field width is passed, not the trimmed length: a hybrid-36 code must fill its field,
  // so "A000" in five columns is refused.
  return DecodeHybrid36(text, last - first + 1, value);
}

// Unlike PdbInteger, a blank field fails here. *value may be changed even when the answer is
// false, as with "12abc", where strtod stores 12 before the leftover text is noticed.
bool PdbReal(const std::string& line, int first, int last, double* value) {
  // The common plain decimal ("-12.345") is converted in place, correctly
  // rounded as strtod rounds it; anything else (exponents, signs, words)
  // goes through strtod below.
  if (first >= 1 && last >= first && static_cast<size_t>(first) <= line.size()) {
    const char* a = line.data() + (first - 1);
    const char* b = line.data() + std::min(line.size(), static_cast<size_t>(last));
    while (a < b && IsBlank(*a)) ++a;
    while (b > a && IsBlank(b[-1])) --b;
    const char* p = a;
    if (p < b && *p == '-') ++p;
    // Digits with a point between them, 15 at most: the digits as a whole
    // number and the power of ten are exact doubles, and their one quotient
    // is the correctly rounded value that strtod gives.
    {
      static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      uint64_t whole = 0;
      int count = 0, decimals = -1;
      bool plain = p < b && IsDigitChar(*p);
      for (const char* q = p; plain && q < b; ++q) {
        if (IsDigitChar(*q)) {
          whole = whole * 10 + static_cast<uint64_t>(*q - '0');
          ++count;
          if (decimals >= 0) ++decimals;
        } else if (*q == '.' && decimals < 0) {
          decimals = 0;
        } else {
          plain = false;
        }
      }
      // For "-12.345", whole is 12345 and decimals is 3, giving 12345 / 1000 and then the sign.
      // Fifteen digits stay below 2 to the 53rd, so the conversion to double is exact. A trailing
      // point ("12.") leaves decimals at 0 and goes on to from_chars.
      if (plain && decimals != 0 && count <= 15) {
        const double magnitude = static_cast<double>(whole) / kTens[decimals < 0 ? 0 : decimals];
        *value = p != a ? -magnitude : magnitude;
        return true;
      }
    }
    int digits = 0, points = 0;
    for (const char* q = p; q < b; ++q) {
      // Any other character drives the count far below zero, so the digits of one field cannot
      // bring it back up and from_chars is skipped.
      if (IsDigitChar(*q)) ++digits;
      else if (*q == '.') ++points;
      else digits = -1000;
    }
    if (digits > 0 && points <= 1) {
      const auto [end, error] = std::from_chars(a, b, *value, std::chars_format::fixed);
      if (error == std::errc() && end == b) return true;
    }
  }
  const std::string text = Trim(PdbColumns(line, first, last));
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  // The whole text must be consumed, and errno catches a value out of range such as "1e999". Words
  // like "nan" and "inf" do pass, which is why PdbCoordinateFits tests for finite values.
  return end != nullptr && *end == '\0' && errno == 0;
}

bool PdbCoordinateFits(double value) {
  // Past these bounds "%8.3f" needs a ninth column.
  return std::isfinite(value) && value > -999.9995 && value < 9999.9995;
}

// Right-justifies plain decimals and moves to letters when they run out. In width 4, 9999 stays
// decimal, 10000 becomes "A000" and 1223056 becomes "a000". An empty string means the value does
// not fit; negative numbers have no letter form, so -1000 in width 4 gives one.
std::string EncodeHybrid36(int32_t value, int width) {
  if (value < 0) {
    std::string text = std::to_string(value);
    return static_cast<int>(text.size()) <= width ? std::string(static_cast<size_t>(width) - text.size(), ' ') + text
                                                  : "";
  }
  int64_t v = value;
  const int64_t decimal = Power(10, width);
  if (v < decimal) {
    std::string text = std::to_string(v);
    return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
  }
  v -= decimal;
  // The number of codes in one letter case: 26 leading letters times every combination of the
  // remaining digits, or 1213056 for width 4.
  const int64_t block = 26 * Power(36, width - 1);
  const char* digits = kUpperDigits;
  if (v >= block) {
    v -= block;
    digits = kLowerDigits;
    if (v >= block) return "";
  }
  // Starting at 10 times the leading place value makes the first digit at least 10, hence a
  // letter, so the code cannot be mistaken for a decimal.
  v += 10 * Power(36, width - 1);
  std::string text(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = digits[v % 36];
    v /= 36;
  }
  return text;
}

bool DecodeHybrid36(const std::string& text, int width, int32_t* value) {
  if (text.empty()) return false;
  const char first = text[0];
  if (IsDigitChar(first) || first == '-' || first == '+') {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The range test matters where long is wider than 32 bits; the test of *end refuses mixed text
    // such as "12A4".
    if (end == nullptr || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
    *value = static_cast<int32_t>(v);
    return true;
  }
  if (static_cast<int>(text.size()) != width) return false;
  int64_t v = 0;
  // Undoes both shifts of the encoder in one step. For width 4 it is 10000 - 466560 = -456560, so
  // "A000", which is 466560 in base 36, gives 10000. Lower case adds the whole upper-case block on
  // top.
  const int64_t offset = Power(10, width) - 10 * Power(36, width - 1);
  if (std::isupper(static_cast<unsigned char>(first))) {
    if (!DecodeBase36(text, kUpperDigits, &v)) return false;
    v += offset;
  } else if (std::islower(static_cast<unsigned char>(first))) {
    if (!DecodeBase36(text, kLowerDigits, &v)) return false;
    v += offset + 26 * Power(36, width - 1);
  } else {
    return false;
  }
  if (v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// An absent key equals nothing, not even another absent key. Only the residue name ignores case,
// and the exact comparison first spares most calls the slower one.
bool SameResidueKey(const PdbResidueKey& a, const PdbResidueKey& b) {
  return a.present && b.present && a.sequenceNumber == b.sequenceNumber && a.insertionCode == b.insertionCode &&
         a.chainId == b.chainId && (a.name == b.name || strcasecmp(a.name.c_str(), b.name.c_str()) == 0);
}

bool IsAminoAcidResidueName(const std::string& name) {
  static const std::set<std::string> names = {
      "ALA", "ARG", "ASN", "ASP", "ASH", "CYS", "CYX", "CYM", "GLN", "GLU", "GLH", "GLY", "HIS", "HID", "HIE",
      "HIP", "HSD", "HSE", "HSP", "ILE", "LEU", "LYS", "LYN", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR",
      "VAL", "ACE", "NME", "NH2", "UNK"};
  return names.count(name) != 0;
}

bool IsNucleotideResidueName(const std::string& name) {
  static const std::set<std::string> names = {"A",  "C",  "G",  "T",  "U",  "DA", "DC", "DG", "DT", "DU",
                                              "RA", "RC", "RG", "RU", "RT", "ADE", "CYT", "GUA", "THY", "URA"};
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return names.count(upper) != 0;
}

bool IsStandardPdbResidue(const std::string& name) {
  return IsAminoAcidResidueName(name) || IsNucleotideResidueName(name) || name == "HOH" || name == "WAT" ||
         name == "DOD";
}

// Answers -1 rather than 0 when the columns give no symbol, so that PdbElementOf can tell this
// from a result and go on to the atom name.
int32_t PdbElementOfSymbolColumns(const std::string& line) {
  const std::string symbol = Trim(PdbColumns(line, 77, 78));
  if (symbol.empty() || !std::isalpha(static_cast<unsigned char>(symbol[0]))) return -1;
  return FindElementBySymbol(symbol.c_str(), true);
}

// Answers 0 when no rule finds an element. With blank symbol columns, "CA  " is carbon in ALA but
// calcium in a residue outside the standard names, while " CA " is carbon in both.
int32_t PdbElementOf(const std::string& line, const std::string& residueName) {
  // 1. The element columns.
  if (const int32_t found = PdbElementOfSymbolColumns(line); found >= 0) return found;
  const std::string name = PdbColumns(line, 13, 16);
  if (name.size() < 2) return 0;
  const char c13 = name[0];
  const char c14 = name[1];
  // 2. A blank or digit in column 13: the symbol is in column 14.
  if (IsBlank(c13) || IsDigitChar(c13)) {
    if (!std::isalpha(static_cast<unsigned char>(c14))) return 0;
    const char one[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(c14))), '\0'};
    const int32_t found = FindElementBySymbol(one, false);
    return found >= 0 ? found : 0;
  }
  if (!std::isalpha(static_cast<unsigned char>(c13))) return 0;
  const char first[2] = {static_cast<char>(std::toupper(static_cast<unsigned char>(c13))), '\0'};
  // 3. Standard residues hold only one-letter elements: the name's first
  // letter, whatever its justification (HG21, HE21, HO5', a left-justified CA).
  if (IsStandardPdbResidue(residueName)) {
    const int32_t found = FindElementBySymbol(first, false);
    return found >= 0 ? found : 0;
  }
  // 4. Other residues: a two-letter symbol in columns 13-14 (FE, ZN, CL), else
  // the first letter.
  if (std::isalpha(static_cast<unsigned char>(c14))) {
    const char two[3] = {first[0], static_cast<char>(std::tolower(static_cast<unsigned char>(c14))), '\0'};
    const int32_t found = FindElementBySymbol(two, false);
    // A four-character name that starts with H is a hydrogen of the group
    // (HG21 of a ligand), not mercury.
    const bool hydrogenName = first[0] == 'H' && !IsBlank(name[3]);
    // "HG  " in a ligand is still mercury, as its fourth column is blank. A pair that is no
    // element, such as "CX", falls to its first letter.
    if (found >= 0 && !hydrogenName) return found;
  }
  const int32_t found = FindElementBySymbol(first, false);
  return found >= 0 ? found : 0;
}

// Places the name so that the symbol ends in column 14: "CA" becomes " CA " for carbon but "CA  "
// for calcium. "1HB" of a hydrogen already has its H there and stays, and a name without its
// symbol gets it in front, so "X1" of a carbon becomes " CX1".
std::string FormatPdbAtomName(const std::string& name, int32_t element) {
  const std::string symbol = GetElementSymbol(element);
  std::string out;
  if (symbol.size() <= 1) {
    const char s = symbol.empty() ? '\0' : symbol[0];
    const bool startsWithSymbol = !name.empty() && std::toupper(static_cast<unsigned char>(name[0])) == s;
    if (name.size() >= 4) {
      out = name.substr(0, 4);  // a four-character name fills its columns whole
    } else if (startsWithSymbol) {
      out = " " + name.substr(0, 3);
    } else if (name.size() >= 2 && std::toupper(static_cast<unsigned char>(name[1])) == s &&
               (IsDigitChar(name[0]) || IsBlank(name[0]))) {
      out = name;
    } else {
      out = " " + std::string(1, s) + name.substr(0, 2);
    }
  } else {
    if (name.size() >= 2 && strncasecmp(name.c_str(), symbol.c_str(), 2) == 0) out = name.substr(0, 4);
    else out = symbol + name.substr(0, 2);
  }
  out.resize(4, ' ');
  return out;
}

}  // namespace files
