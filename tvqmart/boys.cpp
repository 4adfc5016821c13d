#include "tvqmart/boys.h"

#include <array>
#include <cmath>
#include <numbers>

namespace tvqmart {
namespace {

// A table of F_m at T = k / kPerUnit for T below kTableEnd, with six orders
// above the highest served for the Taylor steps; built once by the series
// F_m(T) = exp(-T) sum_k (2T)^k / ((2m+1)(2m+3)...(2m+2k+1)).
constexpr int kPerUnit = 20;
constexpr double kTableEnd = 36.0;
constexpr int kTaylor = 7;
constexpr int kOrders = kMaxBoysOrder + kTaylor + 1;
constexpr int kPoints = static_cast<int>(kTableEnd * kPerUnit) + 2;

struct Table {
  std::array<std::array<double, kOrders>, kPoints> f;
  Table() {
    for (int k = 0; k < kPoints; ++k) {
      const double t = double(k) / kPerUnit;
      for (int m = 0; m < kOrders; ++m) {
        long double term = 1.0L / (2 * m + 1), sum = term;
        for (int i = 1; i < 2000; ++i) {
          term *= 2.0L * t / (2 * m + 2 * i + 1);
          sum += term;
          if (term < sum * 1e-19L) break;
        }
        f[k][m] = static_cast<double>(std::exp(-static_cast<long double>(t)) * sum);
      }
    }
  }
};

const Table& TheTable() {
  static const Table table;
  return table;
}

}  // namespace

void BoysFunction(int m, double t, double* out) {
  if (t >= kTableEnd - 1) {
    // exp(-T) is below 1e-15 relative to F_0: the asymptotic form and the
    // upward recursion F_(m+1) = ((2m+1) F_m - exp(-T)) / (2T) hold.
    const double e = std::exp(-t);
    out[0] = 0.5 * std::sqrt(std::numbers::pi / t);
    for (int k = 0; k < m; ++k) out[k + 1] = ((2 * k + 1) * out[k] - e) / (2 * t);
    return;
  }
  const Table& table = TheTable();
  const int k = static_cast<int>(t * kPerUnit + 0.5);
  const double dt = double(k) / kPerUnit - t;  // the step back to the table point, signed
  // Taylor in T about the table point: d/dT F_m = -F_(m+1).
  double sum = 0, power = 1;
  for (int i = 0; i < kTaylor; ++i) {
    sum += table.f[k][m + i] * power;
    power *= dt / (i + 1);
  }
  out[m] = sum;
  // Downward recursion: F_(m-1) = (2T F_m + exp(-T)) / (2m - 1).
  const double e = std::exp(-t);
  for (int j = m; j > 0; --j) out[j - 1] = (2 * t * out[j] + e) / (2 * j - 1);
}

}  // namespace tvqmart
