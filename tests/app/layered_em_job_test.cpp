// Layered-earth transient soundings run through the executable: electric
// receivers against closed forms of the half-space, gates against the same
// gates computed alone, and loops in the air against the long-double
// quadrature of the layered earth taken to time by the density-30 transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"
#include "forward/hankel_reference.hpp"
#include "forward/transforms/frequency_to_time.hpp"
#include "forward/transforms/transform_state.hpp"
#include "numerics/gauss_legendre.hpp"
#include "support/closed_forms.hpp"

namespace fs = std::filesystem;

namespace {

// Gate lines at the given times.
std::string gate_lines(const std::vector<double>& times) {
  std::string s;
  char line[64];
  for (double t : times) {
    std::snprintf(line, sizeof line, "%.4e 1.0 0.03 0 0\n", t);
    s += line;
  }
  return s;
}

// A gate time as its line gives it (the data file's times have four digits).
double as_written(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4e", t);
  return std::strtod(text, nullptr);
}

// Gates of the soundings: 13 from 10 us to 10 ms, four a decade.
std::vector<double> four_a_decade() {
  std::vector<double> t;
  for (int j = 0; j <= 12; ++j) t.push_back(1e-5 * std::pow(10.0, j / 4.0));
  return t;
}

// Runs a forward job of one transient data set (its lines after the title,
// down to the gates) over the model lines `model` in a scratch folder; the
// (gate time, value) pairs of the forward data file.
std::vector<std::pair<double, double>> forward(const std::string& head, const std::vector<double>& times,
                                               const std::string& model) {
  const fs::path dir = make_scratch_dir("layered_em_job");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "s.tem") << "sounding\n" << head << gate_lines(times);
  std::ofstream(dir / "job.mod") << "sounding\n1 0\n1 1 s.tem\n-1\n" << model;
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\n";
  EXPECT_EQ(run_job(dir), 0);
  auto got = gates(slurp(dir / "job00001.fwr"));
  fs::remove_all(dir);
  return got;
}

// Ex of a horizontal electric dipole along x (source type 4) and of a 200 m
// grounded wire (type 8), and Ey of the dipole along y (type 5, which used to be
// computed as the dipole along x), on a 50 ohm-m half-space after a step
// switch-off, receivers on the surface, 1 mm above it and 1 mm below, the
// dipole's also on a radius of its transform's grid and halfway between two. A step's response in the data
// file is the field's change at the switch, the negative of the field after
// it. In the air the charge terms of the electric field are 1e17 times the
// field at the transform's lowest frequencies: they used to give 1e8 to 1e12
// V/m there, with exit status 0.
TEST(LayeredEmJob, SurfaceElectricFieldsAfterSwitchOff) {
  const double sigma = 0.02;
  struct Case {
    int source, rx;  // rx 4 Ex, 5 Ey
    double x, y, z;
    double tol = 1e-4;
  };
  const Case cases[] = {{8, 4, 0, 150, 0},
                        {8, 4, 0, 150, -1e-3},
                        {8, 4, 60, 150, 1e-3},
                        {8, 4, 0, 141.2538, 0},
                        {4, 4, 90, 120, 0},
                        {4, 4, 90, 120, -1e-3},
                        {5, 5, 90, 120, 0},
                        {5, 5, 120, -90, -1e-3},
                        // 10^2.2 m (a grid radius) and 10^2.15 m (halfway between two)
                        {4, 4, 95.09359, 126.79146, 0},
                        {4, 4, 84.75228, 113.00304, 0},
                        {4, 4, 84.75228, 113.00304, 1e-3},
                        {5, 5, 113.00304, -84.75228, -1e-3}};
  for (const Case& c : cases) {
    const std::string at = "type " + std::to_string(c.source) + " rx " + std::to_string(c.rx) + " z " +
                           std::to_string(c.z);
    SCOPED_TRACE(at);
    std::ostringstream head;
    head << std::setprecision(10) << c.source << " " << c.rx << "\n0 0 0 " << c.x << " " << c.y << " " << c.z
         << "\n200\n0 0 0\n0 0\n0 0 1.0\n";
    const auto got = forward(head.str(), four_a_decade(), "1 0 0 0\n50 -1\n");
    ASSERT_EQ(got.size(), 13u);
    for (std::size_t j = 0; j < got.size(); ++j) {
      const double t = as_written(four_a_decade()[j]), v = got[j].second;
      const double r = std::hypot(c.x, c.y);
      const double ref = c.source == 8 ? -closed_forms::wire_ex_off(t, 200.0, c.x, c.y, sigma)
                                       : -closed_forms::hed_ex_off(t, r, sigma);
      // Within 6.3e-5 at every gate, the same 1 mm above and 1 mm below the
      // surface, within 1e-5 from 1 ms (the wire 141 m broadside 6.7e-5; it
      // erred by 1.06e-4 at 32 us with the four-point refinement between the
      // transform's times). The dipole's read between the radii of its transform erred by
      // 2.2e-4 at 150 m and 3.7e-4 halfway between radii, the wire's
      // eight-point read by 1.7e-4. (The reference taken at
      // the times of the forward data file, which prints four digits, erred by
      // up to 3.3e-4.)
      EXPECT_NEAR(v, ref, c.tol * std::abs(ref)) << t;
    }
  }
}

