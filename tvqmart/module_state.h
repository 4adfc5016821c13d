// The grid module's one state behind its entry points: the wire records are
// checked and decoded here, so the entry points stay thin.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tvqmart/quantum_grid.h"

namespace tvqmart {

class ModuleState {
 public:
  bool SetSystem(int32_t atomCount, const uint8_t* atomRecords, const uint8_t* quantumRecord, int32_t calculationMethod,
                 int32_t semiEmpiricalMethod);
  // Semi-empirical parameters (element after element) give the minimal
  // Slater-type valence basis of the methods whose basis is known; for the
  // others the basis count stays 0 (the plots stay off).
  bool SetSeParams(int32_t method, const double* block, int64_t count);
  bool SetAbParams(const uint8_t* pathBlock, const uint8_t* abInitioRecord, const uint8_t* basisBlocks,
                   int64_t basisBytes, const uint8_t* atomBasis, int32_t atomCount);
  bool SetOrbitals(int32_t orbitalsPerSpin, const double* coefficients, const double* occupancies);
  bool HasSystem() const { return grid_.HasSystem(); }
  bool HasParams() const { return hasParams_; }
  bool HasOrbitals() const { return grid_.HasOrbitals(); }
  void ClearSystem();
  void ClearParams();
  void ClearOrbitals() { grid_.ClearOrbitals(); }
  int32_t BasisCount() const { return grid_.BasisCount(); }
  const QuantumGrid& Grid() const { return grid_; }
  bool Uhf() const { return uhf_; }

 private:
  QuantumGrid grid_;
  bool uhf_ = false;
  bool hasParams_ = false;
  std::vector<double> seParameters_;
  int32_t seMethod_ = 0;
};

// The module's instance.
ModuleState& Module();

}  // namespace tvqmart
