// Small force fields and molecules for the molecular-mechanics tests, built in
// memory, and a writer of parameter-file bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/mm/mm_model.h"
#include "engine/mm/parameter_file.h"

namespace engine::mm::testing {

// A parameter file with the types "**", then `names` (mass 12 each).
inline ParameterFile MakeParameters(int32_t kind, const std::vector<std::string>& names) {
  ParameterFile p;
  p.kind = kind;
  p.typeNames.push_back("**");
  p.masses.push_back(1.0);
  for (const std::string& n : names) {
    p.typeNames.push_back(n);
    p.masses.push_back(12.0);
  }
  return p;
}

inline void AddEntry(ParameterFile* p, int32_t tag, std::vector<int32_t> types, std::vector<double> values,
                     int32_t periodicity = 0) {
  EntryTable& t = p->entries[tag];
  t.typeColumns = static_cast<int32_t>(types.size());
  t.valueColumns = static_cast<int32_t>(values.size());
  std::array<int32_t, 4> row{-1, -1, -1, -1};
  for (size_t k = 0; k < types.size(); ++k) row[k] = types[k];
  t.types.push_back(row);
  t.values.push_back(values);
  if (tag == kTagTorsion || tag == kTagFourierImproper) {
    t.fourier = true;
    t.termCounts.push_back(1);
    t.periodicity.push_back(periodicity);
  }
}

inline void SetAtomVdw(ParameterFile* p, int32_t tag, int32_t type, std::vector<double> values) {
  TypeTable& t = p->byType[tag];
  if (t.columns.size() < values.size()) t.columns.resize(values.size(), std::vector<double>(p->typeCount(), 0.0));
  for (size_t k = 0; k < values.size(); ++k) t.columns[k][type] = values[k];
}

inline MmAtom Atom(int32_t type, double x, double y, double z, std::vector<int32_t> neighbours = {},
                   double charge = 0) {
  MmAtom a;
  a.atomicNumber = 6;
  a.type = type;
  a.position = {x, y, z};
  a.neighbours = std::move(neighbours);
  a.charge = charge;
  return a;
}

inline std::vector<double> Coordinates(const std::vector<MmAtom>& atoms) {
  std::vector<double> xyz;
  for (const MmAtom& a : atoms) xyz.insert(xyz.end(), a.position.begin(), a.position.end());
  return xyz;
}

// Parameter-file bytes, record by record.
class ParWriter {
 public:
  ParWriter() { Record(kTagStart, 8, {}); }
  void Int(std::vector<uint8_t>* b, int32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  void Double(std::vector<uint8_t>* b, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  void Record(int32_t tag, int32_t length, const std::vector<uint8_t>& payload) {
    Int(&bytes, tag);
    Int(&bytes, length);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }
  void Record(int32_t tag, const std::vector<uint8_t>& payload) {
    Record(tag, static_cast<int32_t>(payload.size()), payload);
  }
  void Kind(int32_t kind) {
    std::vector<uint8_t> b;
    Int(&b, kind);
    Record(kTagKind, b);
  }
  void Types(const std::vector<std::string>& names, const std::vector<double>& masses) {
    std::vector<uint8_t> b;
    Int(&b, static_cast<int32_t>(names.size()));
    for (double m : masses) Double(&b, m);
    size_t area = 0;
    for (const std::string& n : names) {
      char field[5] = {0, 0, 0, 0, 0};
      std::memcpy(field, n.data(), std::min<size_t>(4, n.size()));
      b.insert(b.end(), field, field + 5);
      area += 5;
    }
    do {
      b.push_back(0);
      ++area;
    } while (area % 4 != 0);
    Record(kTagAtomTypes, b);
  }
  void End() { Record(kTagEnd, 0, {}); }
  std::vector<uint8_t> bytes;
};

}  // namespace engine::mm::testing
