// The water box: a binary block of pre-equilibrated water molecules that
// fills the periodic box around the solute. Little-endian throughout:
//
//   header     80 bytes of text padded with zero bytes: a title word, the
//              number n of atoms per molecule (1 to 3), then at least three
//              more words
//   charges    n IEEE doubles, the partial charge of each atom of a molecule
//   molecules  n times x, y, z as IEEE doubles (Angstrom), box centred on
//              the origin, molecules ordered outward from the centre (by the
//              largest of |x|, |y| and |z| of their oxygen)
//
// The atoms of a molecule are "O", "H1" and "H2" in that order, in a residue
// "WAT". The shipped boxes are made by tools/waterbox from gromacs-data.
#pragma once

#include <cstdint>
#include <string>
#include "files/files_namespace.h"

namespace core { class ReadMonitor; }

namespace files {

// The shipped water box for a periodic box: the small one while no edge
// exceeds kSmallWaterBoxEdge, else the large one.
inline constexpr double kSmallWaterBoxEdge = 18.70137136;
std::string WaterBoxFilePath(const double boxEdges[3]);

// Fills the box with the water of the file at `path`. `inner` holds the
// solute's half-extents widened by `minimumDistance`, `half` half the box
// edges. A water molecule is kept when its oxygen lies within the box on
// every axis (a face counts as inside) and, when it lies within the inner
// extents, no solute atom is nearer than `minimumDistance` (exactly that
// distance is kept). The box is periodic: a molecule is also left out when,
// across a face, it comes nearer an image of the solute than that distance,
// or nearer an image of a molecule kept before it than liquid water's
// closest contacts (oxygens 2.5 Angstrom, any two atoms 1.5), so a box of any
// edge holds no overlapping water. The first molecule is typed with the
// current force field and every later one takes its types.
//
// The water is built apart and joins the system only at the end, as the
// last molecules; the view is reset and fitted and the box's drawing
// rebuilt. Answers the number of molecules added. On Cancel, a read error
// (warning 12800) or any error nothing is added; errors pass on: 12816 for a
// path refused, 12592 for a file that cannot be opened, 13264 for a header
// that is not a water box of one to three atoms per molecule, for charges
// cut short and for numbers that are not finite. A file that ends in the
// middle of a molecule ends the filling normally.
int32_t ReadWaterBoxFile(const char* path, const double inner[3], const double half[3], double minimumDistance,
                         ReadMonitor& monitor);

}  // namespace files
