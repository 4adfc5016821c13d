// The normal modes and electronic transitions of the last analysis.
//
// A vibrational analysis (or the Hessian of an eigenvector-following search)
// gives a mode set: one row per mode (frequency, intensity, symmetry) kept
// under the workspace, and per atom of the analysed set one vector set that
// holds the atom's displacement in every mode. A configuration-interaction
// single point gives electronic transitions, kept in the workspace root.
// Both are discarded when the coordinates, the elements, the number of atoms
// or the semi-empirical method change.
//
// A run puts what the server sends here, either from the link itself
// (Receive...: the rows and displacement chunks as the server sends them)
// or already decoded (Put...).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/node_records.h"
#include "compute/compute_namespace.h"

namespace compute {

namespace bands {

// Bytes of one mode row and of one transition row as the server sends them.
inline constexpr size_t kModeRowBytes = 56;
inline constexpr size_t kTransitionRowBytes = 112;

struct NormalMode {
  double frequency = 0;  // cm^-1; a transition-state search's Hessian eigenvalue
  int32_t column = 0;    // index of the mode's vectors in the atoms' vector sets
  double intensity = 0;  // infrared intensity, km/mol
  std::array<double, 3> intensityComponents{};
  int32_t symmetryNumber = 0;
  std::array<char, 4> symmetryLabel{};  // not terminated
};

struct ElectronicTransition {
  double position = 0;            // on the spectrum axis (wavelength, nm)
  double multiplicity = 0;        // 2S + 1 once received (the server sends S)
  double totalDipole = 0;
  double oscillatorStrength = 0;
  std::array<double, 3> transitionDipole{};
  std::array<double, 3> dipoleComponents{};
};

NormalMode DecodeModeRow(std::span<const uint8_t, kModeRowBytes> bytes);
void EncodeModeRow(const NormalMode& mode, std::span<uint8_t, kModeRowBytes> bytes);
ElectronicTransition DecodeTransitionRow(std::span<const uint8_t, kTransitionRowBytes> bytes);
void EncodeTransitionRow(const ElectronicTransition& row, std::span<uint8_t, kTransitionRowBytes> bytes);

// What produced a mode set. Modes of a vibrational analysis are announced
// and discarded with the structure they belong to; the modes of a
// transition-state search are not.
enum class ModeOrigin { Vibrations, TransitionStateSearch };

// The engine's data messages during a run, as the run driver reads them from
// its link. Both raise (a numbered error) when the link fails.
class EngineDataSource {
 public:
  virtual ~EngineDataSource() = default;
  virtual int32_t ReceiveInt32() = 0;
  virtual void ReceiveBytes(std::span<uint8_t> out) = 0;
};

// The atoms an analysis covers: the selected atoms, or all atoms when none is
// selected, in the order the server numbers them.
std::vector<AtomNode*> AnalysedAtoms();

// With a negative `count`, receives a mode set from the server: the mode
// count, the rows, then the displacements in `chunks` chunks (each an int32
// c and c x atoms x 3 doubles; together one block of atom vectors per mode).
// A count or size the server sends that does not fit raises 12376 and leaves
// the system as it was. With `count` 0 or more, puts that many empty modes.
void ReceiveVibrationalModes(EngineDataSource& source, int32_t chunks, int32_t count);
void ReceiveTransitionStateModes(EngineDataSource& source, int32_t chunks, int32_t count);
// With a negative `count`, receives a count and that many transition rows.
void ReceiveElectronicTransitions(EngineDataSource& source, int32_t count);

// Puts decoded modes in the system, replacing any mode set: `displacements`
// holds modes.size() blocks of atoms.size() vectors (mode-major, atoms in the
// order of `atoms`); the block of mode k goes to its row's column. A column
// outside the rows or a size that does not match raises 12376.
void PutNormalModes(const std::vector<NormalMode>& modes, const std::vector<std::array<double, 3>>& displacements,
                    const std::vector<AtomNode*>& atoms, ModeOrigin origin);
// Puts `count` empty modes (no atom vectors).
void PutEmptyModes(int32_t count, ModeOrigin origin);
// Puts transitions as the server sends them: rows with a position that is
// not positive are dropped and the spin S becomes 2S + 1.
void PutReceivedTransitions(const std::vector<ElectronicTransition>& received);
// Puts transitions as they are (an imported spectrum).
void PutElectronicTransitions(const std::vector<ElectronicTransition>& rows);

// Reading. Indexes are 0-based.
int32_t ModeCount();
NormalMode ModeAt(int32_t index);
void SetModeAt(int32_t index, const NormalMode& mode);
std::vector<NormalMode> NormalModes();
// The atom's displacement in mode `index` (through the row's column), false
// when the atom has no vectors for it.
bool ModeDisplacement(const AtomNode* atom, int32_t index, std::array<double, 3>* out);
bool SetModeDisplacement(AtomNode* atom, int32_t index, const std::array<double, 3>& value);
int32_t TransitionCount();
ElectronicTransition TransitionAt(int32_t index);
void SetTransitionAt(int32_t index, const ElectronicTransition& row);

// The spectrum lines: kind 0 the modes, 1 the transitions.
inline constexpr int32_t kVibrationalLines = 0;
inline constexpr int32_t kElectronicLines = 1;
int32_t GetSpectrumLineCount(int32_t kind);
// -1 when there is no line.
int32_t GetSelectedSpectrumLine(int32_t kind);
// Selects a line (ignored outside 0..count-1): adds the selected-mode or
// selected-transition change flag and marks the document changed.
void SetSelectedSpectrumLine(int32_t kind, int32_t index);
// The vector column of the selected mode, or -1 (what the view draws).
int32_t SelectedModeColumn();

void FreeVibrationalData();
void FreeElectronicTransitions();

// Asked before a coordinates change discards the modes: while the normal-mode
// animation moves the atoms, the modes stay. Null: never running.
void SetModeAnimationQuery(bool (*running)());
// Told of each kind whose lines changed, once the change is in place: the
// spectrum dialog (compute/bands/bands_module.h) rescales while it shows
// them. Null: nobody is told.
void SetBandLinesListener(void (*changed)(int32_t kind));

// The store back to empty (tests; the tree itself belongs to core's reset).
void ResetNormalModeStore();

}  // namespace bands

}  // namespace compute
