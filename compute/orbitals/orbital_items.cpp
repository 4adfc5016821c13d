// The command-language items of the stored orbitals: their energies,
// occupancies and coefficient vectors, and the orbital count that makes room
// for orbitals a script gives.
#include "compute/orbitals/orbital_items.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "command/change_delivery.h"
#include "command/ui_helpers.h"
#include "command/item_values.h"
#include "command/state_variable_table.h"
#include "compute/compute_state.h"
#include "compute/orbitals/orbital_plots.h"
#include "compute/orbitals/orbital_results.h"
#include "compute/orbitals/plot_grids.h"
#include "compute/orbitals/quantum_module.h"
#include "compute/orbitals/slater_density.h"
#include "core/error_frames.h"
#include "core/value_buffer.h"
#include "lexory/ids.h"
#include "view/display_state.h"
#include "view/plotted_values.h"
#include "protocol/catalogue.h"

namespace compute {

namespace {

std::string Name(int32_t item) { return GetItemName(item); }

// The caller passes the error to raise, because the items don't share one message: energies are
// read with one identifier and assigned with another. Calling this first also keeps the index
// arithmetic below away from an empty record.
void RequireOrbitals(int32_t id) {
  if (!HasStoredOrbitals()) RaiseError(id);
}

// Both beta items share one test because the answer also fixes where their data starts: the second
// half of the occupancies, or the second block of coefficient vectors.
bool IsBetaItem(int32_t item) { return item == kItemBetaOrbitalOccupancy || item == kItemBetaScfEigenvector; }

// A record with one spin set has no second half, so without this check a beta item would index
// past the end of the occupancies. Alpha items pass whatever the spin count is.
void RequireSpin(int32_t item) {
  if (IsBetaItem(item) && StoredOrbitals().spins != 2) RaiseError(kErrBetaNeedsUnrestricted, Name(item).c_str());
}

// Reads `count` reals of a whole-vector assignment or one of an element.
std::vector<double> ReadReals(int32_t item, ValueBuffer* in, size_t count) {
  // The values go into a local vector and are returned only after the closing check. A missing
  // value or leftover text therefore raises an error before the caller has changed the stored
  // orbitals.
  const bool opened = OpenArgumentList(in);
  std::vector<double> v(count);
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) SkipArgumentSeparator(in);
    v[k] = ReadUnboundedDoubleArgument(item, in);
  }
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, Name(item).c_str());
  return v;
}

// The module takes the changed orbitals; the plots of the old ones go.
void OrbitalsChanged(int32_t item) {
  const OrbitalRecord& o = StoredOrbitals();
  // Without a module the record is still changed and announced. With one, its old orbitals are
  // dropped first, so that it can't go on evaluating them if the new set isn't handed over.
  if (const QuantumModuleCalls* m = QuantumModule()) {
    m->clearOrbitals();
    // The module gets raw pointers without array lengths, so its basis count must agree with the
    // record's. If the test fails the module stays without orbitals, and the plot functions try to
    // hand them over again when a plot is asked for.
    if (m->hasSystem() && m->basisCount() == o.basisFunctions && !o.coefficients.empty())
      m->setOrbitals(o.OrbitalsPerSpin(), o.coefficients.data(), o.occupancies.data());
  }
  NotifyStateVariableChanged(item);
  ClearPlottedValues();
  ClearPlottedGrids();
  RequestRedraw();
}

// ---- Energies -------------------------------------------------------------------------------------

bool GetEnergy(int32_t, int32_t index, ValueBuffer* out) {
  RequireOrbitals(kErrNoOrbitalsStored);
  const OrbitalRecord& o = StoredOrbitals();
  // An index below 1 asks for the whole vector. Energies run through both spins, so with 5
  // orbitals per spin and two spins, element 6 is the first beta energy.
  if (index < 1) {
    for (int32_t i = 0; i < o.OrbitalTotal(); ++i) {
      if (i > 0) AppendValueSeparator(out);
      AppendValueDouble(out, o.energies[static_cast<size_t>(i)]);
    }
  } else if (index <= o.OrbitalTotal()) {
    AppendValueDouble(out, o.energies[static_cast<size_t>(index - 1)]);
  } else {
    return false;  // past the last orbital: a listing of the item ends here
  }
  return true;
}

