#include "compute/link/results_reader.h"

#include "compute/orbitals/orbital_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compute/bands/normal_modes.h"
#include "compute/compute_state.h"
#include "compute/engine_atoms.h"
#include "compute/link/engine_link.h"
#include "compute/link/job_writer.h"
#include "compute/link/result_items.h"
#include "compute/quantum/quantum_results.h"
#include "command/ui_helpers.h"
#include "core/view_requests.h"
#include "core/atom_numbering.h"
#include "core/change_mask.h"
#include "core/error_frames.h"
#include "core/molecule_ops.h"
#include "core/numbered_text.h"
#include "command/state_variable_table.h"
#include "lexory/ids.h"
#include "protocol/catalogue.h"
#include "protocol/close_contacts.h"
#include "protocol/link/job_messages.h"
#include "protocol/wire/framing.h"
#include "view/view_overlays.h"

namespace compute {

namespace {

using protocol::wire::CalculationType;
namespace catalogue = protocol::catalogue;
namespace link = protocol::link;
namespace wire = protocol::wire;
using AtomValues = std::vector<std::array<double, 3>>;

bool IsDynamics(CalculationType type) {
  return type == CalculationType::MolecularDynamics || type == CalculationType::LangevinDynamics ||
         type == CalculationType::MonteCarlo;
}

// The electronic transitions of a configuration-interaction run.
class LinkTransitions : public bands::EngineDataSource {
 public:
  int32_t ReceiveInt32() override {
    std::string why;
    wire::Message m;
    Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
    return *wire::DecodeInt(m.payload);
  }
  void ReceiveBytes(std::span<uint8_t> out) override {
    std::string why;
    std::vector<uint8_t> bytes;
    Check(link::ReceivePieces(Link(), out.size(), &bytes, &why), why, false);
    std::copy(bytes.begin(), bytes.end(), out.begin());
  }
};

// One run's reading: the run's options and catalogue row, and what a block
// leaves for a later one (the velocities of a dynamics step, which the
// atoms take once the step's results and coordinates are sound; the
// orbitals, whose coefficients may follow).
class Reader {
 public:
  Reader(RunOptions& options, CalculationType type, const RunObserver* observer)
      : options_(options), row_(MethodRowOf(options)), type_(type), observer_(observer) {}

  void Blocks(std::span<const catalogue::StreamBlock> blocks) {
    for (const catalogue::StreamBlock& b : blocks)
      if (catalogue::Sends(b, row_, &options_.quantum)) Block(b.block);
    if (pendingVelocities_) {
      Put(Kind::Velocities, *pendingVelocities_);
      pendingVelocities_.reset();
    }
  }
  // After the last block: the orbitals go to the grid module, and the new
  // dipole is there to draw.
  void End();

 private:
  enum class Kind { Coordinates, Velocities, Gradients };
  void Block(catalogue::Block block);
  void Results();
  AtomValues Values(Kind kind);
  void Put(Kind kind, const AtomValues& values);
  std::vector<AtomNode*> ReceivingAtoms(size_t values) const;
  void Charges();
  void Spins();
  void Orbitals();
  void Coefficients();
  void Modes();

  RunOptions& options_;
  const catalogue::MethodRow& row_;
  const CalculationType type_;
  const RunObserver* observer_;
  std::optional<AtomValues> pendingVelocities_;
  std::optional<OrbitalRecord> orbitals_;
};

void Reader::Block(catalogue::Block block) {
  switch (block) {
    case catalogue::Block::Results: Results(); break;
    case catalogue::Block::Coordinates: Put(Kind::Coordinates, Values(Kind::Coordinates)); break;
    case catalogue::Block::Velocities: pendingVelocities_ = Values(Kind::Velocities); break;
    case catalogue::Block::Gradients: Put(Kind::Gradients, Values(Kind::Gradients)); break;
    case catalogue::Block::Charges: Charges(); break;
    case catalogue::Block::Spins: Spins(); break;
    case catalogue::Block::Orbitals: Orbitals(); break;
    case catalogue::Block::Transitions: {
      LinkTransitions source;
      bands::ReceiveElectronicTransitions(source, -1);
      break;
    }
    case catalogue::Block::Modes: Modes(); break;
    case catalogue::Block::Coefficients: Coefficients(); break;
  }
}

// A results record whose energy is not a number, or (under molecular
// mechanics) beyond what any real system gives, ends the run before anything
// of its step reaches the system: the atoms keep the last sound step's
// coordinates, or their own.
void Reader::Results() {
  wire::ComputationResults r;
  std::string why;
  Check(link::ReceiveResults(Link(), &r, &why), why, false);
  const bool mechanics = !protocol::catalogue::IsQuantum(options_.calculationMethod);
  for (double e : {r.totalEnergy, r.potentialEnergy, r.kineticEnergy}) {
    if (!std::isfinite(e) || (mechanics && std::fabs(e) > protocol::mm::kLargestSoundEnergy)) {
      StopComputationEngine(false);
      RaiseError(kErrUnsoundEnergy, e);
    }
  }
  if (IsDynamics(type_))
    TakeDynamicsResults(options_, r);
  else
    TakeSinglePointResults(options_, r);
}

std::vector<AtomNode*> Reader::ReceivingAtoms(size_t values) const {
  std::vector<AtomNode*> atoms = EngineAtoms(options_.calculationMethod);
  if (atoms.size() != values) RaiseError(kErrEngineReceive, "the system changed during the run");
  return atoms;
}

// The whole array arrives before any atom takes a value, so a link that
// fails half-way leaves the system as it was; so does an array with a value
// that is not a number, which ends the run.
AtomValues Reader::Values(Kind kind) {
  AtomValues values;
  std::string why;
  Check(link::ReceiveVectors(Link(), Compute().totalAtoms, &values, &why), why, false);
  const std::vector<AtomNode*> atoms = ReceivingAtoms(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const auto& v = values[i];
    if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2])) continue;
    StopComputationEngine(false);
    const int32_t word = kind == Kind::Coordinates   ? kWordCoordinates
                         : kind == Kind::Velocities ? kWordVelocities
                                                    : kWordGradients;
    int32_t atom = 0, molecule = 0;
    GetAtomNumbers(atoms[i], &atom, &molecule);
    RaiseError(kErrUnsoundAtomValues, LoadResourceText(word).c_str(), atom, molecule);
  }
  return values;
}

