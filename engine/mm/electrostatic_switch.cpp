#include "engine/mm/electrostatic_switch.h"

#include <cmath>
#include <sstream>

namespace engine::mm {

ElectrostaticSwitch::ElectrostaticSwitch(double inner, double outer, double buffer)
    : ri_(inner), ro_(outer), ri2_(inner * inner), ro2_(outer * outer), buffer_(buffer) {
  const double a = ro2_, b = ri2_;
  den_ = (a - b) * (a - b) * (a - b);
  // S(r) (Ro² - Ri²)³ = Σ c[k] r^2k.
  const double c[4] = {a * a * (a - 3 * b), 6 * a * b, -3 * (a + b), 2};
  // S φ' = -(1 / D) Σ c[k] (v - δ)^2k v^-2, term by term in powers of v.
  for (int k = 0; k < 4; ++k) {
    double binomial = 1;  // C(2k, m)
    for (int m = 0; m <= 2 * k; ++m) {
      const double term = -1 / den_ * c[k] * binomial * std::pow(-buffer_, 2 * k - m);
      const int q = m - 1;  // the power of v after integrating v^(q - 1)
      if (q == 0) {
        log_ += term;
      } else {
        coef_[q + 1] += term / q;
      }
      binomial = binomial * (2 * k - m) / (m + 1);
    }
  }
  atOuter_ = Shell(ro_ + buffer_);
  if (ri_ > 0) inside_ = -1 / (ri_ + buffer_) + Shell(ri_ + buffer_) - atOuter_;
  plain_ = {coef_[0], coef_[2], coef_[4], coef_[6], -atOuter_};
}

double ElectrostaticSwitch::Shell(double v) const {
  double h = log_ != 0 ? log_ * std::log(v) : 0.0;
  double power = 1;  // v^q
  for (int q = 1; q <= 5; ++q) {
    power *= v;
    h += coef_[q + 1] * power;
  }
  return h + coef_[0] / v;
}

double ElectrostaticSwitch::Energy(double r) const {
  const double v = r + buffer_;
  if (r <= ri_) return 1 / v + inside_;
  return Shell(v) - atOuter_;
}

double ElectrostaticSwitch::RadialDerivative(double r) const {
  const double v = r + buffer_, r2 = r * r;
  double s = 1;
  if (r2 > ri2_) s = (ro2_ - r2) * (ro2_ - r2) * (ro2_ + 2 * r2 - 3 * ri2_) / den_;
  return -r / (v * v) * s;
}

std::string ElectrostaticSwitch::OpenMmExpression() const {
  std::ostringstream s;
  s.precision(17);
  s << "; esE = select(step(esR - " << ri_ << "), esShell, esIn)";
  s << "; esShell = " << -atOuter_;
  if (log_ != 0) s << " + " << log_ << "*log(esV)";
  for (int q = -1; q <= 5; ++q) {
    if (q == 0 || coef_[q + 1] == 0) continue;
    s << " + " << coef_[q + 1] << "*esV^(" << q << ")";
  }
  s << "; esIn = 1/esV + " << inside_;
  s << "; esV = esR + " << buffer_ << "; esR = 10*r";
  return s.str();
}

}  // namespace engine::mm