bool SetEnergy(int32_t item, int32_t index, ValueBuffer* in) {
  RequireOrbitals(kErrNoOrbitalsForLabels);
  OrbitalRecord& o = MutableStoredOrbitals();
  if (index > o.OrbitalTotal()) RaiseError(kErrNoSuchElement, Name(item).c_str());
  // The right-hand side is parsed completely before the assignment, so a faulty list leaves the
  // old energies in place. The list must hold exactly as many values as are already stored; the
  // vector can't be resized here.
  if (index < 1) {
    o.energies = ReadReals(item, in, o.energies.size());
  } else {
    o.energies[static_cast<size_t>(index - 1)] = ReadReals(item, in, 1)[0];
  }
  // Announcing the item is enough: setOrbitals takes coefficients and occupancies but no energies,
  // so neither the module nor an existing plot depends on this change.
  NotifyStateVariableChanged(item);
  return true;
}

// ---- Occupancies ------------------------------------------------------------------------------------

bool GetOccupancy(int32_t item, int32_t index, ValueBuffer* out) {
  RequireOrbitals(kErrNoOrbitalsStored);
  RequireSpin(item);
  const OrbitalRecord& o = StoredOrbitals();
  // Beta occupancies follow the alpha ones in the same array. With n = 5, beta element 2 is read
  // from index 5 + 2 - 1 = 6.
  const int32_t n = o.OrbitalsPerSpin(), first = IsBetaItem(item) ? n : 0;
  // Beta occupancies are stored as negative numbers, and the sign is turned back for the script,
  // so a stored -1 is listed as 1. SetOccupancy applies the same factor in the other direction.
  const double sign = IsBetaItem(item) ? -1 : 1;
  if (index < 1) {
    for (int32_t i = 0; i < n; ++i) {
      if (i > 0) AppendValueSeparator(out);
      AppendValueDouble(out, sign * o.occupancies[static_cast<size_t>(first + i)]);
    }
  } else if (index <= n) {
    AppendValueDouble(out, sign * o.occupancies[static_cast<size_t>(first + index - 1)]);
  } else {
    return false;
  }
  return true;
}

// The charge and multiplicity the occupancies give.
void RecountElectrons() {
  // Works from the whole record and not from the edited element, so the result doesn't depend on
  // which assignment came before.
  const OrbitalRecord& o = StoredOrbitals();
  double alpha = 0, beta = 0, total = 0;
  for (double v : o.occupancies) {
    // With two spin sets the sign tells the spin, so magnitudes are summed: 1, 1, -1 gives alpha
    // 2, beta 1 and total 3.
    if (o.spins == 2) {
      (v > 0 ? alpha : beta) += std::abs(v);
      total += std::abs(v);
    } else {
      // With doubly occupied orbitals, the part above 1 is counted as beta and the rest as alpha.
      // An occupancy of 2 splits into 1 and 1, while 1 gives alpha 1 and beta 0.
      const double b = std::max(v - 1, 0.0);
      beta += b;
      alpha += v - b;
      total += v;
    }
  }
  // The quantum options take what the orbitals of the last run hold.
  protocol::wire::QuantumOptionRecord& q = Options().quantum;
  const int32_t method = Compute().computedWith.calculationMethod;
  int32_t electrons = 0;
  // The reference count must match what the orbitals hold: every electron of the atom for methods
  // that take basis sets, otherwise only the valence electrons. Mixing the two would show up as a
  // false charge.
  const bool allElectrons = protocol::catalogue::TakesBasisSets(method);
  const SlaterModel model = SlaterModel::FromWorkspace();
  for (const SlaterAtom& a : model.Atoms())
    electrons += allElectrons ? a.atomicNumber : SlaterValenceCount(a.atomicNumber);
  // Fewer electrons in the orbitals than the atoms bring means a positive charge: 10 from the
  // atoms and a total of 9 give 1.
  const int32_t charge = electrons - static_cast<int32_t>(total);
  if (charge != q.totalCharge) {
    q.totalCharge = charge;
    NotifyStateVariableChanged(kItemQuantumTotalCharge);
  }
  // The multiplicity is the number of unpaired electrons plus one, whichever spin is in excess:
  // alpha 5 and beta 4 give 2, and equal counts give 1.
  const int32_t multiplicity = std::abs(static_cast<int32_t>(alpha) - static_cast<int32_t>(beta)) + 1;
  if (multiplicity != q.multiplicity) {
    q.multiplicity = multiplicity;
    NotifyStateVariableChanged(kItemMultiplicity);
  }
  // The module still holds the old occupancies. Once it is emptied, hasOrbitals should report
  // false, which makes the next orbital plot pass the edited record to it.
  if (const QuantumModuleCalls* m = QuantumModule()) m->clearOrbitals();
}

