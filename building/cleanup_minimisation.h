// Clean-up minimisation: after a fragment has been embedded by distance
// geometry, a small force field of the builder's own targets relaxes it:
// harmonic bonds and angles, torsion preferences by geometry code, exact
// torsion constraints and chirality restraints, minimised by Polak-Ribiere
// conjugate gradients with a cubic-interpolation line search. Centres whose
// handedness comes out wrong are reflected back and minimised again.
#pragma once

#include <cstdint>
#include <vector>

#include "core/node_records.h"
#include "building/building_namespace.h"

namespace building {

// The most atoms one clean-up takes.
inline constexpr int32_t kMaxCleanUpAtoms = 2729;

// Relaxes the fragment's atoms (with the torsion preferences when
// `torsionTerms`); writes the new coordinates into the atoms. Raises 16112
// above kMaxCleanUpAtoms atoms, before anything moves. Answers whether a
// ring double bond started on the other side of its drawn arrangement (its
// turn may want a second run to settle).
bool CleanUpFragment(const std::vector<AtomNode*>& fragment, bool torsionTerms);

// The same clean-up of a whole built molecule whose atoms crowd each other:
// contacts of hydrogens weigh five times as much, and crowded pairs are
// first lifted off the plane they lie in, so that flat parts can turn apart.
// With `firmBonds` bonds are held as firmly as exact lengths, so that
// contacts pushed apart bend and turn the molecule rather than stretch it.
void RelieveCrowdedContacts(const std::vector<AtomNode*>& atoms, bool firmBonds = false);

// The torsion-preference energy of the fragment at the atoms' own
// coordinates.
double FragmentCleanUpEnergy(const std::vector<AtomNode*>& fragment);

// The number shown with the clean-up's progress (the fragment being built).
void SetCleanUpFragmentNumber(int32_t number);

// Minimiser iterations the last clean-up took (tests).
int32_t GetCleanUpIterations();

}  // namespace building
