/*
 * Plain loops over the caller's arrays of doubles, with no state kept between calls; the int
 * results are always 0 and report nothing.
 */
#include "mlphylo/vector_helpers.h"

#include <cmath>

namespace mlphylo {

double SumArray(const double* x, int n) {
  double t = 0;
  for (int i = 0; i < n; i++) t += x[i];
  return t;
}

int FillArray(double* x, double c, int n) {
  for (int i = 0; i < n; i++) x[i] = c;
  return 0;
}

int CopyArray(const double* x, double* y, int n) {
  if (x == y) return 0;
  // Copies upward, so overlapping ranges come out right only when y starts below x.
  for (int i = 0; i < n; i++) y[i] = x[i];
  return 0;
}

int ScaleArray(double a, double* x, int n) {
  for (int i = 0; i < n; i++) x[i] *= a;
  return 0;
}

double EuclideanDistance(const double* x, const double* y, int n) {
  double t = 0;
  for (int i = 0; i < n; i++) t += (x[i] - y[i]) * (x[i] - y[i]);
  // Differences of 3 and 4 give t = 25 and a distance of 5.
  return std::sqrt(t);
}

}  // namespace mlphylo
