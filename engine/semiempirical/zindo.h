// ZINDO/S, the spectroscopic INDO of Zerner's group: orthogonal Slater s
// and p functions, and for the d-block elements five d functions of the
// shell below, each two Slater functions; one-centre energies from the
// valence-state ionisation energies less the repulsion of the ionised
// electron with the rest of its configuration (s^2 p^(n-2) for the main
// group, d^(n-2)s^2, d^(n-1)s^1 and d^n mixed by weights for the d block);
// the one-centre Coulomb and exchange integrals from the Slater-Condon
// parameters; two-centre repulsion by the Mataga-Nishimoto formula per pair
// of shells; resonance integrals (beta_u + beta_v)/2 times the overlap whose
// p-p sigma and pi parts are weighted (the overlap weights of the quantum
// options); singly excited CI for the electronic spectrum.
#pragma once

#include "engine/semiempirical/quantum_system.h"
#include "engine/semiempirical/se_parameters.h"
#include "engine/semiempirical/zdo.h"

namespace engine::se {

// The Mataga-Nishimoto repulsion (eV) of two atoms whose one-centre
// repulsions are `gammaA` and `gammaB` (eV), `distance` Å apart.
double MatagaNishimoto(double gammaA, double gammaB, double distance);

// A single point of ZINDO/S on the values of `parameters` (`zindo`), with the
// excited states of `ci` when its counts are both above 0. An element
// without values (Pd) is refused by name.
QuantumResult ComputeZindoS(const MethodParameters& parameters, const QuantumSystem& system,
                            const std::vector<Vec3>& positions, const CiWindow& ci = {});

// The one-centre electron repulsion of ZINDO/S over an atom's real s, p and d
// functions, from its Slater-Condon parameters. In the shared function order
// (s; px, py, pz; d0, d+1, d-1, d+2, d-2)
//   (ab|cd) = sum_k R^k (4 pi / (2k + 1)) sum_q <a|Y_kq|b> <c|Y_kq|d>,
// with R^k the raw radial integral of the four shells (F^k for (ll|l'l'),
// G^k for (ll'|ll')) and the angular factors integrated over the sphere. The
// s and p functions share one radial part (F0(s,p) = F0(p,p) = F0(s,s)), and
// F0(p,d) is F0(s,d). The hybrid radial integrals such as (sp|pd) are not
// among the parameters and are taken as 0. The energy takes the Coulomb and
// exchange integrals of this table (uu|vv), (uv|uv) and its pair energies.

// The Slater-Condon parameters of one valence shell, raw F^k and G^k (eV).
struct SlaterCondonParameters {
  double f0ss = 0, f0sd = 0, f0dd = 0;
  double g1sp = 0, f2pp = 0;
  double g2sd = 0, g1pd = 0, f2pd = 0, g3pd = 0, f2dd = 0, f4dd = 0;
};

// An element's parameters as the ZINDO/S files hold them.
SlaterCondonParameters SlaterCondonOf(const ZindoElement& element);

// All one-centre integrals (ab|cd) of an atom with 1 (s), 4 (s, p) or 9
// (s, p, d) functions.
class OneCentreRepulsion {
 public:
  OneCentreRepulsion(const SlaterCondonParameters& parameters, int32_t functions);
  int32_t Functions() const { return functions_; }
  double operator()(int32_t a, int32_t b, int32_t c, int32_t d) const {
    return values_[size_t(((a * functions_ + b) * functions_ + c) * functions_ + d)];
  }
  // The mean repulsion of an electron of shell `l` (0, 1, 2) with one of
  // shell `m` over the states of their configuration, spins averaged (the
  // "average of configuration" pair energy): F0 less the mean exchange.
  double AveragePair(int32_t l, int32_t m) const;

 private:
  int32_t functions_;
  std::vector<double> values_;
};

}  // namespace engine::se