// The inversion of a surface grounded-wire Ex survey (200 m wire, type 8,
// receiver broadside at 150 m on the ground, step-off, 13 gates from 10 us to
// 10 ms) over three layers (50 ohm-m 40 m, 10 ohm-m 60 m, 1000 ohm-m), its
// data the forward's own (negative, so fitted linearly: LogData 1), from
// 100 ohm-m 20 m / 30 ohm-m 100 m / 300 ohm-m: the total norm never rises
// and ends below 0.01 (0.003 after 7 iterations; from 10.8), and every
// parameter comes within 1 % of the truth (the basement 0.1 % off). With
// 3 % noise on the data it ends at 0.59, the layers within 3.2 % of the truth
// and the basement 4 % off, inside their analysis values. When the electric
// field at z = 0 came out at 1e8 to 1e12 V/m the inversion kept its start
// model at a misfit of 999.9999, exit 0.
TEST(LayeredEmJob, SurfaceWireExInversionFindsTheEarth) {
  const std::string head = "8 4\n0 0 0 0 150 0\n200\n0 0 0\n0 0\n0 0 1.0\n";
  const std::vector<double> truth = {50.0, 10.0, 1000.0, 40.0, 60.0};
  const auto data = forward(head, four_a_decade(),
                            "3 0 0 0\n50 -1\n10 -1\n1000 -1\n40 -1\n60 -1\n-1 -1\n-1 -1\n");
  ASSERT_EQ(data.size(), 13u);
  const fs::path dir = make_scratch_dir("layered_em_inversion");
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream out(dir / "s.tem");
  out << "wire Ex\n" << head << std::scientific << std::setprecision(6);
  for (auto [t, v] : data) out << t << " " << v << " 0.03 0 0\n";
  out.close();
  std::ofstream(dir / "job.mod") << "wire Ex\n1 0\n1 1 s.tem\n20\n"
                                 << "3 0 0 0\n100 -1\n30 -1\n300 -1\n20 -1\n100 -1\n-1 -1\n-1 -1\n";
  std::ofstream(dir / "Terrasond.con") << "[TerrasondSettings]\nOutputGen = 1\nLogData = 1\n";
  ASSERT_EQ(run_job(dir), 0) << slurp(dir / "stdout.txt");
  const std::vector<std::vector<double>> rows = ite_rows(slurp(dir / "job.ite"));
  ASSERT_GE(rows.size(), 3u);
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_LE(rows[k][7], rows[k - 1][7]) << "iteration " << k;
  EXPECT_LT(rows.back()[7], 0.01);
  const std::vector<ModelResult> models = emo_models(slurp(dir / "job.emo"));
  ASSERT_EQ(models.size(), 1u);
  ASSERT_GE(models[0].par.size(), truth.size());
  for (std::size_t k = 0; k < truth.size(); ++k)
    EXPECT_NEAR(models[0].par[k], truth[k], 0.01 * truth[k]) << "parameter " << k + 1;
  fs::remove_all(dir);
}