void Reader::Put(Kind kind, const AtomValues& values) {
  std::vector<AtomNode*> atoms = ReceivingAtoms(values.size());
  // The server sends the gradients of the methods whose tables are in bohr
  // per bohr; every gradient comes negated.
  const double scale = ReceivedGradientScale(options_.calculationMethod, options_.semiEmpiricalMethod);
  for (size_t i = 0; i < atoms.size(); ++i) {
    AtomNode* a = atoms[i];
    const auto& v = values[i];
    switch (kind) {
      case Kind::Coordinates:
        a->point.x = v[0];
        a->point.y = v[1];
        a->point.z = v[2];
        break;
      case Kind::Velocities:
        for (int k = 0; k < 3; ++k) a->velocity[k] = v[k];
        break;
      case Kind::Gradients:
        for (int k = 0; k < 3; ++k) a->gradient[k] = -scale * v[k];
        break;
    }
  }
  if (kind == Kind::Gradients) Compute().gradientCount = static_cast<int32_t>(atoms.size());
  if (kind == Kind::Coordinates) {
    UpdateAllCentresOfMass();
    AddChangeFlags(0x4, 1);
  } else {
    AddChangeFlags(kind == Kind::Velocities ? 0x10 : 0x10000, 1);
  }
}

void Reader::Charges() {
  std::vector<double> charges;
  std::string why;
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, -1, Compute().totalAtoms, &charges, &why), why, false);
  PutAtomCharges(ReceivingAtoms(charges.size()), charges);
}

// The spin populations, then the coupling values; a semi-empirical server
// may send them as spin blocks.
void Reader::Spins() {
  std::vector<double> populations, couplings;
  std::string why;
  const int32_t n = Compute().totalAtoms;
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, wire::kTypeSpin, n, &populations, &why), why, false);
  Check(link::ReceiveDoubles(Link(), wire::kTypeCharges, wire::kTypeSpin, n, &couplings, &why), why, false);
  PutAtomSpins(ReceivingAtoms(populations.size()), populations, couplings);
}

// The orbital count and block; the stored orbitals are released first, so a
// failed receive leaves none.
void Reader::Orbitals() {
  ReleaseQuantumResults();
  const int32_t spins = SentSpins(options_);
  std::string why;
  wire::Message m;
  Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
  const int32_t count = *wire::DecodeInt(m.payload);
  if (CoefficientBytes(count, spins) < 0) RaiseError(kErrEngineReceive, "the server sent a wrong orbital count");
  std::vector<uint8_t> bytes;
  Check(link::ReceivePieces(Link(), 36 * static_cast<size_t>(count) + 4, &bytes, &why), why, false);
  std::optional<ReceivedOrbitals> orbitals = DecodeOrbitalBlock(bytes, count, spins);
  if (!orbitals) RaiseError(kErrEngineReceive, "the orbitals do not read");
  SetMolecularSymmetry(orbitals->molecularSymmetry.data(), orbitals->molecularSymmetry.size());
  orbitals_ = std::move(orbitals->record);
}

// The coefficients of the orbitals (b x b per spin).
void Reader::Coefficients() {
  if (!orbitals_) RaiseError(kErrEngineReceive, "the server sent coefficients without orbitals");
  std::string why;
  std::vector<uint8_t> bytes;
  const int64_t size = CoefficientBytes(orbitals_->OrbitalTotal(), orbitals_->spins);
  Check(link::ReceivePieces(Link(), static_cast<size_t>(size), &bytes, &why), why, false);
  orbitals_->coefficients = *wire::DecodeDoubles(bytes);
}

