// Colouring parts of the system: the selected atoms (or every atom when none
// is selected) and the residues of the selection (the ribbons and tubes), by
// colour index, by colour name ("color-selection", "color-secondary-selection")
// and through the Color Atoms (11) and Color Secondary Structure (161)
// dialogs. A colouring keeps each point's re-project mark.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace view {

inline constexpr int kAtomColorDialog = 11;
inline constexpr int kSecondaryColorDialog = 161;
// Radio groups: atoms 4096 (by element) to 4108 (User4); residues 4128
// (default) to 4140.
inline constexpr int kAtomColorFirst = 4096;
inline constexpr int kResidueColorFirst = 4128;
inline constexpr int kColorChoiceCount = 13;
inline constexpr int kDefineUserColorButton = 4113;

// Index -1 (by element / default) or 0-11; 127 stands for -1 in the point.
void ColorAtomsByIndex(int32_t index);
void ColorResiduesByIndex(int32_t index, bool makeDefault);
// Raise 15504 (item name, the name) for a name not in the colour words.
void ColorSelectionByName(int32_t item, const char* name);
void ColorSecondaryByName(int32_t item, const char* name);

void ShowAtomColorDialog();
void ShowSecondaryColorDialog();

// The secondary-structure colour switch: set by a deliberate colouring of the
// residues, cleared by the select tool's right click on empty space.
bool IsSecondaryColourSwitchOn();
void SetSecondaryColourSwitch(bool on);
// The four by-element colouring switches of the backbone drawing.
bool IsByElementColouring();
void SetByElementColouring(bool on);
// Each residue of the selection takes its saved colour (127 without one).
void RestoreSelectedResidueColours();

void RegisterColourCommands();
void ResetColourCommands();

}  // namespace view
