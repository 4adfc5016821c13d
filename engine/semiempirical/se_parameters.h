// The semi-empirical parameters as the workbench sends them: the values of a
// method's files (their shapes are the catalogue's, protocol/catalogue.h),
// file after file, each file one entry per element in the order of the
// atomic numbers (docs/semiempirical-parameters.md gives the meaning of
// every column). This file reads that block into per-element records, one
// reader per layout; the method's energy model (se_backend.h) chooses its
// reader.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::se {

// The method's name for messages ("AM1", "extended Hueckel", ...): its
// catalogue name.
std::string MethodName(int32_t method);

// The size in bytes of a method's value block (pairs not counted); -1 for
// a number the catalogue does not hold.
int64_t ValueBlockBytes(int32_t method);

inline constexpr int32_t kGaussianTerms = 10;

// One element of an NDDO method (MNDO, AM1, PM3, MNDO/d).
struct NddoElement {
  double uss = 0, upp = 0, udd = 0;
  double betas = 0, betap = 0, betad = 0;
  double zs = 0, zp = 0, zd = 0;
  double alp = 0, eisol = 0, eheat = 0;
  double gss = 0, gsp = 0, gpp = 0, gp2 = 0, hsp = 0;
  double zsn = 0, zpn = 0, zdn = 0;
  std::array<double, kGaussianTerms> k{}, l{}, m{};
  bool Present() const { return zs != 0 || uss != 0; }
};

// One element of extended Hueckel.
struct HuckelElement {
  double hss = 0, hpp = 0, hdd = 0;
  int32_t principal = 0, principalD = 0, valence = 0;
  double zetaS = 0, zetaP = 0, zetaD1 = 0, coefD1 = 0, zetaD2 = 0, coefD2 = 0;
  bool Present() const { return zetaS != 0; }
};

// One element of CNDO/2 and INDO (eV and bohr^-1).
struct CndoElement {
  double us = 0, up = 0, ud = 0;          // -(I + A)/2 of s, p and d
  double betaS = 0, betaP = 0;            // beta0
  double zetaS = 0, zetaP = 0, zetaD = 0;  // Slater exponents; zetaP 0: no p shell, zetaD 0: no d shell
  double g1 = 0, f2 = 0;        // INDO one-centre exchange integrals
  bool Present() const { return zetaS != 0; }
};

// One element of ZINDO/S (eV, bohr^-1): the four files of the method. The
// Slater-Condon integrals are the raw F^k and G^k. The valence state of an
// element with a d shell mixes the configurations d^(n-2)s^2, d^(n-1)s^1
// and d^n with the weights of `configurationWeights` (a main-group element:
// 1, 0, 0, its s^2 p^(n-2)); each ionisation energy is the weighted mean over
// the configurations that have an electron of that shell.
struct ZindoElement {
  double zetaS = 0, zetaP = 0;  // zetaP 0: no p shell
  int32_t principal = 0;
  double is = 0, ip = 0, id = 0;  // valence-state ionisation energies
  std::array<double, 3> configurationWeights{};
  double betaS = 0, betaP = 0, betaD = 0;
  double zetaD1 = 0, coefD1 = 0, zetaD2 = 0, coefD2 = 0;  // zetaD1 0: no d shell
  double f2pp = 0, g1sp = 0, f2pd = 0, f2dd = 0, f4dd = 0, g1pd = 0, g2sd = 0, g3pd = 0;
  double f0ss = 0, f0sd = 0, f0dd = 0;
  int32_t valence = 0, principalD = 0;
  double spectroscopicBetaS = 0, spectroscopicBetaP = 0, spectroscopicBetaD = 0;
  bool Present() const { return zetaS != 0; }
};

// One element of MINDO/3 (eV, bohr^-1; EHEAT kcal/mol): the first file's
// USS, UPP, Is, Ip, ZS, ZP, EISOL and EHEAT, the second's one-centre
// integrals and GAV.
struct Mindo3Element {
  double uss = 0, upp = 0;
  double is = 0, ip = 0;  // valence-state ionisation energies of the resonance
  double zs = 0, zp = 0;  // zp 0: no p shell
  double eisol = 0, eheat = 0;
  double gss = 0, gsp = 0, gpp = 0, gp2 = 0, hsp = 0;
  double gav = 0;  // the one-centre repulsion the two-centre integrals tend to
  bool Present() const { return zs != 0; }
};

// The values of a pair of MINDO/3 elements: B of the resonance and alpha
// (Å^-1) of the core repulsion.
struct Mindo3Pair {
  double b = 0, alpha = 0;
};

// The parameters of one method, indexed by atomic number (entry 0 unused).
struct MethodParameters {
  int32_t method = -1;
  std::vector<NddoElement> nddo;
  std::vector<HuckelElement> huckel;
  std::vector<CndoElement> cndo;
  std::vector<Mindo3Element> mindo3;
  std::vector<ZindoElement> zindo;
  std::map<std::pair<int32_t, int32_t>, Mindo3Pair> mindo3Pairs;  // keyed by (smaller, larger) atomic number
  // The INDO one-centre exchange terms on top of CNDO/2: INDO's model reads
  // its block so; a method with the "Add INDO Terms" switch (its version 2)
  // takes them from the job.
  bool indoTerms = false;
};

// Whether `parameters` compute with the INDO terms.
bool WithIndoTerms(const MethodParameters& parameters);

// The MINDO/3 values of a pair of elements in either order; nullptr when the
// workbench sent none.
const Mindo3Pair* Mindo3PairOf(const MethodParameters& parameters, int32_t a, int32_t b);

// The readers of a method's value block (little-endian doubles), one per
// layout: extended Hueckel's one file, the CNDO/INDO file, ZINDO/S's four
// files, MINDO/3's two
// files and its pairs (four doubles each: the two atomic numbers, B, alpha),
// and the two or three files of the NDDO methods. Nullopt, with the reason,
// when the block's size is not the method's.
std::optional<MethodParameters> ReadHuckelBlock(int32_t method, std::span<const uint8_t> block, std::string* why);
std::optional<MethodParameters> ReadZdoBlock(int32_t method, std::span<const uint8_t> block, std::string* why);
std::optional<MethodParameters> ReadMindo3Block(int32_t method, std::span<const uint8_t> block, std::string* why);
std::optional<MethodParameters> ReadNddoBlock(int32_t method, std::span<const uint8_t> block, std::string* why);
std::optional<MethodParameters> ReadZindoBlock(int32_t method, std::span<const uint8_t> block, std::string* why);

// The other way: the block of per-element records, as the workbench would
// send it (tests and the benchmark).
std::vector<uint8_t> WriteHuckelBlock(const MethodParameters& parameters);
std::vector<uint8_t> WriteZdoBlock(const MethodParameters& parameters);
std::vector<uint8_t> WriteMindo3Block(const MethodParameters& parameters);
std::vector<uint8_t> WriteNddoBlock(const MethodParameters& parameters);
std::vector<uint8_t> WriteZindoBlock(const MethodParameters& parameters);

// Element symbols by atomic number ("" outside 1..103).
std::string ElementSymbol(int32_t atomicNumber);

}  // namespace engine::se
