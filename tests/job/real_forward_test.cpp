// Real forward responses of whole jobs: magnetotelluric, coil-pair and
// central-loop soundings over half-spaces read through the input driver and
// computed by the dispatcher with the real methods, against their closed forms,
// at one thread and at many.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/orgconvalues.hpp"
#include "forward/hankel_reference.hpp"
#include "support/closed_forms.hpp"
#include "support/job_folder.hpp"
#include "support/sounding_files.hpp"

namespace {

namespace cf = closed_forms;
namespace snd = test_support::soundings;

const std::vector<double> kMtFreqs = snd::log_spaced(1e-3, 1e2, 6);
// Up to 10 kHz: above it the displacement currents of the air, which the
// quasi-static closed form leaves out, shift the ratio by 1e-3 at 20 m.
const std::vector<double> kFemFreqs = snd::log_spaced(1e2, 1e4, 5);
const std::vector<double> kTemTimes = snd::log_spaced(1e-5, 1e-2, 13);
constexpr double kSep = 20.0, kRadius = 50.0;

class RealForward : public test_support::JobFolderTest {
 protected:
  // The forward response of every datum of the job read at its start model, at n threads.
  std::vector<double> forward_at(int n) {
    test_support::set_threads(n);
    return forward(mod_.ParPrior);
  }
  // Checks the data of set `set` (1-based) of a half-space of resistivity rho
  // against the closed form of its method.
  void expect_closed_form(const std::vector<double>& f, int set, double rho) {
    const MDATA::TDATASET& d = MDATA::Dat.DataSet[static_cast<std::size_t>(set - 1)];
    auto at = [&](int k) { return f[static_cast<std::size_t>(d.IDataFirst - 1 + k)]; };
    SCOPED_TRACE("set " + std::to_string(set) + ", rho " + std::to_string(rho));
    switch (d.DType) {
      case MDATA::kDTypeMT:
        for (int k = 0; k < d.NData; k += 2) {
          EXPECT_NEAR(at(k), rho, 1e-9 * rho);
          EXPECT_NEAR(at(k + 1), 45.0, 1e-9);
        }
        break;
      case MDATA::kDTypeFEM:
        for (std::size_t k = 0; k < kFemFreqs.size(); ++k) {
          const cf::cd s = (cf::hcp_ratio(1.0 / rho, kSep, kFemFreqs[k]) - 1.0) * 1e6;
          EXPECT_NEAR(at(2 * k), s.real(), 1e-3 * std::abs(s)) << kFemFreqs[k];
          EXPECT_NEAR(at(2 * k + 1), s.imag(), 1e-3 * std::abs(s)) << kFemFreqs[k];
        }
        break;
      case MDATA::kDTypeTEM:
        for (std::size_t k = 0; k < kTemTimes.size(); ++k)
          EXPECT_NEAR(at(static_cast<int>(k)) / cf::loop_dhz(kTemTimes[k], kRadius, 1.0 / rho), 1.0, 0.01)
              << kTemTimes[k];
        break;
      default: ADD_FAILURE() << "data type " << d.DType;
    }
  }
};

// A few hundred half-spaces of 20 to 500 Ohm m, one sounding each, cycling
// through the three methods.
TEST_F(RealForward, HalfSpacesMatchTheirClosedFormsAndAgreeOnAnyThreads) {
  put("a.mtd", snd::mtd(kMtFreqs));
  put("b.fem", snd::hcp_fem(kSep, kFemFreqs));
  put("c.tem", snd::central_loop_tem(kRadius, kTemTimes));
  constexpr int kModels = 240;
  std::string list, models;
  for (int m = 1; m <= kModels; ++m) {
    list += std::to_string(m) + " 1 " + std::string(1, "abc"[m % 3]) +
            (m % 3 == 0   ? ".mtd\n"
             : m % 3 == 1 ? ".fem\n"
                          : ".tem\n");
    models += snd::model({20.0 * std::pow(25.0, (m - 1) / double(kModels - 1))});
  }
  put("job.mod", "Half-spaces\n" + std::to_string(kModels) + " 0\n" + list + "10\n" + models);
  input();
  ASSERT_EQ(mod_.NModels, kModels);

  const std::vector<double> one = forward_at(1);
  for (int m = 1; m <= kModels; ++m)
    expect_closed_form(
        one, m,
        mod_.ParPrior[static_cast<std::size_t>(mod_.ID[static_cast<std::size_t>(m - 1)].ParOffset - 1)]);
  for (int n : {4, std::max(2, omp_get_num_procs())}) {
    const std::vector<double> many = forward_at(n);
    for (std::size_t j = 0; j < one.size(); ++j) ASSERT_EQ(many[j], one[j]) << "datum " << j + 1 << ", " << n;
  }
}

}  // namespace

