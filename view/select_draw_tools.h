// The select tool (tool 1) and the draw tool (tool 0).
//
// Select: a left press starts selecting, a right press unselecting; a press
// on an atom and a release selects it (or the path dragged to another atom),
// on a bond both its atoms, on empty space everything (right: nothing); the
// second button during a gesture turns it into a rectangle or a sphere about
// the first atom; a double click on a bond selects the side of the bond
// where it was made. Rubber bands are overlays of the view.
//
// Draw: a drag from an atom or empty space draws a bond (new atoms of the
// default element at either end), a click makes an atom or changes an
// element, a click on a bond raises its order, a double click on a bond makes
// it aromatic (its smallest ring when it lies in one), a right click deletes
// an atom (with its terminal neighbours) or lowers a bond's order; with Shift
// a click marks chirality.
#pragma once

#include <cstdint>
#include "view/view_namespace.h"

namespace core { struct AtomNode; }
namespace core { struct TreeNode; }

namespace view {

// Select gesture kinds.
inline constexpr int32_t kGestureNone = 0;
inline constexpr int32_t kGestureBond = 1;
inline constexpr int32_t kGesturePath = 2;
inline constexpr int32_t kGestureSphere = 3;
inline constexpr int32_t kGestureRectangle = 5;
inline constexpr int32_t kGestureBondSide = 6;
inline constexpr int32_t kGestureAnnotation = 8;
inline constexpr int32_t kGestureEmpty = 9;

void SelectToolMouse(uint32_t message, uint32_t keys, int x, int y);
void DrawToolMouse(uint32_t message, uint32_t keys, int x, int y);

// The kind of the select gesture running (tests and the status of a drag).
int32_t GetSelectGestureKind();

// Creates the atoms and the bond of one draw gesture from (x1, y1) to
// (x2, y2); atom1 or atom2 may be null (a new atom there). True when drawn.
bool DrawBondOrAtoms(AtomNode* atom1, int x1, int y1, AtomNode* atom2, int x2, int y2);
// A new atom of `element` under `parent` at the screen point and depth
// (slab units).
AtomNode* CreateAtomAtScreenPoint(int x, int y, double depth, int32_t element, TreeNode* parent);
// Deletes the atom with its terminal neighbours (the atom stays, detached,
// when removing its bonds to chiral neighbours removed them all).
void DeleteAtomAndTerminalNeighbours(AtomNode* atom);
// Makes the bond aromatic: its smallest ring when it lies in one (a ring
// record is kept for rings of up to 6 bonds), else the bond alone.
void MakeBondAromatic(AtomNode* first, AtomNode* second);
// Shift-click of the draw tool: a stereo centre is inverted (or its
// constraint toggled); a bond gets the next wedge mark.
void ChiralityClick(AtomNode* atom, int x, int y);
// The end point of a constrained draw drag from (ax, ay) toward (mx, my).
void ConstrainedEndPoint(int ax, int ay, int mx, int my, int* x, int* y);

void RegisterSelectDrawTools();
void AbandonSelectDrawGesture();

}  // namespace view