// A vertical magnetic dipole at 100 m on the surface of three layers, step-off
// and impulse: every gate of a 10 us - 10 ms file is the same gate computed
// alone, within 1.5e-6. The early gates' transient changes sign, and that used
// to put the whole file's refinement on the linear rule: the gates at 6.3 and
// 10 ms erred by 1.2e-3 and 1.5e-3 (the impulse by 3.5e-3 and 4e-3).
TEST(LayeredEmJob, GatesDoNotDependOnTheFilesOtherGates) {
  const std::string model = "3 0 0 0\n50 -1\n10 -1\n1000 -1\n40 -1\n60 -1\n-1 -1\n-1 -1\n";
  std::vector<double> times;
  for (int j = 0; j <= 15; ++j) times.push_back(1e-5 * std::pow(10.0, j / 5.0));
  for (const char* wave : {"0 0", "1 0"}) {
    SCOPED_TRACE(wave);
    const std::string head = std::string("3 3\n0 0 0 100 0 0\n0\n0 0 0\n") + wave + "\n0 0 1.0\n";
    const auto all = forward(head, times, model);
    ASSERT_EQ(all.size(), times.size());
    for (std::size_t j : {5u, 10u, 13u, 14u, 15u}) {
      const auto alone = forward(head, {times[j]}, model);
      ASSERT_EQ(alone.size(), 1u);
      EXPECT_NEAR(all[j].second, alone[0].second, 1e-5 * std::abs(alone[0].second)) << times[j];
    }
  }
}

// The secondary Hz at the centre of a loop and receiver h up over `earth` in a
// quasi-static air (u0 = lambda), unit current: a circle of radius a,
//     (a/2) int r_TE exp(-2 h lambda) lambda J1(lambda a) dlambda,
// or (sides > 0) the regular polygon of that many sides and apothem a, the mean
// over the angle of circles of radius a / cos(phi) (each vertical dipole's J0
// integrated over the radius gives J1), the angle by 6-point Gauss-Legendre on
// each half side.
std::complex<double> loop_secondary(const std::vector<href::Layer>& earth, double f, double h, double a,
                                    int sides) {
  const double pi = std::acos(-1.0);
  const href::Earth E{earth, 2.0 * pi * f, 0.0};
  auto g = [&](href::ld l) { return l * E.rte(l) * std::exp(-2.0L * h * l); };
  auto circle = [&](double R) { return 0.5 * R * href::transform(g, 1, R, 2.0 / E.skin_depth()); };
  if (sides == 0) return circle(a);
  const double half = pi / sides;  // the angle of half a side
  std::complex<double> sum = 0.0;
  gauss_legendre::for_each_node(
      8, [&](double x, double w) { sum += w * circle(a / std::cos(0.5 * half * (1.0 + x))); });
  return 0.5 * sum;  // the mean over [0, half]: (half/2) sum / half
}

// The density-30 transform of spectrum(f) from 8 us to tmax (step-off or
// impulse), read at t by six-point Lagrange interpolation in ln t of ln|v|.
template <class Spectrum>
std::vector<std::pair<double, double>> reference_transient(Spectrum&& spectrum, int wave, double tmax) {
  TTRANSFORMSTATE T{};
  T.TxWaveCode = wave;
  double eps = 1e-6;
  int err = -9;
  TRANSCS(
      T, 8e-6, tmax, [&](std::complex<double>& v, double f, int, int, bool&) { v = spectrum(f); }, eps,
      wave == kTxWaveStep ? 0 : 1, 30, true, false, err);
  EXPECT_EQ(err, 0);
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < T.CosSin.TransientN; ++k)
    out.emplace_back(T.CosSin.TransientTimes[k], T.CosSin.TransientValues[k]);
  return out;
}
double read(const std::vector<std::pair<double, double>>& v, double t) {
  std::size_t k = 2;
  while (k + 4 < v.size() && v[k + 1].first < t) ++k;
  double s = 0.0;
  for (std::size_t a = k - 2; a <= k + 3; ++a) {
    double w = 1.0;
    for (std::size_t b = k - 2; b <= k + 3; ++b)
      if (b != a) w *= std::log(t / v[b].first) / std::log(v[a].first / v[b].first);
    s += w * std::log(std::abs(v[a].second));
  }
  return std::copysign(std::exp(s), v[k].second);
}

