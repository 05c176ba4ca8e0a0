// Aligned tables of the misfit norms: the norm table of the run log and the
// one-line-per-iteration table of the iteration log.
#include "inversion/mwrite2screen.hpp"

#include <string>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "driver/units.hpp"

namespace MWRITE2SCREEN {
namespace {

double cap(double v) { return v < 999.9999 ? v : 999.9999; }  // NaN fails the test: capped

std::string heads(std::initializer_list<const char*> names, const char* lead) {
  std::string s;
  for (const char* n : names) s += lead + ffmt::A(n, 9);
  return s;
}

std::string values(std::initializer_list<double> vs, const char* lead) {
  std::string s;
  for (double v : vs) s += lead + ffmt::F(cap(v), 8, 4);
  return s;
}

// The column of the constraint norm: a voxel run sums every constraint of its
// constraint meshes into it, with no vertical and horizontal split.
const char* constraint_head() { return MVOXELVARIABLES::VoxelMode ? "RCon" : "Vert."; }

}  // namespace

void WRITE2SCREEN(MNORM::TNORM& n) {
  const int u = MERROR::LogUnit;
  units::write_line(
      u, "-> Norm: " + heads({"Data", "Apriori", constraint_head(), "Horiz.", "Depth", "Total"}, ""));
  MNORM::CALCTOTALNORM(n);
  units::write_line(
      u, ffmt::X(9) + values({n.Data, n.Apriori, n.Vertical, n.Horizontal, n.Depth, n.Total}, " "));
  const auto* d = dynamic_cast<const MNORM::TNORMDCIP*>(&n);
  if (d == nullptr) return;
  const auto part = [u](const char* label, double data, double apriori, double vert, double horiz,
                        double total) {
    units::write_line(
        u, ffmt::A(label, 8) + " " + heads({"Data", "Apriori", "Vert.", "Horiz.", "", "Total"}, ""));
    units::write_line(
        u, ffmt::X(9) + values({data, apriori, vert, horiz}, " ") + ffmt::X(9) + values({total}, " "));
  };
  part("DC:", d->DataDC, d->AprioriDC, d->VerticalDC, d->HorizontalDC, d->TotalDC);
  part("IP:", d->DataIP, d->AprioriIP, d->VerticalIP, d->HorizontalIP, d->TotalIP);
}

void WRITESHORTLOGINFO(MNORM::TNORM& n, int ite, double ite_time) {
  const int u = MERROR::IteUnit;
  if (u == 0) return;
  const auto* d = dynamic_cast<const MNORM::TNORMDCIP*>(&n);
  if (ite == 0) {
    std::string h = " #Ite" +
                    heads({"IteTime", "Data", "Apriori", constraint_head(), "Horiz.", "Depth", "Total"}, " ");
    if (d != nullptr) h += heads({"DataDC", "DataIP"}, " ");
    units::write_line(u, h);
    MNORM::CALCTOTALNORM(n);
  }
  std::string line = " " + ffmt::I(ite, 4) + " " + ffmt::F(ite_time, 9, 1) +
                     values({n.Data, n.Apriori, n.Vertical, n.Horizontal, n.Depth, n.Total}, "  ");
  if (d != nullptr) line += values({d->DataDC, d->DataIP}, "  ");
  units::write_line(u, line);
  MERROR::check_run_logs();  // the iteration's lines are in the logs, or the run ends
}

}  // namespace MWRITE2SCREEN