bool SetOccupancy(int32_t item, int32_t index, ValueBuffer* in) {
  RequireOrbitals(kErrNoOrbitalsStored);
  RequireSpin(item);
  OrbitalRecord& o = MutableStoredOrbitals();
  const int32_t n = o.OrbitalsPerSpin(), first = IsBetaItem(item) ? n : 0;
  const double sign = IsBetaItem(item) ? -1 : 1;
  if (index < 1) {
    // All n values of the spin are read before the first one is stored, and only that spin's half
    // of the array is overwritten.
    const std::vector<double> v = ReadReals(item, in, static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) o.occupancies[static_cast<size_t>(first + i)] = sign * v[static_cast<size_t>(i)];
  } else {
    const double v = ReadReals(item, in, 1)[0];
    if (index > n) return true;  // beyond the spin's orbitals: nothing is stored
    o.occupancies[static_cast<size_t>(first + index - 1)] = sign * v;
  }
  // Must run after the new values are in the record, since it reads them back from there. It may
  // announce the charge and the multiplicity before the item itself is announced.
  RecountElectrons();
  NotifyStateVariableChanged(item);
  return true;
}

// ---- Coefficient vectors ------------------------------------------------------------------------------

bool GetVector(int32_t item, int32_t index, ValueBuffer* out) {
  RequireOrbitals(kErrNoOrbitalsStored);
  RequireSpin(item);
  const OrbitalRecord& o = StoredOrbitals();
  const int32_t n = o.OrbitalsPerSpin(), b = o.basisFunctions;
  const size_t spin = IsBetaItem(item) ? 1 : 0;
  // Writes one orbital's coefficients. Vectors lie one after another, alpha before beta, b values
  // each: with n = 5 and b = 7, the third beta vector (k = 2) starts at (5 + 2) * 7 = 49. The size
  // test in the loop lets a record without coefficients list no numbers instead of reading past
  // the end.
  auto vector = [&](int32_t k) {
    const size_t start = (spin * n + static_cast<size_t>(k)) * b;
    for (int32_t f = 0; f < b && start + f < o.coefficients.size(); ++f) {
      if (f > 0) AppendValueSeparator(out);
      AppendValueDouble(out, o.coefficients[start + static_cast<size_t>(f)]);
    }
  };
  if (index < 1) {
    for (int32_t k = 0; k < n; ++k) {
      if (k > 0) AppendValueSeparator(out);
      vector(k);
    }
  } else if (index <= n) {
    vector(index - 1);
  } else {
    return false;
  }
  return true;
}