// Loops over three layers (100 ohm-m 25 m, 5 ohm-m 30 m, 300 ohm-m), Hz at
// the centre, step-off and impulse, 10 us to 100 ms, against the reference
// above, each at the gate times as the data file gives them: 45 m up a circle
// of radius 20 m and a 40 m square as loops in the air (source types 123, 73)
// and as types 12 and 72 at the same height, and on the ground circles (type
// 12) of radius 10^1.55 m and 10^1.75 m, halfway between two radii of the
// table the loop's field is read from: within 2e-4 (the circles 45 m up
// 1.4e-4, the square 1.1e-4, impulses; on the ground 1.1e-4, from 1 ms
// 6.1e-5). The read of that table as r^3 times it left the circles on the
// ground 6.8e-4 to 7.3e-4 off in the late gates. The inverse-Laplace road the
// airborne types used to take erred against types 12 and 72 by 1.6e-3 at
// 18 us, 4.9e-3 at 5.6 ms and 2.2e-2 at 32 to 56 ms, alternating in sign (its
// 12 Gaver-Stehfest terms; with 16 terms still 3.6e-3 at 56 ms).
TEST(LayeredEmJob, LoopsInTheAirOverThreeLayers) {
  const std::vector<href::Layer> earth = {{0.01, 25.0}, {0.2, 30.0}, {1.0 / 300.0, 0.0}};
  const std::string model = "3 0 0 0\n100 -1\n5 -1\n300 -1\n25 -1\n30 -1\n-1 -1\n-1 -1\n";
  std::vector<double> times;
  for (int j = 0; j <= 16; ++j) times.push_back(1e-5 * std::pow(10.0, j / 4.0));
  struct Case {
    int source, sides;
    double h, a;  // height and radius (the square's apothem), m
    std::string loop;
  };
  const char* square = "4 1600\n-20 -20\n20 -20\n20 20\n-20 20\n";
  const double between[] = {std::pow(10.0, 1.55), std::pow(10.0, 1.75)};
  std::ostringstream r0, r1;
  r0 << std::setprecision(10) << between[0] << "\n";
  r1 << std::setprecision(10) << between[1] << "\n";
  const Case cases[] = {{123, 0, 45.0, 20.0, "20\n"},       {12, 0, 45.0, 20.0, "20\n"},
                        {73, 4, 45.0, 20.0, square},        {72, 4, 45.0, 20.0, square},
                        {12, 0, 0.0, between[0], r0.str()}, {12, 0, 0.0, between[1], r1.str()}};
  std::map<std::pair<int, double>, std::map<double, std::complex<double>>> spectra;  // by sides and radius
  for (const Case& c : cases)
    for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
      SCOPED_TRACE("type " + std::to_string(c.source) + " radius " + std::to_string(c.a) + " wave " +
                   std::to_string(wave));
      std::map<double, std::complex<double>>& cache = spectra[{c.sides, c.a}];
      const auto ref = reference_transient(
          [&](double f) {
            auto it = cache.find(f);
            return it != cache.end() ? it->second : (cache[f] = loop_secondary(earth, f, c.h, c.a, c.sides));
          },
          wave, 0.15);
      std::ostringstream head;
      head << c.source << " 3\n0 0 " << -c.h << " 0 0 " << -c.h << "\n"
           << c.loop << "0 0 0\n"
           << wave << " 0\n0 0 1.0\n";
      const auto got = forward(head.str(), times, model);
      ASSERT_EQ(got.size(), times.size());
      double worst = 0.0;
      for (std::size_t j = 0; j < got.size(); ++j) {
        const double want = read(ref, as_written(times[j]));
        worst = std::max(worst, std::abs(got[j].second / want - 1.0));
      }
      EXPECT_LT(worst, 2e-4);
    }
}

