// The reading of MOPAC's auxiliary output: keys with their units and counts,
// numbers with Fortran's D exponents or a plus sign, several on a line and
// over several lines, words that are not numbers, and a file whose last
// number has no line end after it.
#include <gtest/gtest.h>

#include <string>

#include "engine/semiempirical/mopac_run.h"

namespace {

using namespace engine::se;

// Water's results as MOPAC writes them, each block in its own way.
constexpr const char* kWaterAux =
    " START OF MOPAC FILE\n"
    " HEAT_OF_FORMATION:KCAL/MOL=-0.59247D+02\n"
    " GRADIENT_NORM:KCAL/MOL/ANGSTROM=+0.1234567D+02\n"
    " DIP_VEC:DEBYE[3]= +0.00000 -0.00000D+00\n"
    "  +0.21480D+01\n"
    " ATOM_CHARGES[03]=\n"
    "  -0.38310 +0.19155d+00\n"
    "  # a comment, and words that start like numbers: 1.5x +-1 0x\n"
    "  +0.19155\n"
    " GRADIENTS:KCAL/MOL/ANGSTROM[09]=\n"
    "   0.000000  0.000000 -10.500000   0.000000  7.250000   5.250000\n"
    "   0.000000 -7.250000\t5.25E+00";

TEST(MopacAuxiliaryOutput, EveryNumberIsReadWhereverItStands) {
  MethodParameters parameters;
  QuantumSystem water;
  water.atomicNumbers = {8, 1, 1};
  for (const std::string aux : {std::string(kWaterAux), std::string(kWaterAux) + "\n", std::string(kWaterAux) + "\n\n  "}) {
    const QuantumResult r = ReadMopacOutput(aux, "", parameters, water);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_DOUBLE_EQ(r.heatOfFormation, -59.247);
    EXPECT_DOUBLE_EQ(r.dipole[0], 0.0);
    EXPECT_DOUBLE_EQ(r.dipole[2], 2.148);
    ASSERT_EQ(r.charges.size(), 3u);
    EXPECT_DOUBLE_EQ(r.charges[0], -0.3831);
    EXPECT_DOUBLE_EQ(r.charges[1], 0.19155);
    EXPECT_DOUBLE_EQ(r.charges[2], 0.19155);
    ASSERT_EQ(r.gradient.size(), 3u);
    EXPECT_DOUBLE_EQ(r.gradient[0][2], -10.5);
    EXPECT_DOUBLE_EQ(r.gradient[1][1], 7.25);
    EXPECT_DOUBLE_EQ(r.gradient[2][1], -7.25);
    EXPECT_DOUBLE_EQ(r.gradient[2][2], 5.25) << "the file's last number";
  }
  // One number short of the gradient: refused, not read as something else.
  const std::string shortAux = std::string(kWaterAux).substr(0, std::string(kWaterAux).rfind('\t'));
  EXPECT_FALSE(ReadMopacOutput(shortAux, "", parameters, water).error.empty());
}

}  // namespace