bool SetVector(int32_t item, int32_t index, ValueBuffer* in) {
  RequireOrbitals(kErrNoOrbitalsStored);
  OrbitalRecord& o = MutableStoredOrbitals();
  const int32_t n = o.OrbitalsPerSpin(), b = o.basisFunctions;
  // Without basis functions a vector would have length 0 and there would be nothing to assign, so
  // this is refused before any sizes are computed.
  if (b < 1) RaiseError(kErrNoBasisFunctions);
  RequireSpin(item);
  if (index > o.spins * n) RaiseError(kErrNoSuchElement, Name(item).c_str());
  if (index > n && o.spins != 2) RaiseError(kErrBetaNeedsUnrestricted, Name(item).c_str());
  const size_t spin = IsBetaItem(item) ? 1 : 0;
  // A record may arrive with no coefficients or with a different number of them. It is then filled
  // with zeros at full size, so the copies below have room; two spins, n = 5 and b = 7 need 70
  // values.
  if (o.coefficients.size() != size_t(o.spins) * n * b) o.coefficients.assign(size_t(o.spins) * n * b, 0.0);
  if (index < 1) {
    const std::vector<double> v = ReadReals(item, in, size_t(n) * b);
    std::copy(v.begin(), v.end(), o.coefficients.begin() + static_cast<std::ptrdiff_t>(spin * n * b));
  } else {
    const std::vector<double> v = ReadReals(item, in, size_t(b));
    std::copy(v.begin(), v.end(),
              o.coefficients.begin() + static_cast<std::ptrdiff_t>((spin * n + size_t(index - 1)) * b));
  }
  OrbitalsChanged(item);
  return true;
}

// ---- The orbital count ---------------------------------------------------------------------------------

void GetCount(int32_t, ValueBuffer* out) { AppendValueLong(out, StoredOrbitals().OrbitalsPerSpin()); }

void SetCount(int32_t item, ValueBuffer* in) {
  const bool opened = OpenArgumentList(in);
  // Every check on the number comes before the release further down, so a bad argument leaves the
  // orbitals of the last computation as they were.
  int32_t count = 0;
  if (!ReadValueLong(in, &count)) RaiseError(kErrCompileInteger, 0, Name(item).c_str());
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, Name(item).c_str());
  if (count < 0 || count > 32766) RaiseError(kErrAtomValue, Name(item).c_str());
  const ComputeState& s = Compute();
  int32_t b = 0;
  const QuantumSystemRecords records = BuildQuantumSystemRecords();
  // A script may set the count before any orbitals exist, so the module is set up here just to
  // learn the basis size. A result of 0 covers a missing module as well as rejected data.
  b = PrepareQuantumModule(records);
  if (b < 1) RaiseError(kErrNoBasisFunctions);
  ReleaseQuantumResults();
  OrbitalRecord o;
  // The spin layout follows the last computation, not the current options. It doubles each
  // per-orbital array: a count of 5 with two spins makes 10 energies, occupancies and labels.
  o.spins = s.computedWith.quantum.uhf ? 2 : 1;
  o.basisFunctions = b;
  const size_t total = size_t(o.spins) * count;
  o.energies.assign(total, 0.0);
  o.occupancies.assign(total, 0.0);
  o.symmetryLabels.assign(total, {' ', ' ', ' ', ' '});
  o.symmetryNumbers.assign(total, 0);
  o.coefficients.assign(total * b, 0.0);
  // Moves the zero-filled record into the store and tries to load it into the module; false skips
  // the per-atom density sums. The script can then fill in the values through the other items.
  HandOverQuantumResults(records, std::move(o), false);
  NotifyStateVariableChanged(item);
}

// ---- Symmetry labels ------------------------------------------------------------------------------

char& SymmetryText(size_t k) {
  // The one buffer behind the molecule's label. The fifth character stays a terminator, so the
  // address of element 0 can be passed on as a C string.
  static char text[5] = "  ?";
  return text[k];
}

bool GetLabel(int32_t, int32_t index, ValueBuffer* out) {
  RequireOrbitals(kErrNoOrbitalsForLabels);
  const OrbitalRecord& o = StoredOrbitals();
  auto label = [&](int32_t i) {
    const std::array<char, 4>& l = o.symmetryLabels[static_cast<size_t>(i)];
    // A label of exactly 4 characters has no terminator in its array, so the length is bounded by
    // the array size before a string is built from it.
    AppendValueString(out, std::string(l.data(), strnlen(l.data(), l.size())).c_str());
  };
  if (index < 1) {
    for (int32_t i = 0; i < o.OrbitalTotal(); ++i) {
      if (i > 0) AppendValueSeparator(out);
      label(i);
    }
  } else if (index <= o.OrbitalTotal()) {
    label(index - 1);
  } else {
    return false;
  }
  return true;
}

