// A periodic box of TIP3P-like water on a cubic lattice (3.1 Å apart) under
// the switched cut-off, as a job the server's back end takes: the parameter
// file as the workbench compiles it (an AMBER set: types OW and HW, one
// stretch, one bend, R*ε van der Waals on the oxygen). The MM benchmark and
// the dynamics tests share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/backend/backend.h"
#include "engine/mm/parameter_file.h"

namespace engine::mm::testing {

constexpr double kWaterPi = 3.14159265358979323846;

inline void PutI32(std::string* out, int32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
inline void PutF64(std::string* out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}
inline void Record(std::string* out, int32_t tag, const std::string& payload) {
  PutI32(out, tag);
  PutI32(out, static_cast<int32_t>(payload.size()));
  *out += payload;
}

// TIP3P-like water of an AMBER set: types OW and HW, one stretch, one bend,
// R*ε van der Waals on the oxygen.
inline std::vector<uint8_t> WaterParameters() {
  std::string out, p;
  PutI32(&out, 0);
  PutI32(&out, 8);
  PutI32(&p, 1);
  Record(&out, kTagKind, p);
  p.clear();
  PutI32(&p, 3);
  for (double m : {1.0, 15.9994, 1.008}) PutF64(&p, m);
  std::string names;
  for (const char* n : {"**", "OW", "HW"}) {
    char e[5] = {0, 0, 0, 0, 0};
    std::strncpy(e, n, 4);
    names.append(e, 5);
  }
  names.append(4 - names.size() % 4, '\0');
  Record(&out, kTagAtomTypes, p + names);
  p.clear();
  PutI32(&p, 1);
  PutI32(&p, 1), PutI32(&p, 2), PutF64(&p, 553.0), PutF64(&p, 0.9572);
  Record(&out, kTagStretch, p);
  p.clear();
  PutI32(&p, 1);
  PutI32(&p, 2), PutI32(&p, 1), PutI32(&p, 2), PutF64(&p, 100.0), PutF64(&p, 104.52 * kWaterPi / 180);
  Record(&out, kTagBend, p);
  p.clear();
  PutI32(&p, kVdwRStarEpsilon);
  Record(&out, kTagAtomVdwFormat, p);
  p.clear();
  PutI32(&p, 3);
  for (double r : {0.0, 1.7683, 0.0}) PutF64(&p, r);
  for (double e : {0.0, 0.1521, 0.0}) PutF64(&p, e);
  Record(&out, kTagAtomVdw, p);
  PutI32(&out, 1);
  PutI32(&out, 0);
  return std::vector<uint8_t>(out.begin(), out.end());
}

struct System {
  std::string name;
  Job job;
  ParameterFile parameters;
};

inline System WaterBox(int side, double inner = 8, double outer = 10) {
  System s;
  s.name = "water box of " + std::to_string(3 * side * side * side) + " atoms";
  constexpr double kSpacing = 3.1;
  const double a = 104.52 * kWaterPi / 180;
  Job& job = s.job;
  job.methodParameters = WaterParameters();
  for (int i = 0; i < side; ++i) {
    for (int j = 0; j < side; ++j) {
      for (int k = 0; k < side; ++k) {
        const int32_t o = static_cast<int32_t>(job.atoms.size());
        const double x = kSpacing * i, y = kSpacing * j, z = kSpacing * k;
        JobAtom ow, h1, h2;
        ow.atomicNumber = 8, ow.typeIndex = 1, ow.charge = -0.834, ow.position = {x, y, z};
        ow.neighbours = {o + 1, o + 2}, ow.bondOrders = {1, 1};
        h1.atomicNumber = 1, h1.typeIndex = 2, h1.charge = 0.417, h1.position = {x + 0.9572, y, z};
        h2.atomicNumber = 1, h2.typeIndex = 2, h2.charge = 0.417;
        h2.position = {x + 0.9572 * std::cos(a), y + 0.9572 * std::sin(a), z};
        h1.neighbours = h2.neighbours = {o};
        h1.bondOrders = h2.bondOrders = {1};
        for (JobAtom* at : {&ow, &h1, &h2}) {
          at->number = static_cast<int32_t>(job.atoms.size());
          at->mass = at->typeIndex == 1 ? 15.9994 : 1.008;
          job.atoms.push_back(*at);
        }
      }
    }
  }
  job.run.periodicBoundaries = 1;
  job.run.boxSize = {side * kSpacing, side * kSpacing, side * kSpacing};
  protocol::wire::ForceFieldOptionRecord f;
  f.inverseDielectricScale = 1.0;
  f.vdw14Scale = 0.5;
  f.electrostatic14Scale = 1 / 1.2;
  f.cutoffType = 1;
  f.innerCutoff = inner;
  f.outerCutoff = outer;
  job.forceField = f;
  std::string error;
  s.parameters = *ReadParameterFile(job.methodParameters, &error);
  return s;
}

}  // namespace engine::mm::testing
