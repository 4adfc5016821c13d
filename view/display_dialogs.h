// The modal dialogs of the Display menu that set labels and colours: Labels
// (the label mode of atoms and residues and the bond labels of the selection,
// or of everything when nothing is selected), Element Color (the colour of
// each element) and User Colors (the four user colours and their names).
// Each places itself where it was last closed.
#pragma once

#include <cstdint>
#include <string>
#include "view/view_namespace.h"

namespace view {

inline constexpr int kLabelsDialog = 7;
inline constexpr int kElementColorDialog = 30;
inline constexpr int kUserColorsDialog = 158;

// Labels: atom modes 4096-4107 (mode = id - 4096), residue modes 4110-4115
// (id - 4110), bond labels 4116 none, 4117 length, 4118 order.
inline constexpr int kLabelAtomNone = 4096;
inline constexpr int kLabelAtomCustom = 4107;
inline constexpr int kLabelResidueNone = 4110;
inline constexpr int kLabelResidueSecondary = 4115;
inline constexpr int kLabelBondNone = 4116;
inline constexpr int kLabelBondLength = 4117;
inline constexpr int kLabelBondOrder = 4118;

// Element Color: the element list, the colour list, Revert.
inline constexpr int kElementColorElements = 12800;
inline constexpr int kElementColorColors = 12801;
inline constexpr int kElementColorRevert = 12802;

// User Colors: User1-User4, the swatch, Define User Color, the name.
inline constexpr int kUserColor1 = 4105;
inline constexpr int kUserColorSwatch = 4109;
inline constexpr int kUserColorDefine = 4113;
inline constexpr int kUserColorName = 4114;

// The colour list's position of a colour index and back (-1: none).
int32_t ColorIndexToListPosition(int32_t index);
int32_t ListPositionToColorIndex(int32_t position);

// The names of the four user colours (index 0-3 for colours 8-11).
const std::string& GetUserColorName(int user);
void SetUserColorName(int user, const std::string& name);

// Registers the three templates and the Display menu commands that open them.
void RegisterDisplayDialogs();
// User colour names back to their defaults (tests).
void ResetDisplayDialogs();

}  // namespace view