// One label of at most 4 characters; 17856 when the value is not a text.
std::array<char, 4> ReadLabel(int32_t item, ValueBuffer* in) {
  char text[5] = {};
  // The buffer has one place more than a label, for the terminator. A shorter text leaves zeros
  // behind it, and those are what GetLabel stops at.
  if (!ReadValueString(in, text, sizeof text)) RaiseError(kErrUserMenuTextMissing, Name(item).c_str());
  std::array<char, 4> label{};
  for (size_t k = 0; k < 4; ++k) label[k] = text[k];
  return label;
}

bool SetLabel(int32_t item, int32_t index, ValueBuffer* in) {
  RequireOrbitals(kErrNoOrbitalsForLabels);
  OrbitalRecord& o = MutableStoredOrbitals();
  const int32_t n = o.OrbitalsPerSpin();
  if (index > n) RaiseError(kErrNoSuchElement, Name(item).c_str());
  const bool opened = OpenArgumentList(in);
  const int32_t first = index < 1 ? 0 : index - 1;
  const int32_t last = index < 1 ? n - 1 : index - 1;
  // Labels are collected first and stored only after the list has closed properly, so an error in
  // the third label doesn't leave the first two changed.
  std::vector<std::array<char, 4>> labels;
  for (int32_t i = first; i <= last; ++i) {
    if (i > first) SkipArgumentSeparator(in);
    labels.push_back(ReadLabel(item, in));
  }
  if (!EndArgumentList(in, opened)) RaiseError(kErrTextLeftOver, Name(item).c_str());
  for (int32_t i = first; i <= last; ++i) o.symmetryLabels[static_cast<size_t>(i)] = labels[static_cast<size_t>(i - first)];
  NotifyStateVariableChanged(item);
  return true;
}

void GetMolecularSymmetry(int32_t, ValueBuffer* out) { AppendValueString(out, &SymmetryText(0)); }

void GetGridRange(int32_t item, ValueBuffer* out) {
  AppendValueDouble(out, item == kItemGraphMinimumValue ? GetPlotGridMinimum() : GetPlotGridMaximum());
}

}  // namespace

void SetMolecularSymmetry(const char* label, size_t length) {
  // Shorter labels are padded with zeros, so nothing of an earlier, longer label remains; longer
  // ones are cut at 4. The source needs no terminator because the length is tested before each
  // read.
  for (size_t k = 0; k < 4; ++k) SymmetryText(k) = k < length ? label[k] : 0;
  SymmetryText(4) = 0;
  NotifyStateVariableChanged(kItemMolecularSymmetry);
}

void RegisterOrbitalItems() {
  RegisterVectorItem(kItemScfOrbitalEnergy, kItemVariable | kItemWritable | kElementReal, SetEnergy, GetEnergy);
  for (int32_t item : {kItemAlphaOrbitalOccupancy, kItemBetaOrbitalOccupancy})
    RegisterVectorItem(item, kItemVariable | kItemWritable | kElementReal, SetOccupancy, GetOccupancy);
  // Each element of these items is itself a list of reals, one orbital's vector, unlike the
  // occupancies, where an element is a single number.
  for (int32_t item : {kItemAlphaScfEigenvector, kItemBetaScfEigenvector})
    RegisterVectorItem(item, kItemVariable | kItemWritable | kElementRealList, SetVector, GetVector);
  RegisterScalarItem(kItemOrbitalCount, kItemVariable | kItemWritable | kElementInteger, SetCount, GetCount);
  RegisterVectorItem(kItemOrbitalTexts, kItemVariable | kItemWritable | kElementString, SetLabel, GetLabel);
  // No setter and no writable flag: scripts can read this label, but its text comes in through
  // SetMolecularSymmetry.
  RegisterScalarItem(kItemMolecularSymmetry, kItemVariable | kElementString, nullptr, GetMolecularSymmetry);
  for (int32_t item : {kItemGraphMaximumValue, kItemGraphMinimumValue})
    RegisterScalarItem(item, kItemVariable | kElementReal, nullptr, GetGridRange);
}

}  // namespace compute
