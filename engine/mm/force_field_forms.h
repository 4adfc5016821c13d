// The functional form behind every column of the parameter tables, in one
// place. The tables hold kcal/mol, Å, degrees converted to radians where the
// compiler says so, and elementary charges; OpenMM works in kJ/mol and nm, so
// each form below comes with the conversion of its constants. docs/mm-forms.md
// lists the same forms per force field for the user.
//
// r: distance (Å); θ: bend angle (rad); φ: dihedral angle (rad, IUPAC sign);
// ψ: improper dihedral (rad); qi: charges (e).
//
//   stretch (11)            E = KR (r - REQ)²
//   bend (12)               E = K (θ - θ0)²
//   Urey-Bradley (32)       E = KUB (s - S0)², s the 1-3 distance
//   Fourier torsion (13)    E = V (1 + cos(nφ - γ)), V = HALF_VN / MULT, summed over the terms of a torsion
//   Fourier improper (14)   E = V (1 + cos(nψ - γ)), the centre atom third
//   quadratic improper (15) E = K (ψ - ψ0)², the centre atom first
//   van der Waals (16, 17)  E = A/r¹² - B/r⁶, A and B from the columns by format:
//       R*ε:   R*ij = R*i + R*j, εij = √(εi εj), A = εij R*ij¹², B = 2 εij R*ij⁶
//       σε:    σij = √(σi σj), εij = √(εi εj), A = 4 εij σij¹², B = 4 εij σij⁶
//       Slater-Kirkwood (α, N, R*): B = 362.6 αi αj / (√(αi/Ni) + √(αj/Nj)), A = B (R*i + R*j)⁶ / 2
//       Aij Bij (pair table only): A and B as given
//     a pair-table line replaces the combined values of its two types
//   1-4 van der Waals (18)  the same with the 1-4 columns where a type has them, times the 1-4 scale
//   hydrogen bond (19)      E = A/r¹² - B/r¹⁰ for the pairs of its types, whose 6-12 term it replaces
//   electrostatics          E = 332.0637 qi qj / (D r) (constant dielectric) or / (D r²) (distance-
//                           dependent, r in Å), 1/D the inverse dielectric scale; 1-4 pairs times the
//                           1-4 electrostatic scale
//   Orvel+ (the MMFF94 forms; Δθ, χ in degrees below, cb = -0.006981/°):
//   stretch (21)            E = 71.96625 KS Δr² (1 + cs Δr + 7/12 cs² Δr²), Δr = r - L0, cs the cubic-stretch
//                           constant (31); the quartic part keeps the term bounded at long distance
//   bends (22-24)           E = 0.021922 KS Δθ² (1 + cb Δθ), θ0 the first angle column; 24 in three-membered
//                           rings, 23 in four-membered rings, 22 otherwise; a line whose angle is 180°
//                           (a linear centre) gives the straight form E = 143.9325 KS (1 + cos θ) and no
//                           stretch-bend, and torsions about a bond of a linear centre have no term
//   stretch-bend            E = 2.51210 (k1 Δr1 + k2 Δr2) Δθ, k1 and k2 the bend line's last two columns
//                           for the bonds to its first and last type, r0 of each from the stretch table
//   out-of-plane (25)       E = 0.021922 KOOP χ², χ Wilson's angle of each neighbour of a centre with three
//                           out of the plane of the centre and the other two; the line of the centre's type
//                           and all three neighbours' types (33), for a centre without lines there the line
//                           of the centre's type and the odd one out of its neighbours' types (25)
//   torsions (27,28)        E = V1/2 (1 + cos φ) + V2/2 (1 - cos 2φ) + V3/2 (1 + cos 3φ); 28 in four-membered
//                           rings
//   van der Waals (29, 30)  buffered 14-7: E = ε (1.07 R*/(r + 0.07 R*))⁷ (1.12 R*⁷/(r⁷ + 0.12 R*⁷) - 2), R* and
//                           ε of the pair line (30), else R*i + R*j and √(εi εj) from the atom table; 1-4
//                           pairs in full
//   electrostatics          E = 332.0716 qi qj / (r + 0.05), 1-4 pairs times 0.75; with bond dipoles the
//                           charges are the sums of the bond charge increments in the stretch table's last
//                           column (along a line I J, J gains it and I loses it), plus the formal charges
//                           (35): an atom keeps (1 - M u) q0 of its own, M its neighbours and u the sharing
//                           factor of its type, and gains u q0 of each neighbour's
//
// Cut-offs apply to every non-bonded pair beyond 1-4 (1-4 pairs are never cut): none; switched,
// S(r) = 1 below the inner distance, (Ro² - r²)² (Ro² + 2r² - 3Ri²) / (Ro² - Ri²)³ between, 0 beyond
// the outer, times the van der Waals and hydrogen-bond energies and times the Coulomb force (its energy
// the integral of that force from the outer distance: electrostatic_switch.h), or with the
// distance-dependent dielectric times its energy; shifted,
// S(r) = (1 - r²/Ro²)² below the outer distance, 0 beyond, times every pair energy.
//
// Restraints: E = k d², d = |r - target| for a tether, r - target for a distance, θ - target for an
// angle, φ - target (taken into (-π, π]) for a torsion.
#pragma once

namespace engine::mm::forms {

inline constexpr double kKjPerKcal = 4.184;
inline constexpr double kNmPerAngstrom = 0.1;
// 332.0637 kcal Å / (mol e²), the value GROMACS and OpenMM use (138.935458 kJ nm / (mol e²)).
inline constexpr double kCoulombKcalAngstrom = 138.935458 / 4.184 * 10.0;
// Orvel+ constants: 143.9325 kcal/mol per md Å, halved for the quadratic
// stretch, bend and out-of-plane terms (radians); the cubic bend constant per
// radian (-0.006981 per degree); the stretch-bend factor (Å, radians); the
// Coulomb constant, buffer (Å) and 1-4 scale of the electrostatics.
inline constexpr double kOrvMdynePerAngstrom = 143.9325;
inline constexpr double kOrvStretchScale = kOrvMdynePerAngstrom / 2;
inline constexpr double kOrvBendScale = kOrvMdynePerAngstrom / 2;
inline constexpr double kOrvOutOfPlaneScale = kOrvMdynePerAngstrom / 2;
inline constexpr double kOrvBendCubic = -0.006981 * 180.0 / 3.14159265358979323846;
inline constexpr double kOrvStretchBendScale = kOrvMdynePerAngstrom;
inline constexpr double kOrvCoulomb = 332.0716;
inline constexpr double kOrvCoulombBuffer = 0.05;
inline constexpr double kOrvElectrostatic14Scale = 0.75;
// The quartic factor of the Orvel+ stretch, times the square of the cubic-stretch constant.
inline constexpr double kOrvQuarticFactor = 7.0 / 12.0;
// Slater-Kirkwood dispersion, kcal/mol Å⁶ for polarizabilities in Å³.
inline constexpr double kSlaterKirkwood = 362.6;

// kcal/mol/Å² (E = k x²) to the OpenMM harmonic constant (E = ½ k' x², kJ/mol/nm²).
inline constexpr double HarmonicPerNm2(double kcalPerA2) { return 2.0 * kcalPerA2 * kKjPerKcal * 100.0; }
// kcal/mol/rad² (E = k x²) to OpenMM's ½ k' x² in kJ/mol/rad².
inline constexpr double HarmonicPerRad2(double kcalPerRad2) { return 2.0 * kcalPerRad2 * kKjPerKcal; }

}  // namespace engine::mm::forms
