// Test support shared by every area: the texts of data files and model lines
// of half-space soundings whose closed forms are known (support/closed_forms.hpp).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

namespace soundings {

inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.9g", v);
  return b;
}

// Magnetotelluric sounding (Ex/Hy): apparent resistivity and phase per frequency.
inline std::string mtd(const std::vector<double>& freqs) {
  std::string s = "MT sounding\n1\n";
  for (double f : freqs) s += num(f) + " 100 5 0\n" + num(f) + " 45 1 2\n";
  return s;
}

// Horizontal coplanar coil pair (vertical magnetic dipoles) at separation r on
// the surface: in-phase and quadrature in ppm of the free-space field per frequency.
inline std::string hcp_fem(double r, const std::vector<double>& freqs) {
  std::string s = "HCP pair\n0 0 0 " + num(r) + " 0 0\n0 0\n0 0\n0\n";
  for (double f : freqs) s += num(f) + " 100 5 5 0 3 3\n" + num(f) + " 100 5 6 0 3 3\n";
  return s;
}

// Central loop of radius a, impulse response -dH/dt (A/m/s) at the times, no
// waveform and no filter.
inline std::string central_loop_tem(double a, const std::vector<double>& times) {
  std::string s = "Central loop\n12 3\n0 0 0 0 0 0\n" + num(a) + "\n1 1 1\n1 0\n0\n";
  for (double t : times) s += num(t) + " 1e-3 0.05 0 0\n";
  return s;
}

// A model line of `layers` layers at elevation 0 with resistivities rho and
// thicknesses h (free, STD 0.5; depth priors off).
inline std::string model(const std::vector<double>& rho, const std::vector<double>& h = {}) {
  std::string s = std::to_string(rho.size()) + " 0 0 0\n";
  for (double r : rho) s += " " + num(r) + " 0.5\n";
  for (double t : h) s += " " + num(t) + " 0.5\n";
  for (std::size_t k = 0; k < h.size(); ++k) s += " 1 -1\n";
  return s;
}

inline std::vector<double> log_spaced(double a, double b, int n) {
  std::vector<double> v;
  for (int i = 0; i < n; ++i) v.push_back(a * std::pow(b / a, n == 1 ? 0.0 : i / double(n - 1)));
  return v;
}

// The files (name, text) of a job of three half-space soundings, one per
// method, with `nite` iterations: a central loop of radius 50 m with 13 gates
// from 10 us to 10 ms over 100 ohm-m ("a.tem"), a coil pair 20 m apart at 5
// frequencies from 100 Hz to 10 kHz over 50 ohm-m ("b.fem"), an MT sounding at
// 6 frequencies from 1 mHz to 100 Hz over 300 ohm-m ("c.mtd"), and "job.mod".
inline std::vector<std::pair<std::string, std::string>> three_method_job(int nite) {
  return {{"a.tem", central_loop_tem(50.0, log_spaced(1e-5, 1e-2, 13))},
          {"b.fem", hcp_fem(20.0, log_spaced(1e2, 1e4, 5))},
          {"c.mtd", mtd(log_spaced(1e-3, 1e2, 6))},
          {"job.mod", "Three soundings\n3 0\n1 1 a.tem\n2 1 b.fem\n3 1 c.mtd\n" + std::to_string(nite) +
                          "\n" + model({100.0}) + model({50.0}) + model({300.0})}};
}

}  // namespace soundings

}  // namespace test_support
