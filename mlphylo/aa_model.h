// The Poisson model of amino-acid substitution and the parameter set-up of a
// run (no free parameter: the branch lengths of the tree file are fixed).
#pragma once

namespace mlphylo {

int PrepareModelParameters(double* x, int& fromFile);
int ApplyParameters(const double* x);
// P(t) = exp(Qt) of the Poisson model in closed form; P is n x n, row-major.
int PoissonTransitionMatrix(double* P, double t, int n);
int EigenQaa();

}  // namespace mlphylo
