// Small operations on arrays of doubles. A length of 0 or less touches nothing.
#pragma once

namespace mlphylo {

double SumArray(const double* x, int n);
int FillArray(double* x, double c, int n);
int CopyArray(const double* x, double* y, int n);
int ScaleArray(double a, double* x, int n);
double EuclideanDistance(const double* x, const double* y, int n);

}  // namespace mlphylo