// Polygon loops (source type 72) with the receiver at the centre, step-off and
// impulse, 10 us to 10 ms, against the reference's polygon (the mean of
// circles over the angle, independent of the wire road): squares of 40 m and
// 100 m on a 100 ohm-m half-space and a hexagon of 12 m corner radius 50 m up
// over three layers (50 ohm-m 40 m, 10 ohm-m 60 m, 1000 ohm-m). Within 2e-4
// (1.7e-4 at worst, the hexagon's impulse at 0.18 ms; from 1 ms 1.4e-4, the
// hexagon at 10 ms). The eight-point read of the sides' tables left every late
// gate 3.9e-4 to 4.3e-4 short (the hexagon 5.8e-4).
TEST(LayeredEmJob, PolygonLoopsLateTimes) {
  struct Case {
    const char* name;
    std::vector<href::Layer> earth;
    const char* model;
    double h, apothem;
    int sides;
    std::string loop;
  };
  auto corners = [](int n, double radius, double turn) {
    std::ostringstream s;
    const double pi = std::acos(-1.0);
    s << n << " " << 0.5 * n * radius * radius * std::sin(2.0 * pi / n) << "\n";
    for (int k = 0; k < n; ++k) {
      const double phi = turn + 2.0 * pi * k / n;
      s << radius * std::cos(phi) << " " << radius * std::sin(phi) << "\n";
    }
    return s.str();
  };
  const double pi = std::acos(-1.0);
  const Case cases[] = {{"40 m square",
                         {{0.01, 0.0}},
                         "1 0 0 0\n100 -1\n",
                         0.0,
                         20.0,
                         4,
                         corners(4, 20.0 * std::sqrt(2.0), pi / 4)},
                        {"100 m square",
                         {{0.01, 0.0}},
                         "1 0 0 0\n100 -1\n",
                         0.0,
                         50.0,
                         4,
                         corners(4, 50.0 * std::sqrt(2.0), pi / 4)},
                        {"12 m hexagon",
                         {{0.02, 40.0}, {0.1, 60.0}, {0.001, 0.0}},
                         "3 0 0 0\n50 -1\n10 -1\n1000 -1\n40 -1\n60 -1\n-1 -1\n-1 -1\n",
                         50.0,
                         12.0 * std::cos(pi / 6),
                         6,
                         corners(6, 12.0, pi / 6)}};
  std::vector<double> times;
  for (int j = 0; j <= 12; ++j) times.push_back(1e-5 * std::pow(10.0, j / 4.0));
  for (const Case& c : cases) {
    std::map<double, std::complex<double>> cache;
    for (int wave : {kTxWaveStep, kTxWaveImpulse}) {
      SCOPED_TRACE(std::string(c.name) + " wave " + std::to_string(wave));
      const auto ref = reference_transient(
          [&](double f) {
            auto it = cache.find(f);
            return it != cache.end() ? it->second
                                     : (cache[f] = loop_secondary(c.earth, f, c.h, c.apothem, c.sides));
          },
          wave, 0.015);
      std::ostringstream head;
      head << "72 3\n0 0 " << -c.h << " 0 0 " << -c.h << "\n"
           << c.loop << "0 0 0\n"
           << wave << " 0\n0 0 1.0\n";
      const auto got = forward(head.str(), times, c.model);
      ASSERT_EQ(got.size(), times.size());
      for (std::size_t j = 0; j < got.size(); ++j) {
        const double t = as_written(times[j]), e = std::abs(got[j].second / read(ref, t) - 1.0);
        EXPECT_LT(e, 2e-4) << t;
      }
    }
  }
}

}  // namespace