// The modes of a vibration run: their count, the 56-byte rows, then the
// displacements in the pieces the server announced when it connected.
void Reader::Modes() {
  ComputeState& s = Compute();
  std::string why;
  wire::Message m;
  Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
  const int32_t count = *wire::DecodeInt(m.payload);
  const int32_t atoms = s.totalAtoms;
  if (count < 0 || count > 3 * atoms) RaiseError(kErrEngineReceive, "the server sent a wrong number of modes");
  std::vector<ReceivedMode> modes(static_cast<size_t>(count));
  if (count > 0) {
    const int64_t rowBytes = int64_t{56} * count;
    if (rowBytes > wire::kMaxPayload) RaiseError(kErrEngineReceive, "the server sent a wrong number of modes");
    Check(Link().Receive(wire::kTypeData, static_cast<int32_t>(rowBytes), true, m, &why), why, false);
    for (int32_t k = 0; k < count; ++k) {
      const uint8_t* row = m.payload.data() + 56 * k;
      auto real = [row](int at) {
        double v;
        std::memcpy(&v, row + at, 8);
        return v;
      };
      modes[k].frequency = real(0);
      modes[k].intensity = real(16);
      modes[k].intensityComponents = {real(24), real(32), real(40)};
    }
  }
  const int32_t pieces = std::max(1, s.engineSecondValue);
  int32_t next = 0;
  for (int32_t p = 0; p < pieces && next < count; ++p) {
    Check(Link().Receive(wire::kTypeData, 4, true, m, &why), why, false);
    const int32_t inPiece = *wire::DecodeInt(m.payload);
    if (inPiece < 0 || inPiece > count - next) RaiseError(kErrEngineReceive, "the server sent a wrong piece of modes");
    if (inPiece == 0) continue;
    // The size of a piece is reckoned in 64 bits: the count comes off the
    // wire, and a piece no message can carry is refused before any read.
    const int64_t bytes = int64_t{inPiece} * atoms * 24;
    if (bytes > wire::kMaxPayload) RaiseError(kErrEngineReceive, "the server sent a piece of modes too large to carry");
    Check(Link().Receive(wire::kTypeData, static_cast<int32_t>(bytes), true, m, &why), why, false);
    for (int32_t k = 0; k < inPiece; ++k) {
      ReceivedMode& mode = modes[next + k];
      mode.displacements.resize(atoms);
      for (int32_t i = 0; i < atoms; ++i)
        std::memcpy(mode.displacements[i].data(), m.payload.data() + (static_cast<size_t>(k) * atoms + i) * 24, 24);
    }
    next += inPiece;
  }
  if (next != count) RaiseError(kErrEngineReceive, "the server sent fewer mode displacements than modes");
  if (observer_ && observer_->modesReceived) observer_->modesReceived(std::move(modes));
}

void Reader::End() {
  if (!orbitals_) return;
  KeepQuantumOrbitals(std::move(*orbitals_));
  orbitals_.reset();
  // The received atoms marked the structure changed, which hides the old
  // dipole; the new one is there to draw once the last block is in.
  if (Compute().results.dipoleMoment != 0) {
    SetDipoleAvailable(true);
    InvalidateDipoleDisplay();
  }
}

// The view after a step of a run that moves the atoms: the scene is built
// anew from the new positions and the window painted at once (the run keeps
// the loop busy, so a redraw left for later would wait for its end).
void ShowStepInView() {
  UpdateAllCentresOfMass();
  ViewRequestsRole()->InvalidateView();
  RequestRedraw();
  RefreshMainWindow();
}

}  // namespace

void ReceiveRunResults(RunOptions& options, CalculationType type, const RunObserver* observer) {
  const catalogue::RunStream& stream = catalogue::StreamOf(options.calculationMethod, type, &options.quantum);
  Reader reader(options, type, observer);
  // The window gets its turn once while the server computes: a run quick
  // enough never to make the link wait (a small molecule on a kept server)
  // would otherwise let a Cancel pressed during it land on a later run of
  // a scan or a search.
  if (Compute().busy && !PumpDuringWait()) {
    StopComputationEngine(false);
    RaiseError(kErrEngineGone);
  }
  // The items a quantum step changes are delivered with each step.
  const bool flush = protocol::catalogue::IsQuantum(options.calculationMethod);
  if (!stream.loop) {
    reader.Blocks(stream.step);
    if (flush) FlushChangeNotifications();
  } else {
    // Every screen-refresh-period steps the view shows the atoms where the
    // run has them; the last step is shown by the run's end.
    const int32_t refresh = std::max(1, Compute().viewRefreshPeriod);
    for (int64_t step = 1;; ++step) {
      reader.Blocks(stream.step);
      if (flush) FlushChangeNotifications();
      if (observer && observer->stepReceived) observer->stepReceived();
      if (Compute().results.runFinished != 0) break;
      if (step % refresh == 0) ShowStepInView();
      // A server that streams without pause never makes the link wait: the
      // window messages (and Cancel) get their turn between blocks.
      if (!PumpDuringWait()) {
        StopComputationEngine(false);
        RaiseError(kErrEngineGone);
      }
    }
  }
  reader.Blocks(stream.tail);
  reader.End();
}

}  // namespace compute