// The job of three half-space soundings, one per method.
class RealJob : public RealForward {
 protected:
  // The soundings of kTemTimes, kFemFreqs and kMtFreqs over 100, 50 and 300 ohm-m.
  void three_soundings() {
    for (const auto& [name, text] : snd::three_method_job(10)) put(name, text);
  }
  // Columns 1..7 of every data row read.
  static std::vector<double> rows() {
    std::vector<double> r;
    for (int g = 1; g <= MDATA::Dat.NDataT; ++g)
      for (int c = 1; c <= 7; ++c) r.push_back(MEMINV::DataTable(g, c));
    return r;
  }
};

TEST_F(RealJob, ThreeMethodsReadAndComputed) {
  three_soundings();
  input();
  ASSERT_EQ(MDATA::Dat.NDS, 3);
  EXPECT_EQ(MDATA::Dat.NDataT,
            static_cast<int>(kTemTimes.size() + 2 * kFemFreqs.size() + 2 * kMtFreqs.size()));
  const int dtypes[] = {MDATA::kDTypeTEM, MDATA::kDTypeFEM, MDATA::kDTypeMT};
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(MDATA::Dat.DataSet[static_cast<std::size_t>(i - 1)].DType, dtypes[i - 1]);
  const std::vector<double> f = forward_at(1);
  const double rho[] = {100.0, 50.0, 300.0};
  for (int i = 1; i <= 3; ++i) expect_closed_form(f, i, rho[i - 1]);
  EXPECT_EQ(forward_at(3), f);
  EXPECT_NE(log().find(test_support::input_summary(3, 3)), std::string::npos) << log();
}

// A ".mo2" job reads a TEM and an HEM section from its ".da2" stream: the same
// rows, and so the same forward data, as the sections read from their own files.
TEST_F(RealJob, Mo2StreamOfTemAndHemSections) {
  const std::string tem = snd::central_loop_tem(kRadius, kTemTimes);
  const std::string hem =
      "Flight\n0 0 -30 0 0 -30\n900 100 5 7.9 5 3 3\n900 50 5 7.9 6 3 3\n"
      "7000 100 5 7.9 5 3 3\n7000 50 5 7.9 6 3 3\n";
  const std::string list = "2 0\n1 1 a.tem\n2 1 d.hem\n10\n" + snd::model({100.0}) + snd::model({50.0});
  put("a.tem", tem);
  put("d.hem", hem);
  put("job.mod", "Own files\n" + list);
  input();
  const std::vector<double> own = rows(), own_fwd = forward_at(1);
  ASSERT_EQ(MDATA::Dat.DataSet[1].DType, MDATA::kDTypeHEM);
  ASSERT_EQ(own.size(), 7u * (kTemTimes.size() + 4));

  put("job.da2", "skipped line\n" + tem + "\n$\n" + hem);
  put("job.mo2", "Stream\n" + list);
  input("job.mo2");
  EXPECT_EQ(mod_.ModFileKind, 2);
  EXPECT_EQ(rows(), own);
  EXPECT_EQ(forward_at(1), own_fwd);
}

