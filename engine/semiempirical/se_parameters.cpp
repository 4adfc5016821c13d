#include "engine/semiempirical/se_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "protocol/catalogue.h"

namespace engine::se {
namespace {

double DoubleAt(std::span<const uint8_t> bytes, size_t index) {
  uint64_t u = 0;
  for (int b = 7; b >= 0; --b) u = (u << 8) | bytes[index * 8 + static_cast<size_t>(b)];
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

void PutDouble(std::vector<uint8_t>& out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<uint8_t>(u >> (8 * b)));
}

const char* const kSymbols[] = {
    "",   "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",  "Cl",
    "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br",
    "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I",
    "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu",
    "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac",
    "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

}  // namespace

std::string MethodName(int32_t method) {
  const protocol::catalogue::MethodRow* row =
      protocol::catalogue::FindMethod(protocol::catalogue::kSemiEmpirical, method);
  return row != nullptr ? row->name : "semi-empirical method " + std::to_string(method);
}

bool WithIndoTerms(const MethodParameters& parameters) { return parameters.indoTerms; }

int64_t ValueBlockBytes(int32_t method) { return protocol::catalogue::SemiEmpiricalValueBytes(method); }

const Mindo3Pair* Mindo3PairOf(const MethodParameters& parameters, int32_t a, int32_t b) {
  auto it = parameters.mindo3Pairs.find({std::min(a, b), std::max(a, b)});
  return it == parameters.mindo3Pairs.end() ? nullptr : &it->second;
}

std::string ElementSymbol(int32_t z) {
  return z >= 1 && z < static_cast<int32_t>(std::size(kSymbols)) ? kSymbols[z] : "";
}

namespace {

// The entries of the method's files (its first file's count) after the
// block's size is checked against the catalogue; 0 with the reason when it
// does not fit. `extra` allows bytes beyond the values (MINDO/3's pairs).
int32_t CheckedEntries(int32_t method, std::span<const uint8_t> block, bool extra, std::string* why) {
  const std::span<const protocol::catalogue::ParameterFile> files = protocol::catalogue::SemiEmpiricalFiles(method);
  const int64_t size = ValueBlockBytes(method);
  if (files.empty() || size < 0) {
    *why = MethodName(method) + " has no parameter files";
    return 0;
  }
  const int64_t got = static_cast<int64_t>(block.size());
  if (got < size || (!extra && got != size)) {
    *why = "the parameters of " + MethodName(method) + " hold " + std::to_string(block.size()) + " bytes, not " +
           std::to_string(size);
    return 0;
  }
  return files.front().entries;
}

// Whether the method's block holds a third file (the Gaussian terms of AM1,
// PM3 and MNDO/d).
bool HasThirdFile(int32_t method) {
  int32_t valueFiles = 0;
  for (const protocol::catalogue::ParameterFile& f : protocol::catalogue::SemiEmpiricalFiles(method))
    valueFiles += f.pairs ? 0 : 1;
  return valueFiles > 2;
}

}  // namespace

namespace {

// The parameters of `method` with one record per element of its block, each
// filled by `fill(record, z, elements)`; nullopt with the reason when the
// block's size does not fit.
template <class Element, class Fill>
std::optional<MethodParameters> ReadElements(int32_t method, std::span<const uint8_t> block, bool extra,
                                             std::vector<Element> MethodParameters::*list, std::string* why,
                                             Fill fill) {
  const int32_t elements = CheckedEntries(method, block, extra, why);
  if (elements == 0) return std::nullopt;
  MethodParameters p;
  p.method = method;
  (p.*list).resize(static_cast<size_t>(elements) + 1);
  for (int32_t z = 1; z <= elements; ++z) fill((p.*list)[static_cast<size_t>(z)], z, elements);
  return p;
}

}  // namespace

std::optional<MethodParameters> ReadHuckelBlock(int32_t method, std::span<const uint8_t> block, std::string* why) {
  return ReadElements(method, block, false, &MethodParameters::huckel, why, [&](HuckelElement& e, int32_t z, int32_t) {
    auto v = [&](int c) { return DoubleAt(block, static_cast<size_t>(z - 1) * 14 + static_cast<size_t>(c)); };
    e.hss = v(0), e.hpp = v(1), e.hdd = v(2);
    e.principal = static_cast<int32_t>(v(3)), e.principalD = static_cast<int32_t>(v(4));
    e.valence = static_cast<int32_t>(v(5));
    e.zetaS = v(6), e.zetaP = v(7), e.zetaD1 = v(8), e.coefD1 = v(9), e.zetaD2 = v(10), e.coefD2 = v(11);
  });
}

std::optional<MethodParameters> ReadMindo3Block(int32_t method, std::span<const uint8_t> block, std::string* why) {
  auto read = ReadElements(method, block, true, &MethodParameters::mindo3, why,
                           [&](Mindo3Element& e, int32_t z, int32_t elements) {
                             const size_t i = static_cast<size_t>(z - 1), second = size_t(elements) * 12;
                             auto a = [&](int c) { return DoubleAt(block, i * 12 + static_cast<size_t>(c)); };
                             auto b = [&](int c) { return DoubleAt(block, second + i * 13 + static_cast<size_t>(c)); };
                             e.uss = a(0), e.upp = a(1), e.zs = a(6), e.zp = a(7), e.eisol = a(10), e.eheat = a(11);
                             e.gss = b(0), e.gsp = b(1), e.gpp = b(2), e.gp2 = b(3), e.hsp = b(4), e.gav = b(5);
                             e.is = b(8), e.ip = b(9);
                           });
  if (!read) return std::nullopt;
  MethodParameters& p = *read;
  const int32_t elements = static_cast<int32_t>(p.mindo3.size()) - 1;
  const int64_t size = ValueBlockBytes(method);
  const size_t extra = block.size() - static_cast<size_t>(size);
  if (extra % 32 != 0) {
    *why = "the pair values of MINDO/3 hold " + std::to_string(extra) + " bytes, not a multiple of 32";
    return std::nullopt;
  }
  for (size_t k = 0; k < extra / 32; ++k) {
    const size_t at = static_cast<size_t>(size) / 8 + k * 4;
    const double za = DoubleAt(block, at), zb = DoubleAt(block, at + 1);
    if (!(za >= 1 && za <= elements && zb >= 1 && zb <= elements) || za != std::floor(za) || zb != std::floor(zb)) {
      *why = "MINDO/3 pair " + std::to_string(k + 1) + " names no pair of elements";
      return std::nullopt;
    }
    const int32_t x = static_cast<int32_t>(za), y = static_cast<int32_t>(zb);
    p.mindo3Pairs[{std::min(x, y), std::max(x, y)}] = Mindo3Pair{DoubleAt(block, at + 2), DoubleAt(block, at + 3)};
  }
  return read;
}

std::optional<MethodParameters> ReadZdoBlock(int32_t method, std::span<const uint8_t> block, std::string* why) {
  return ReadElements(method, block, false, &MethodParameters::cndo, why, [&](CndoElement& e, int32_t z, int32_t) {
    auto v = [&](int c) { return DoubleAt(block, static_cast<size_t>(z - 1) * 12 + static_cast<size_t>(c)); };
    e.zetaS = v(0), e.zetaP = v(1), e.zetaD = v(2), e.us = v(3), e.up = v(4), e.ud = v(5), e.betaS = e.betaP = v(6);
    e.f2 = v(7), e.g1 = v(8);
  });
}

std::optional<MethodParameters> ReadZindoBlock(int32_t method, std::span<const uint8_t> block, std::string* why) {
  return ReadElements(method, block, false, &MethodParameters::zindo, why, [&](ZindoElement& e, int32_t z, int32_t n) {
    const size_t i = static_cast<size_t>(z - 1), count = static_cast<size_t>(n);
    auto a = [&](int c) { return DoubleAt(block, i * 13 + static_cast<size_t>(c)); };
    auto b = [&](int c) { return DoubleAt(block, count * 13 + i * 10 + static_cast<size_t>(c)); };
    auto c = [&](int k) { return DoubleAt(block, count * 23 + i * 9 + static_cast<size_t>(k)); };
    auto d = [&](int k) { return DoubleAt(block, count * 32 + i * 3 + static_cast<size_t>(k)); };
    e.zetaS = a(0), e.zetaP = a(1), e.principal = static_cast<int32_t>(std::lround(a(2)));
    e.is = a(3), e.ip = a(4), e.id = a(5), e.betaS = a(6), e.betaP = a(7), e.betaD = a(8);
    e.zetaD1 = a(9), e.coefD1 = a(10), e.zetaD2 = a(11), e.coefD2 = a(12);
    e.f2pp = b(0), e.g1sp = b(1), e.f2pd = b(2), e.f2dd = b(3), e.f4dd = b(4), e.g1pd = b(5), e.g2sd = b(6);
    e.g3pd = b(7);
    e.f0ss = c(0), e.f0sd = c(1), e.f0dd = c(2), e.valence = static_cast<int32_t>(std::lround(c(3)));
    e.principalD = static_cast<int32_t>(std::lround(c(4)));
    e.configurationWeights = {c(5), c(6), c(7)};
    e.spectroscopicBetaS = d(0), e.spectroscopicBetaP = d(1), e.spectroscopicBetaD = d(2);
  });
}

std::optional<MethodParameters> ReadNddoBlock(int32_t method, std::span<const uint8_t> block, std::string* why) {
  const bool gaussians = HasThirdFile(method);
  auto fill = [&](NddoElement& e, int32_t z, int32_t elements) {
    const size_t i = static_cast<size_t>(z - 1);
    const size_t second = size_t(elements) * 12;
    const size_t third = second + size_t(elements) * 13;
    auto a = [&](int c) { return DoubleAt(block, i * 12 + static_cast<size_t>(c)); };
    auto b = [&](int c) { return DoubleAt(block, second + i * 13 + static_cast<size_t>(c)); };
    e.uss = a(0), e.upp = a(1), e.udd = a(2), e.betas = a(3), e.betap = a(4), e.betad = a(5);
    e.zs = a(6), e.zp = a(7), e.zd = a(8), e.alp = a(9), e.eisol = a(10), e.eheat = a(11);
    e.gss = b(0), e.gsp = b(1), e.gpp = b(2), e.gp2 = b(3), e.hsp = b(4), e.zsn = b(5), e.zpn = b(6), e.zdn = b(7);
    if (!gaussians) return;
    for (int32_t t = 0; t < kGaussianTerms; ++t) {
      e.k[static_cast<size_t>(t)] = DoubleAt(block, third + i * 30 + static_cast<size_t>(t));
      e.l[static_cast<size_t>(t)] = DoubleAt(block, third + i * 30 + 10 + static_cast<size_t>(t));
      e.m[static_cast<size_t>(t)] = DoubleAt(block, third + i * 30 + 20 + static_cast<size_t>(t));
    }
  };
  return ReadElements(method, block, false, &MethodParameters::nddo, why, fill);
}

namespace {

int32_t EntriesOf(const MethodParameters& p) {
  const std::span<const protocol::catalogue::ParameterFile> files = protocol::catalogue::SemiEmpiricalFiles(p.method);
  return files.empty() ? 0 : files.front().entries;
}

template <class List>
typename List::value_type ElementOf(const List& list, int32_t z) {
  return static_cast<size_t>(z) < list.size() ? list[static_cast<size_t>(z)] : typename List::value_type{};
}

}  // namespace

std::vector<uint8_t> WriteHuckelBlock(const MethodParameters& p) {
  std::vector<uint8_t> out;
  for (int32_t z = 1; z <= EntriesOf(p); ++z) {
    HuckelElement e = ElementOf(p.huckel, z);
    for (double v : {e.hss, e.hpp, e.hdd, double(e.principal), double(e.principalD), double(e.valence), e.zetaS,
                     e.zetaP, e.zetaD1, e.coefD1, e.zetaD2, e.coefD2, 0.0, 0.0})
      PutDouble(out, v);
  }
  return out;
}

std::vector<uint8_t> WriteMindo3Block(const MethodParameters& p) {
  std::vector<uint8_t> out;
  const int32_t elements = EntriesOf(p);
  for (int32_t z = 1; z <= elements; ++z) {
    Mindo3Element e = ElementOf(p.mindo3, z);
    for (double v : {e.uss, e.upp, 0.0, 0.0, 0.0, 0.0, e.zs, e.zp, 0.0, 0.0, e.eisol, e.eheat}) PutDouble(out, v);
  }
  for (int32_t z = 1; z <= elements; ++z) {
    Mindo3Element e = ElementOf(p.mindo3, z);
    for (double v : {e.gss, e.gsp, e.gpp, e.gp2, e.hsp, e.gav, 0.0, 0.0, e.is, e.ip, 0.0, 0.0, 0.0}) PutDouble(out, v);
  }
  for (const auto& [key, pair] : p.mindo3Pairs)
    for (double v : {double(key.first), double(key.second), pair.b, pair.alpha}) PutDouble(out, v);
  return out;
}

std::vector<uint8_t> WriteZdoBlock(const MethodParameters& p) {
  std::vector<uint8_t> out;
  for (int32_t z = 1; z <= EntriesOf(p); ++z) {
    CndoElement e = ElementOf(p.cndo, z);
    for (double v : {e.zetaS, e.zetaP, e.zetaD, e.us, e.up, e.ud, e.betaS, e.f2, e.g1, 0.0, 0.0, 0.0})
      PutDouble(out, v);
  }
  return out;
}

std::vector<uint8_t> WriteZindoBlock(const MethodParameters& p) {
  std::vector<uint8_t> out;
  const int32_t elements = EntriesOf(p);
  for (int32_t z = 1; z <= elements; ++z) {
    const ZindoElement e = ElementOf(p.zindo, z);
    for (double v : {e.zetaS, e.zetaP, double(e.principal), e.is, e.ip, e.id, e.betaS, e.betaP, e.betaD, e.zetaD1,
                     e.coefD1, e.zetaD2, e.coefD2})
      PutDouble(out, v);
  }
  for (int32_t z = 1; z <= elements; ++z) {
    const ZindoElement e = ElementOf(p.zindo, z);
    for (double v : {e.f2pp, e.g1sp, e.f2pd, e.f2dd, e.f4dd, e.g1pd, e.g2sd, e.g3pd, 0.0, 0.0}) PutDouble(out, v);
  }
  for (int32_t z = 1; z <= elements; ++z) {
    const ZindoElement e = ElementOf(p.zindo, z);
    for (double v : {e.f0ss, e.f0sd, e.f0dd, double(e.valence), double(e.principalD), e.configurationWeights[0],
                     e.configurationWeights[1], e.configurationWeights[2], 0.0})
      PutDouble(out, v);
  }
  for (int32_t z = 1; z <= elements; ++z) {
    const ZindoElement e = ElementOf(p.zindo, z);
    for (double v : {e.spectroscopicBetaS, e.spectroscopicBetaP, e.spectroscopicBetaD}) PutDouble(out, v);
  }
  return out;
}

std::vector<uint8_t> WriteNddoBlock(const MethodParameters& p) {
  std::vector<uint8_t> out;
  const int32_t elements = EntriesOf(p);
  for (int32_t z = 1; z <= elements; ++z) {
    NddoElement e = ElementOf(p.nddo, z);
    for (double v : {e.uss, e.upp, e.udd, e.betas, e.betap, e.betad, e.zs, e.zp, e.zd, e.alp, e.eisol, e.eheat})
      PutDouble(out, v);
  }
  for (int32_t z = 1; z <= elements; ++z) {
    NddoElement e = ElementOf(p.nddo, z);
    for (double v : {e.gss, e.gsp, e.gpp, e.gp2, e.hsp, e.zsn, e.zpn, e.zdn, 0.0, 0.0, 0.0, 0.0, 0.0}) PutDouble(out, v);
  }
  if (HasThirdFile(p.method)) {
    for (int32_t z = 1; z <= elements; ++z) {
      NddoElement e = ElementOf(p.nddo, z);
      for (const auto* row : {&e.k, &e.l, &e.m})
        for (double v : *row) PutDouble(out, v);
    }
  }
  return out;
}

}  // namespace engine::se
