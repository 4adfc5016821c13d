// The Boys function F_m(T) = integral over t from 0 to 1 of t^(2m) exp(-T t^2),
// the radial kernel of the Coulomb integrals of Gaussian products.
#pragma once

namespace tvqmart {

// The highest order served.
inline constexpr int kMaxBoysOrder = 16;

// Fills out[0..m] with F_0(T) .. F_m(T), T >= 0, m <= kMaxBoysOrder;
// relative error below 1e-13.
void BoysFunction(int m, double t, double* out);

}  // namespace tvqmart