// A set without data in the middle of a forward job (an inversion refuses its
// model, which has no other set): the warning, the index chain across it, and
// the forward response of the sets around it.
TEST_F(RealJob, SetWithoutDataBetweenFemAndHemSets) {
  put("b.fem", snd::hcp_fem(kSep, kFemFreqs));
  put("e.mtd", "Only a header\n1\n");
  put("d.hem", "Flight\n0 0 -30 0 0 -30\n900 100 5 7.9 5 3 3\n900 50 5 7.9 6 3 3\n");
  put("job.mod", "Gap\n3 0\n1 1 b.fem\n2 1 e.mtd\n3 1 d.hem\n-1\n" + snd::model({50.0}) + snd::model({10.0}) +
                     snd::model({50.0}));
  input();
  const MDATA::TDAT& dat = MDATA::Dat;
  const int nfem = static_cast<int>(2 * kFemFreqs.size());
  EXPECT_EQ(dat.NDataT, nfem + 2);
  const int first[] = {1, nfem + 1, nfem + 1}, last[] = {nfem, nfem, nfem + 2};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(dat.DataSet[static_cast<std::size_t>(i - 1)].IDataFirst, first[i - 1]) << i;
    EXPECT_EQ(dat.DataSet[static_cast<std::size_t>(i - 1)].IDataLast, last[i - 1]) << i;
  }
  EXPECT_DOUBLE_EQ(MEMINV::DataTable(nfem + 1, 1), 900.0);
  EXPECT_NE(log().find("WARNING: Dataset #        2 does not contain any data!\n"), std::string::npos)
      << log();
  const std::vector<double> f = forward_at(2);
  expect_closed_form(f, 1, 50.0);
  EXPECT_GT(f[static_cast<std::size_t>(nfem + 1)], 0.0);  // the HEM quadrature
}

// A helicopter sounding 30 m up, coils 8 m apart, over three layers (100 ohm-m
// 20 m, 10 ohm-m 40 m, 1000 ohm-m) and over a 100 ohm-m half-space, vertical
// and horizontal dipoles from 900 Hz to 200 kHz, read and computed as a
// forward job: finite ppm within 1e-4 of the long-double reference (they were
// +-1e303 and -Infinity from 10 kHz up).
TEST_F(RealJob, HelicopterSoundingsAtHeightMatchTheReference) {
  const double freqs[] = {900.0, 3162.0, 1e4, 17783.0, 31623.0, 56234.0, 1e5, 2e5};
  std::string hem = "Flight\n0 0 -30 8 0 -30\n";
  for (double f : freqs)
    for (const char* pair : {"3 3", "1 1"})
      for (int code : {5, 6}) hem += snd::num(f) + " 100 5 8 " + std::to_string(code) + " " + pair + "\n";
  put("d.hem", hem);
  put("h.hem", hem);
  put("job.mod", "hem check\n2 0\n1 1 d.hem\n2 1 h.hem\n-1\n3 0 0 0\n100 -1\n10 -1\n1000 -1\n20 -1\n40 -1\n" +
                     std::string("-1 -1\n-1 -1\n") + snd::model({100.0}));
  input();
  ASSERT_EQ(MDATA::Dat.NDS, 2);
  const std::vector<double> f = forward_at(1);
  const std::vector<std::vector<href::Layer>> earths = {{{0.01, 20.0}, {0.1, 40.0}, {0.001, 0.0}},
                                                        {{0.01, 0.0}}};
  for (int set = 0; set < 2; ++set) {
    const MDATA::TDATASET& d = MDATA::Dat.DataSet[static_cast<std::size_t>(set)];
    ASSERT_EQ(d.NData, 32);
    for (int k = 0; k < d.NData; k += 2) {
      const std::size_t i = static_cast<std::size_t>(d.IDataFirst - 1 + k);
      const bool vertical = (k / 2) % 2 == 0;
      const double fk = freqs[k / 4];
      const cf::cd want = href::coil_pair_ppm(earths[static_cast<std::size_t>(set)], fk, 30.0, 30.0, 8.0,
                                              vertical);
      ASSERT_TRUE(std::isfinite(f[i]) && std::isfinite(f[i + 1])) << set << " " << fk;
      EXPECT_LT(std::abs(cf::cd(f[i], f[i + 1]) - want), 1e-4 * std::abs(want))
          << "set " << set << ", " << fk << " Hz, " << (vertical ? "VMD" : "HMD") << ": " << f[i] << " "
          << f[i + 1] << " want " << want;
    }
  }
}
