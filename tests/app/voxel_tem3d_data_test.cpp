// The 3D forward mesh answers for the data file it reads: a 40 m square loop
// over a 100 ohm-m half-space on a small voxel 3D forward mesh (20 m core
// cells), each data set against the layered forward of the same data file.
// The mesh's own error is the gap of a plain step-off data set (impulse
// waveform, no filter) on the same mesh; every other data set must keep the
// same gap: a 10 us ramp with a 300 kHz low-pass filter, a receiver 30 m
// above the loop, the loop and receiver 30 m up, gates from 2e-5 s (a first
// gate off a power of ten), and a z list with more cells below the ground
// than above.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/example_job.hpp"
#include "driver/test_files.hpp"

namespace {

namespace fs = std::filesystem;

// Node list of one axis: 20 m cells from -40 to 40, then widening by 1.8 per
// cell until the list reaches `below` and `above` (m).
std::vector<double> axis(double below, double above) {
  std::vector<double> v{-40, -20, 0, 20, 40};
  for (double w = 20.0, lo = -40.0, hi = 40.0; lo > -below || hi < above;) {
    w *= 1.8;
    if (lo > -below) v.insert(v.begin(), lo -= w);
    if (hi < above) v.push_back(hi += w);
  }
  return v;
}

std::string line(const std::vector<double>& v) {
  std::ostringstream o;
  for (double x : v) o << x << " ";
  return o.str() + "\n";
}

// The template of x (the y list when x is empty), y and z lists.
std::string template_text(const std::vector<double>& z, std::vector<double> x = {}) {
  const std::vector<double> y = axis(1000, 1000);
  if (x.empty()) x = y;
  return "'20 m core cells'\n" + std::to_string(x.size()) + " " + std::to_string(y.size()) + " " +
         std::to_string(z.size()) + "\n" + line(x) + line(y) + line(z);
}

// The data file of a 40 m square loop (source type 72) with its transmitter
// and receiver heights (z down), waveform type with one ramp line, filter
// block and gates.
struct Sounding {
  double tx_z = 0.0, rx_z = 0.0;
  bool ramp_and_filter = false;
  double first = 1e-5;
  std::vector<double> times{};  // the gates when given, else the list below from `first`
  std::string text() const {
    std::ostringstream f;
    f << "40 m square loop\n72 3\n0 0 " << tx_z << " 0 0 " << rx_z << "\n5 1600\n";
    f << "-20 -20\n20 -20\n20 20\n-20 20\n-20 -20\n3 3 3\n";
    if (ramp_and_filter) f << "3 1\n1 -1.0E-05 0.0 1.00 0.00\n1 0 1.0\n1 1 3.0E+05\n0\n";
    else f << "1 1\n0 0 1.0\n";
    for (double t : gates())
      f << t << " " << 1e-9 * std::pow(t / 1e-4, -2.5) << " 3.0E-02 1 " << (ramp_and_filter ? 1 : 0) << "\n";
    return f.str();
  }
  std::vector<double> gates() const {
    if (!times.empty()) return times;
    std::vector<double> g;
    for (double t : {1e-5, 2e-5, 3e-5, 5e-5, 8e-5, 1.2e-4, 2e-4, 3e-4, 5e-4, 8e-4})
      if (t >= first) g.push_back(t);
    return g;
  }
};

std::vector<double> fwr_values(const std::string& text) {
  std::vector<double> v;
  for (const std::string& l : test_support::lines(text)) {
    const std::vector<double> n = numbers(l);
    if (n.size() == 5 && l.find('!') == std::string::npos) v.push_back(n[1]);
  }
  return v;
}

// A voxel project with one 3D forward mesh of the soundings (one model at the
// origin) and the layered job of the same data files; the forward data of
// each data set from both.
struct Job3D {
  fs::path dir;
  int status3d = -1, status1d = -1;
  std::vector<std::vector<double>> three, one;
  Job3D(const std::string& tag, const std::vector<Sounding>& soundings, const std::vector<double>& z,
        int steps = 15, const std::vector<double>& x = {}) {
    dir = make_scratch_dir("voxel_tem3d_" + tag);
    fs::remove_all(dir);
    copy_example(dir, "voxel-tem3d");
    const int n = static_cast<int>(soundings.size());
    std::string files, layered, listed;
    for (int s = 1; s <= n; ++s) {
      const std::string name = "s" + std::to_string(s) + ".tem";
      std::ofstream(dir / name) << soundings[static_cast<std::size_t>(s - 1)].text();
      files += "1 1 " + name + "\n";
      layered += std::to_string(s) + " 1 " + name + "\n";
      listed += "1 1 1 1 0 " + name + "\n";
    }
    std::ofstream(dir / "grid.3df") << template_text(z, x);
    std::ofstream(dir / "forward.mod") << "1 1 0 'halfspace' 1 1 1 -10 -10 20 20 grid.3df\n"
                                       << n << "\n"
                                       << files << "-1\n1 0 0 0\n100\n";
    std::string mods;
    for (int s = 1; s <= n; ++s) mods += "1 0 0 0\n 100 -1 1.3\n";
    std::ofstream(dir / "layered.mod") << "the half-space\n" << n << " 0\n" << layered << "-1\n" << mods;
    std::string vox = slurp(dir / "job.vox");
    const std::string mesh = "1 3 1 1 1 forward.mod";
    vox.replace(vox.find(mesh), mesh.size(), "1 3 1 1 " + std::to_string(n) + " forward.mod");
    const std::string data = "1 1 1 1 0 loop.tem\n";
    vox.replace(vox.find(data), data.size(), listed);
    std::ofstream(dir / "job.vox") << vox;
    std::ofstream(dir / "Terrasond.con", std::ios::app)
        << "Solver3DNStepsPrDec = " << steps << "\nNCPUs = 1\n";
    status3d = run_job(dir, "job.vox");
    status1d = run_job(dir, "layered.mod");
    for (int s = 1; s <= n; ++s) {
      const std::string tag5 = std::string(5 - std::to_string(s).size(), '0') + std::to_string(s) + ".fwr";
      three.push_back(fwr_values(slurp(dir / ("job" + tag5))));
      one.push_back(fwr_values(slurp(dir / ("layered" + tag5))));
    }
  }
  ~Job3D() { fs::remove_all(dir); }
  // 3D over layered at every gate of data set s (0-based).
  std::vector<double> ratio(std::size_t s) const {
    std::vector<double> r;
    for (std::size_t k = 0; k < three[s].size() && k < one[s].size(); ++k)
      r.push_back(three[s][k] / one[s][k]);
    return r;
  }
};

const std::vector<double> kZ = axis(1000, 1000);

// 3D over layered of a data set against that of the plain data set on the
// same mesh (the mesh's error, `gap`), gate by gate: following it within
// `follow` (r/gap), or no further from 1 than the gap plus `margin`.
void expect_follows_the_mesh_error(const std::vector<double>& r, const std::vector<double>& gap,
                                   double follow, const std::string& what) {
  ASSERT_EQ(r.size(), gap.size()) << what;
  for (std::size_t k = 0; k < r.size(); ++k)
    EXPECT_NEAR(r[k] / gap[k], 1.0, follow)
        << what << ", gate " << k + 1 << ": 3D/layered " << r[k] << ", plain " << gap[k];
}
void expect_within_the_mesh_error(const std::vector<double>& r, const std::vector<double>& gap, double margin,
                                  const std::string& what) {
  ASSERT_EQ(r.size(), gap.size()) << what;
  for (std::size_t k = 0; k < r.size(); ++k)
    EXPECT_LE(std::abs(r[k] - 1.0), std::abs(gap[k] - 1.0) + margin)
        << what << ", gate " << k + 1 << ": 3D/layered " << r[k] << ", plain " << gap[k];
}

// A 10 us ramp with a 300 kHz filter, a receiver 30 m above the loop, and the
// loop with its receiver 30 m up (an extra transmitter at that height).
TEST(Voxel3DData, WaveformFiltersAndHeightsAsTheLayeredForward) {
  // The sanitizer builds leave out the raised loop (a second transmitter).
  std::vector<Sounding> sets{{}, {0, 0, true}, {0, -30}};
  if (!kSanitized) sets.push_back({-30, -30});
  const Job3D run("data", sets, kZ);
  ASSERT_EQ(run.status3d, 0) << slurp(run.dir / "job.log");
  ASSERT_EQ(run.status1d, 0) << slurp(run.dir / "layered.log");
  const std::vector<double> gap = run.ratio(0);
  ASSERT_EQ(gap.size(), 10u);
  for (double g : gap) EXPECT_NEAR(g, 1.0, 0.25);  // the mesh itself: a wrong loop, unit or sign is far off
  // The ramp and filter take more than 10 % off the first gates of both
  // forwards; the 3D keeps the plain set's error within 6 % (1 % from 5e-5 s).
  expect_follows_the_mesh_error(run.ratio(1), gap, 0.06, "ramp and filter");
  // Off the ground the near-loop error of the 20 m cells shrinks: the
  // elevated sets stay within the plain set's error plus 4 % (a receiver or
  // loop on the wrong side of the ground is 17 % to 66 % off).
  expect_within_the_mesh_error(run.ratio(2), gap, 0.04, "receiver 30 m up");
  if (!kSanitized) expect_within_the_mesh_error(run.ratio(3), gap, 0.04, "loop and receiver 30 m up");
  // The ramp and filter move the early gates (layered: the ramp's data over
  // the plain ones), and the 3D follows them.
  EXPECT_LT(run.one[1][0] / run.one[0][0], 0.9);
  EXPECT_LT(run.three[1][0] / run.three[0][0], 0.9);
}

// Gates from 2e-5 s (the time axis then starts off a power of ten) follow the
// mesh error of the same job with a first gate of 1e-5 s within 2 %, gate by
// gate (an unsampled stretch put them 14 % to 41 % off).
TEST(Voxel3DData, FirstGateOffAPowerOfTen) {
  if (kSanitized) GTEST_SKIP() << "two more 3D meshes run in the release build only";
  const Job3D plain("axis10", {{}}, kZ);
  const Job3D later("axis20", {{0, 0, false, 2e-5}}, kZ);
  ASSERT_EQ(plain.status3d, 0) << slurp(plain.dir / "job.log");
  ASSERT_EQ(later.status3d, 0) << slurp(later.dir / "job.log");
  ASSERT_EQ(later.status1d, 0) << slurp(later.dir / "layered.log");
  const std::vector<double> gap = plain.ratio(0);
  expect_follows_the_mesh_error(later.ratio(0), {gap.begin() + 1, gap.end()}, 0.02, "first gate 2e-5 s");
}

// A z list with more cells below the ground than above gives the response of
// the symmetric list (the ground stays on its node): within 1 % at every gate.
TEST(Voxel3DData, AsymmetricZListKeepsItsGround) {
  if (kSanitized) GTEST_SKIP() << "two more 3D meshes run in the release build only";
  const Job3D twin("symmetric", {{}}, kZ);
  const Job3D deep("asymmetric", {{}}, axis(1000, 700));
  ASSERT_EQ(twin.status3d, 0) << slurp(twin.dir / "job.log");
  ASSERT_EQ(deep.status3d, 0) << slurp(deep.dir / "job.log");
  ASSERT_EQ(deep.three[0].size(), twin.three[0].size());
  for (std::size_t k = 0; k < twin.three[0].size(); ++k)
    EXPECT_NEAR(deep.three[0][k] / twin.three[0][k], 1.0, 0.01) << "gate " << k + 1;
}

// A 10 us ramp and a 300 kHz filter at the default axis (15 linear steps per
// decade, whose step grows from 1.06 to 1.6 times at each decade), gates in
// every third of two decades: the ramp's effect (ramp over plain set on one
// mesh, the mesh error cancels) follows the layered forward's within 1 %, and
// the ramp-and-filter gates follow those of 60 steps per decade within 1 % of
// the plain set's own change (the stepping's error). On the steps of the
// linear axis the effect swung by -5.0 % and -3.7 % at 1.4e-4 and 1.4e-3 s.
TEST(Voxel3DData, RampAndFilterAtTheDefaultAxis) {
  if (kSanitized) GTEST_SKIP() << "two more 3D meshes run in the release build only";
  std::vector<double> t;
  for (int k = 0; k <= 6; ++k) t.push_back(3e-5 * std::pow(10.0, k / 3.0));
  const std::vector<Sounding> sets{{0, 0, false, 1e-5, t}, {0, 0, true, 1e-5, t}};
  const Job3D fine("axis60", sets, kZ, 60);
  const Job3D standard("axis15", sets, kZ, 15);
  ASSERT_EQ(fine.status3d, 0) << slurp(fine.dir / "job.log");
  ASSERT_EQ(standard.status3d, 0) << slurp(standard.dir / "job.log");
  ASSERT_EQ(standard.status1d, 0) << slurp(standard.dir / "layered.log");
  ASSERT_EQ(standard.three[1].size(), t.size());
  for (std::size_t k = 0; k < t.size(); ++k) {
    const double effect3d = standard.three[1][k] / standard.three[0][k];
    const double effect1d = standard.one[1][k] / standard.one[0][k];
    EXPECT_NEAR(effect3d / effect1d, 1.0, 0.01) << "gate " << t[k];
    EXPECT_NEAR(effect3d / (fine.three[1][k] / fine.three[0][k]), 1.0, 0.01) << "gate " << t[k];
  }
  EXPECT_LT(standard.one[1][0] / standard.one[0][0], 0.95);  // the ramp and filter do move the first gate
}

// Data sets the 3D road cannot take are refused when they are attached to the
// grids, naming the file, before any stepping: a high-pass filter (refused
// after the whole forward, naming only the data set), and the sounding placed
// at x = 500 m with its data file's loop about 0 (the loop then lay on the
// padding cells: -53 % at 0.1 ms, exit 0).
TEST(Voxel3DData, RefusedWhenTheDataSetsAreAttached) {
  struct Case {
    std::string tag, file, from, to, message;
  };
  const std::vector<Case> cases{
      {"highpass", "loop.tem", "   0     !HP: NCutOff",
       "   1   1 1.000E+03 !HP: NCutOff, FOrder, FCutOff (Hz)",
       "loop.tem (data set     1): the high-pass filters of filter set  1 have no road on a 3D forward mesh. "
       "Error in subroutine mVoxelSetup3DGridStructures"},
      {"frame", "forward.mod", "-10 -10 20 20 grid.3df\n1\n1 1 loop.tem\n-1\n1 0 0 0",
       "490 -10 20 20 grid.3df\n1\n1 1 loop.tem\n-1\n1 500 0 0",
       "loop.tem (data set     1): its transmitter centre lies 480.0 m outside the core cells of grid   1. "
       "The "
       "data files of a 3D forward mesh hold survey coordinates. Error in subroutine "
       "mVoxelSetup3DGridStructures"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const fs::path dir = make_scratch_dir("voxel_tem3d_" + c.tag);
    fs::remove_all(dir);
    copy_example(dir, "voxel-tem3d");
    std::string text = slurp(dir / c.file);
    ASSERT_NE(text.find(c.from), std::string::npos);
    text.replace(text.find(c.from), c.from.size(), c.to);
    std::ofstream(dir / c.file) << text;
    EXPECT_EQ(run_job(dir, "job.vox"), 1);
    const std::string err = slurp(dir / "job.err");
    EXPECT_TRUE(contains(err, c.message)) << err;
    EXPECT_FALSE(contains(slurp(dir / "job.log"), "-> 3D TEM forward calculation"));
    fs::remove_all(dir);
  }
}

// A template with three nodes added on one side of its x list keeps its core
// at the sounding (the lists are taken as written, not centred on their
// mean): within 1 % of the symmetric template at every gate (centred, the
// core lay 490 m off the loop).
TEST(Voxel3DData, OneSidedTemplateKeepsItsCoreAtTheSounding) {
  if (kSanitized) GTEST_SKIP() << "two more 3D meshes run in the release build only";
  std::vector<double> x = axis(1000, 1000);
  for (double far : {1800.0, 3000.0, 5000.0}) x.push_back(far);
  const Job3D twin("xsymmetric", {{}}, kZ);
  const Job3D one_sided("xonesided", {{}}, kZ, 15, x);
  ASSERT_EQ(twin.status3d, 0) << slurp(twin.dir / "job.log");
  ASSERT_EQ(one_sided.status3d, 0) << slurp(one_sided.dir / "job.log");
  ASSERT_EQ(one_sided.three[0].size(), twin.three[0].size());
  for (std::size_t k = 0; k < twin.three[0].size(); ++k)
    EXPECT_NEAR(one_sided.three[0][k] / twin.three[0][k], 1.0, 0.01) << "gate " << k + 1;
}

}  // namespace
