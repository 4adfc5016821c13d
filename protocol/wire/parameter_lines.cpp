#include "protocol/wire/parameter_lines.h"

#include <bit>
#include <cstring>

namespace protocol::wire {
namespace {

static_assert(std::endian::native == std::endian::little, "the parameter file is little-endian");

constexpr ParameterEntryShape kParameterEntryShapes[] = {
    {11, 2, 2, false},  // stretches
    {12, 3, 2, false},  // bends
    {13, 4, 2, true},   // Fourier torsions
    {14, 4, 2, true},   // Fourier impropers
    {15, 4, 2, false},  // quadratic impropers
    {17, 2, 2, false},  // van der Waals pairs
    {19, 2, 2, false},  // hydrogen bonds
    {21, 2, 4, false},  // Orvel+ stretches
    {22, 3, 4, false},  // Orvel+ bends
    {23, 3, 4, false},  // Orvel+ bends in four-membered rings
    {24, 3, 4, false},  // Orvel+ bends in three-membered rings
    {25, 2, 1, false},  // Orvel+ out-of-plane
    {27, 4, 3, false},  // Orvel+ torsions
    {28, 4, 3, false},  // Orvel+ torsions in four-membered rings
    {32, 3, 2, false},  // Urey-Bradley terms
    {30, 2, 2, false},  // Orvel+ van der Waals pairs
    {33, 4, 1, false},  // Orvel+ out-of-plane by all three neighbours
    {34, 4, 3, false},  // Orvel+ torsions in five-membered rings
    {36, 2, 5, false},  // Orvel+ stretches across conjugated single bonds
    {37, 3, 5, false},  // Orvel+ bends with such a bond
    {38, 4, 4, false},  // Orvel+ torsions with such a bond
};

int32_t ParameterIntAt(std::span<const uint8_t> bytes, size_t at) {
  int32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void AppendParameterInt(std::vector<uint8_t>* out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out->insert(out->end(), b, b + 4);
}

struct ParameterRecordSpan {
  int32_t tag;
  size_t payload;  // offset of the payload in the file
  size_t length;
};

// The records between the start and the end record, and the offset of the end
// record; false when the file does not split so.
bool SplitParameterRecords(std::span<const uint8_t> file, std::vector<ParameterRecordSpan>* records, size_t* end) {
  if (file.size() < 8 || ParameterIntAt(file, 0) != 0 || ParameterIntAt(file, 4) != 8) return false;
  size_t at = 8;
  while (file.size() - at >= 8) {
    const int32_t tag = ParameterIntAt(file, at), length = ParameterIntAt(file, at + 4);
    if (tag == 1) {
      *end = at;
      return true;
    }
    if (length < 0 || static_cast<size_t>(length) > file.size() - at - 8) return false;
    records->push_back({tag, at + 8, static_cast<size_t>(length)});
    at += 8 + static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

const ParameterEntryShape* FindParameterEntryShape(int32_t tag) {
  for (const ParameterEntryShape& s : kParameterEntryShapes) {
    if (s.tag == tag) return &s;
  }
  return nullptr;
}

std::vector<uint8_t> ParameterFileForTypes(std::span<const uint8_t> file, const std::vector<int32_t>& types) {
  std::vector<ParameterRecordSpan> records;
  size_t end = 0;
  if (!SplitParameterRecords(file, &records, &end)) return {file.begin(), file.end()};

  // The types whose lines can fit: the wildcard, the atoms' own, and the
  // types they take bonded lines from.
  std::vector<bool> fits;
  auto allow = [&fits](int32_t t) {
    if (t < 0) return;
    if (static_cast<size_t>(t) >= fits.size()) fits.resize(static_cast<size_t>(t) + 1, false);
    fits[static_cast<size_t>(t)] = true;
  };
  allow(0);
  for (int32_t t : types) allow(t);
  for (const ParameterRecordSpan& r : records) {
    if (r.tag != kParameterBondedEquivalentsTag || r.length < 4) continue;
    const int32_t count = ParameterIntAt(file, r.payload);
    if (count < 0 || r.length != 4 + 4 * static_cast<size_t>(count)) continue;
    for (int32_t t : types) {
      if (t >= 0 && t < count) allow(ParameterIntAt(file, r.payload + 4 + 4 * static_cast<size_t>(t)));
    }
  }
  auto typeFits = [&fits](int32_t t) { return t >= 0 && static_cast<size_t>(t) < fits.size() && fits[t]; };

  std::vector<uint8_t> out(file.begin(), file.begin() + 8);
  std::vector<size_t> kept;
  for (const ParameterRecordSpan& r : records) {
    const ParameterEntryShape* shape = FindParameterEntryShape(r.tag);
    const int32_t n = r.length >= 4 ? ParameterIntAt(file, r.payload) : -1;
    const size_t perEntry = shape == nullptr ? 0 : 4u * shape->typeColumns + 8u * shape->valueColumns;
    if (shape == nullptr || shape->fourier || n < 0 || r.length != 4 + perEntry * static_cast<size_t>(n)) {
      out.insert(out.end(), file.begin() + (r.payload - 8), file.begin() + (r.payload + r.length));
      continue;
    }
    const size_t count = static_cast<size_t>(n);
    // The out-of-plane tables are also asked whether a centre's type has any
    // line at all (else its term is not wanted, or is missing): their lines
    // go with the centre's type whatever the other columns hold.
    const int32_t columnsToFit = r.tag == 25 || r.tag == 33 ? 1 : shape->typeColumns;
    kept.clear();
    for (size_t e = 0; e < count; ++e) {
      bool all = true;
      for (int32_t c = 0; c < columnsToFit && all; ++c)
        all = typeFits(ParameterIntAt(file, r.payload + 4 + 4 * (c * count + e)));
      if (all) kept.push_back(e);
    }
    AppendParameterInt(&out, r.tag);
    AppendParameterInt(&out, static_cast<int32_t>(4 + perEntry * kept.size()));
    AppendParameterInt(&out, static_cast<int32_t>(kept.size()));
    for (int32_t c = 0; c < shape->typeColumns; ++c) {
      for (size_t e : kept) {
        const uint8_t* p = file.data() + r.payload + 4 + 4 * (c * count + e);
        out.insert(out.end(), p, p + 4);
      }
    }
    const size_t values = r.payload + 4 + 4 * shape->typeColumns * count;
    for (int32_t c = 0; c < shape->valueColumns; ++c) {
      for (size_t e : kept) {
        const uint8_t* p = file.data() + values + 8 * (c * count + e);
        out.insert(out.end(), p, p + 8);
      }
    }
  }
  out.insert(out.end(), file.begin() + end, file.end());
  return out;
}

}  // namespace protocol::wire
