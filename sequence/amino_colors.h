// The amino-acid colour schemes of the sequence viewer: eleven tables of 21
// colours, one for each of the letters "ACDEFGHIKLMNPQRSTVWY" and one for any
// other letter, and the colours of the predicted secondary structure.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gdi_types.h"

namespace sequence {

inline constexpr int kAminoSchemeCount = 11;
inline constexpr int kAminoSchemeColors = 21;

class AminoColorScheme {
 public:
  // The scheme of table index 0 to 10 (an index outside gives scheme 0).
  explicit AminoColorScheme(int index);

  // Black for the gap "-"; the letter's colour for one of the 20 upper-case
  // amino-acid letters; the scheme's "other" colour for anything else.
  platform::gdi::ColorRef ColorOf(char letter) const;

  std::string name;
  platform::gdi::ColorRef colors[kAminoSchemeColors];
};

// The table index of a colouring command (Sequences > Color: every scheme
// but None and Secondary Structure), or -1 for another id.
int SchemeIndexOfCommand(int command);

// The text colour of one letter of a predicted secondary structure: green
// for strand "E", red for helix "H", black otherwise.
platform::gdi::ColorRef SecondaryStructureColor(char code);

}  // namespace sequence
