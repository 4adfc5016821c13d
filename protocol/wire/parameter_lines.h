// The entry tables of the binary parameter file (the molecular-mechanics
// parameters the workbench sends a server) by their record tags, and the file
// cut down to the lines that atoms of given types can take.
//
// A record is {int32 tag, int32 length, payload}; an entry table's payload is
// its entry count, then its type-index columns, column after column, then
// (Fourier tables) the term counts, the value columns (8-byte reals) and
// (Fourier tables) the periodicities.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace protocol::wire {

// The shape of an entry table: type columns, value columns, Fourier.
struct ParameterEntryShape {
  int32_t tag;
  int32_t typeColumns;
  int32_t valueColumns;
  bool fourier;
};

// The shape of the entry table of `tag`; null for any other record.
const ParameterEntryShape* FindParameterEntryShape(int32_t tag);

// The record tag of the atom types' bonded equivalents (one type index per
// type after the count).
inline constexpr int32_t kParameterBondedEquivalentsTag = 39;

// The file with only the lines an atom of `types` (type indices) can take:
// in every entry table that is not a Fourier table, the lines whose type
// columns each hold the wildcard (0), one of the types or a type one of them
// takes its bonded lines from (in the out-of-plane tables, whose centre's
// type does), in the file's order; every other record as it is. Since a look-up only ever fits a line whose columns are of those kinds,
// a model of atoms of those types finds the same lines, in the same order, in
// the cut file as in the whole one. A file that does not split into records
// up to its end record comes back whole, for the server to refuse as it
// refuses it now.
std::vector<uint8_t> ParameterFileForTypes(std::span<const uint8_t> file, const std::vector<int32_t>& types);

}  // namespace protocol::wire
