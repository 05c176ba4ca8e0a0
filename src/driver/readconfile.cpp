// Configuration file of a run: format detection, the legacy positional reader
// (version 15) and the check of the settings.
#include "driver/readconfile.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <span>
#include <string_view>
#include <utility>

#include "driver/fortran_format.hpp"
#include "driver/line_reader.hpp"
#include "driver/list_directed.hpp"
#include "driver/mconio.hpp"
#include "driver/merror.hpp"
#include "driver/mparveloinc.hpp"
#include "driver/orgconvalues.hpp"
#include "driver/paths.hpp"
#include "driver/string_helpers.hpp"
#include "driver/units.hpp"

std::string ConFile;

namespace {

constexpr std::size_t kMessageLength = 256;

// Every configuration message ends with the file name; the whole is cut at 256.
[[noreturn]] void config_error(const std::string& text) {
  std::string message = trimmed(text) + " Configuration file: " + trimmed(ConFile);
  if (message.size() > kMessageLength) message.resize(kMessageLength);
  MERROR::FATALEXIT(message, 1);
}

[[noreturn]] void line_error(int line) { config_error("Error reading line #" + ffmt::I(line, 5)); }

bool all_blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

// Free-format reading of one record as READ(13,*) does it (the line reader's
// run-on read: "/" ends it with the remaining values unchanged). False on a bad
// value or the end of the file.
template <class T>
bool read_record(ldio::LineReader& reader, T* const* targets, int n) {
  return reader.read_list(std::span<T* const>(targets, static_cast<std::size_t>(n))) == ldio::Status::Ok;
}

// One line of the version-15 file.
struct LegacyLine {
  enum Type { Skip, Int, Real, Unused } type;
  const char* name1 = nullptr;  // setting of the first value
  const char* name2 = nullptr;  // setting of the second value, when the line holds two
};

// Lines 3 to 67 in order.
const LegacyLine kLegacy[] = {
    {LegacyLine::Skip},                                // 3
    {LegacyLine::Int, "OutputGen"},                    // 4
    {LegacyLine::Int, "OutputLog"},                    // 5
    {LegacyLine::Skip},                                // 6
    {LegacyLine::Real, "MinApriori"},                  // 7
    {LegacyLine::Real, "MaxStep"},                     // 8 (a factor; used as its logarithm)
    {LegacyLine::Real, "MinStep"},                     // 9
    {LegacyLine::Real, "StepUp"},                      // 10
    {LegacyLine::Real, "StepDown"},                    // 11
    {LegacyLine::Int, "NStepUp"},                      // 12
    {LegacyLine::Unused},                              // 13
    {LegacyLine::Unused},                              // 14
    {LegacyLine::Int, "ReUseG"},                       // 15
    {LegacyLine::Skip},                                // 16
    {LegacyLine::Real, "DampInit"},                    // 17
    {LegacyLine::Real, "MaxDampInit"},                 // 18
    {LegacyLine::Real, "DampInitUp"},                  // 19
    {LegacyLine::Real, "DampFactor"},                  // 20
    {LegacyLine::Int, "NMaxDamp"},                     // 21
    {LegacyLine::Skip},                                // 22
    {LegacyLine::Real, "RelNormChange"},               // 23
    {LegacyLine::Real, "RelNormChangeD"},              // 24
    {LegacyLine::Int, "FDenseCSLow", "FDenseCSHigh"},  // 25
    {LegacyLine::Int, "FDenseJLow", "FDenseJHigh"},    // 26
    {LegacyLine::Skip},                                // 27
    {LegacyLine::Int, "LogModel"},                     // 28
    {LegacyLine::Int, "LogData"},                      // 29
    {LegacyLine::Int, "LogDepth"},                     // 30
    {LegacyLine::Int, "DepthRef"},                     // 31
    {LegacyLine::Int, "AltRef"},                       // 32
    {LegacyLine::Skip},                                // 33
    {LegacyLine::Int, "OutputCov"},                    // 34
    {LegacyLine::Int, "EmoWriteIte"},                  // 35
    {LegacyLine::Skip},                                // 36
    {LegacyLine::Real, "MinRes"},                      // 37
    {LegacyLine::Real, "MaxRes"},                      // 38
    {LegacyLine::Real, "MinThick"},                    // 39
    {LegacyLine::Real, "MaxThick"},                    // 40
    {LegacyLine::Skip},                                // 41
    {LegacyLine::Int, "AddNoise2Scr"},                 // 42
    {LegacyLine::Int, "NIteAlt"},                      // 43
    {LegacyLine::Int, "NIteAng"},                      // 44
    {LegacyLine::Skip},                                // 45
    {LegacyLine::Unused},                              // 46
    {LegacyLine::Unused},                              // 47
    {LegacyLine::Unused},                              // 48
    {LegacyLine::Unused},                              // 49
    {LegacyLine::Unused},                              // 50
    {LegacyLine::Skip},                                // 51
    {LegacyLine::Int, "SWDMethod"},                    // 52
    {LegacyLine::Real, "SWDSearchStep"},               // 53
    {LegacyLine::Skip},                                // 54
    {LegacyLine::Int, "Broyden"},                      // 55
    {LegacyLine::Int, "NFullDeriv"},                   // 56
    {LegacyLine::Real, "RelNormChangeB"},              // 57
    {LegacyLine::Int, "NApproxDeriv"},                 // 58
    {LegacyLine::Int, "NApproxFor"},                   // 59
    {LegacyLine::Int, "EndFull"},                      // 60
    {LegacyLine::Skip},                                // 61
    {LegacyLine::Int, "DOI"},                          // 62
    {LegacyLine::Int, "DOINLayers"},                   // 63
    {LegacyLine::Real, "DOIDepth1"},                   // 64
    {LegacyLine::Real, "DOIDepthN"},                   // 65
    {LegacyLine::Real, "DOIAbsHigh", "DOIAbsLow"},     // 66
    {LegacyLine::Real, "DOIRelHigh", "DOIRelLow"},     // 67
};

// A value read from the file: set, and noted when its limits leave it unused.
template <class T>
void set_noted(const char* name, T value) {
  MCONIO::SETCONVALUE(name, value);
  MCONIO::note_given_value(MCONIO::LOOKUPPOSITION(name), MTCON::intrinsic(value));
}

void read_legacy(ldio::LineReader& reader) {
  // Every value read goes into the registry, and the plain variables are then
  // copied from it, so that both hold the values in force: a value outside a
  // setting's limits is ignored in both, as in the key = value format, and the
  // settings echo shows what the run uses.
  MPARVELOINC::INITCON();
  // The file's version, 15, lies outside the limits of the "Version" setting:
  // it is set in the registry directly.
  if (auto* v = dynamic_cast<MTCON::TINTEGER_PAR*>(
          MPARVELOINC::AllConAt(MPARVELOINC::Pos::Version).value.at(0).get()))
    v->current = 15;

  int line = 3;
  std::int32_t output_gen = 0, output_log = 0;
  for (const LegacyLine& item : kLegacy) {
    const int n = item.name2 != nullptr ? 2 : 1;
    switch (item.type) {
      case LegacyLine::Skip: {
        std::string text;
        if (!reader.next(text)) line_error(line);
        break;
      }
      case LegacyLine::Unused:
      case LegacyLine::Int: {
        // A null item ("," or "r*") or one after "/" keeps the value in force.
        std::int32_t v[2] = {0, 0};
        if (item.name1 != nullptr) MCONIO::RETURNCONVALUE(item.name1, v[0]);
        if (n == 2) MCONIO::RETURNCONVALUE(item.name2, v[1]);
        std::int32_t* t[2] = {&v[0], &v[1]};
        if (!read_record(reader, t, n)) line_error(line);
        if (item.type == LegacyLine::Unused) break;
        set_noted(item.name1, v[0]);
        if (n == 2) set_noted(item.name2, v[1]);
        if (line == 4) output_gen = v[0];
        if (line == 5) output_log = v[0];
        break;
      }
      case LegacyLine::Real: {
        double v[2] = {0.0, 0.0};
        MCONIO::RETURNCONVALUE(item.name1, v[0]);
        if (n == 2) MCONIO::RETURNCONVALUE(item.name2, v[1]);
        double* t[2] = {&v[0], &v[1]};
        if (!read_record(reader, t, n)) line_error(line);
        set_noted(item.name1, v[0]);
        if (n == 2) set_noted(item.name2, v[1]);
        break;
      }
    }
    if (line == 5) {
      if (output_gen != 0 && output_gen != 1) {
        units::write_line(MERROR::LogUnit, "OutputGen must be 0 or 1");
        line_error(5);
      }
      if (output_log != 0 && output_log != 1) {
        units::write_line(MERROR::LogUnit, "OutputLog must be 0 or 1");
        line_error(5);
      }
    }
    ++line;
  }
  MCONIO::SETCONVALUE("EndMinStep", std::int32_t{0});
  MCONIO::SETCONVALUE("RelSubsetNormChange", 100.0);
  MCONIO::INITORGCONVALUES();  // the step factors become natural logarithms here
}

}  // namespace

void READCONFILE() {
  // "\" separators accepted; only a regular file is opened.
  const std::string name = paths::native(ConFile);
  std::ifstream in;
  if (!ldio::open_regular(in, name)) config_error("Unable to open .con file");
  MCONIO::UnusedValues.clear();
  ldio::LineReader reader(in, name);

  // First item of the file (blank lines skipped), cut to 19 characters.
  std::string item;
  for (;;) {
    std::string line;
    if (!reader.next(line)) line_error(1);
    if (all_blank(line)) continue;
    ldio::ListReader r(line);
    std::string v;
    const ldio::Status s = r.read(v);
    if (s == ldio::Status::Bad) line_error(1);
    if (s == ldio::Status::Ok) item = v;
    break;
  }
  if (item.size() > 19) item.resize(19);

  bool key_value = item == MCONIO::kSectionHeader;
  if (!key_value) {
    std::int32_t version = 0;
    std::int32_t* t[1] = {&version};
    if (!read_record(reader, t, 1) || (version != 15 && version != 20)) {
      config_error(
          "If the first confile line is not equal to [TerrasondSettings], the second line must"
          " contain the confile version. In this case"
          ", only versions 15 and 20 are allowed"
          " (for backward compatibility)");
    }
    key_value = version == 20;
  }

  if (key_value) {
    MPARVELOINC::INITCON();
    MCONIO::READCONFILE20(in);
    MCONIO::INITORGCONVALUES();
  } else {
    read_legacy(reader);
  }
}

namespace {

// When a rule of the settings check applies: always, in a quasi-Newton run
// (SolverType above 99), or when a sampler is asked for (MCMCType not 0).
enum class When { Always, QuasiNewton, Sampler };

bool applies(When when) {
  switch (when) {
    case When::QuasiNewton: return OrgConValues::SolverType > 99;
    case When::Sampler: return OrgConValues::MCMCType != 0;
    case When::Always: break;
  }
  return true;
}

// The registry's value of a setting as configured (the step factors as
// written, not their logarithms).
double real_setting(const char* name) {
  double v = 0.0;
  MCONIO::RETURNCONVALUE(name, v);
  return v;
}

std::int32_t integer_setting(const char* name) {
  std::int32_t v = 0;
  MCONIO::RETURNCONVALUE(name, v);
  return v;
}

std::string named(const std::string& name, double v) {
  return "The setting " + name + " = " + MCONIO::real_text(v);
}

std::string named(const std::string& name, std::int32_t v) {
  return "The setting " + name + " = " + std::to_string(v);
}

// Settings that must be larger than 0 (strict) or not negative.
struct LowerBound {
  const char* name;
  bool strict;
  When when = When::Always;
};
const LowerBound kLowerBounds[] = {
    {"MaxStep", true},
    {"MinStep", true},
    {"StepUp", true},
    {"StepDown", true},
    {"DampInit", true},
    {"MaxDampInit", true},
    {"DampInitUp", true},
    {"DampFactor", true},
    {"RelNormChange", false},
    {"RelNormChangeD", false},
    {"RelNormChangeB", false},
    {"RelSubsetNormChange", false},
    {"Solver3DAbsTol", false},
    {"Solver3DRelTol", false},
    {"Solver3DDerivAbsTol", false},
    {"Solver3DDerivRelTol", false},
    {"BFGSTolModel", false, When::QuasiNewton},
    {"BFGSTolObjective", false, When::QuasiNewton},
    {"MCMCStepFactor", true, When::Sampler},
    {"MCMCMaxRelWeight", true, When::Sampler},
};

// Bounds of the model parameters: the minimum below the maximum, both larger
// than 0 where the inversion takes the parameter in its logarithm.
struct ParameterBounds {
  const char* min;
  const char* max;
  bool positive;
};
const ParameterBounds kParameterBounds[] = {
    {"MinRes", "MaxRes", true},       {"MinThick", "MaxThick", true}, {"MinImagSigma", "MaxImagSigma", true},
    {"MinM0", "MaxM0", true},         {"MinTau", "MaxTau", true},     {"MinC", "MaxC", true},
    {"MinPhi", "MaxPhi", true},       {"MinfL", "MaxfL", true},       {"MinW", "MaxW", true},
    {"MinT2Star", "MaxT2Star", true}, {"MinCmrs", "MaxCmrs", true},   {"MinShift", "MaxShift", true},
    {"MinVel", "MaxVel", true},       {"MinDens", "MaxDens", true},   {"MinPois", "MaxPois", true},
    {"MinEps", "MaxEps", true},       {"MinTemp", "MaxTemp", false},
};

// Every real setting without limits holds finite values.
void check_finite() {
  for (const MTCON::TGENERAL_CONVAL& entry : MPARVELOINC::AllCon) {
    for (int k = 0; k < entry.size(); ++k) {
      const MTCON::TGENERIC_PAR* el = entry.value[static_cast<std::size_t>(k)].get();
      if (dynamic_cast<const MTCON::TLIMITED_REAL_PAR*>(el) != nullptr) continue;
      const auto* r = dynamic_cast<const MTCON::TREAL_PAR*>(el);
      if (r == nullptr || std::isfinite(r->current)) continue;
      const std::string name = entry.isarray ? entry.name + "(" + std::to_string(k + 1) + ")" : entry.name;
      config_error(named(name, r->current) + " must be a finite number.");
    }
  }
}

}  // namespace

void CHECKCONFILE() {
  if (OrgConValues::LogModel != 0) config_error("Logarithmic parameters are required. Check LogM setting.");
  check_finite();
  for (const LowerBound& b : kLowerBounds) {
    if (!applies(b.when)) continue;
    const double v = real_setting(b.name);
    if (b.strict && !(v > 0.0)) config_error(named(b.name, v) + " must be larger than 0.");
    if (!b.strict && v < 0.0) config_error(named(b.name, v) + " must not be negative.");
  }
  for (const ParameterBounds& b : kParameterBounds) {
    const double lo = real_setting(b.min), hi = real_setting(b.max);
    for (const auto& [name, v] : {std::pair{b.min, lo}, std::pair{b.max, hi}})
      if (b.positive && !(v > 0.0))
        config_error(named(name, v) +
                     " must be larger than 0: the inversion takes the parameter in its logarithm.");
    if (!(lo < hi))
      config_error(named(b.min, lo) + " must be smaller than " + b.max + " = " + MCONIO::real_text(hi) + ".");
  }
  const std::int32_t solver3d = integer_setting("Solver3DType");
  if (solver3d != 10 && solver3d != 15)
    config_error(named("Solver3DType", solver3d) +
                 " must be 10 (direct sparse solver) or 15 (iterative A-Phi solver).");
  // The sampler's type and update interval are checked when the inversion
  // starts; a chain of fewer than 2 proposals makes no step.
  const std::int32_t proposals = integer_setting("MCMCNoProps");
  if (applies(When::Sampler) && proposals < 2)
    config_error(named("MCMCNoProps", proposals) + " must be at least 2 when MCMCType is not 0.");
  if (applies(When::QuasiNewton)) {
    const double delta = real_setting("BFGSLinesearchDelta"), sigma = real_setting("BFGSLinesearchSigma");
    if (!(delta > 0.0)) config_error(named("BFGSLinesearchDelta", delta) + " must be larger than 0.");
    if (!(sigma < 1.0)) config_error(named("BFGSLinesearchSigma", sigma) + " must be smaller than 1.");
    if (!(delta < sigma))
      config_error(named("BFGSLinesearchDelta", delta) +
                   " must be smaller than BFGSLinesearchSigma = " + MCONIO::real_text(sigma) + ".");
  }
}

void report_unused_settings() {
  for (const auto& [pos, given] : MCONIO::UnusedValues) {
    const MTCON::TGENERAL_CONVAL& entry = MPARVELOINC::AllConAt(pos);
    const MTCON::TGENERIC_PAR* el = entry.value.at(0).get();
    std::string limits, used;
    if (const auto* r = dynamic_cast<const MTCON::TLIMITED_REAL_PAR*>(el)) {
      limits = MCONIO::real_text(r->min) + " .. " + MCONIO::real_text(r->max);
      used = MCONIO::real_text(r->current);
    } else if (const auto* i = dynamic_cast<const MTCON::TLIMITED_INTEGER_PAR*>(el)) {
      limits = std::to_string(i->min) + " .. " + std::to_string(i->max);
      used = std::to_string(i->current);
    }
    const std::string line = "-> WARNING: the setting " + entry.name + " = " + given +
                             " lies outside its limits " + limits + " and is not used; the run uses " + used +
                             ". Configuration file: " + trimmed(ConFile);
    units::write_line(units::kConsole, line);
    if (MERROR::LogUnit != units::kConsole) units::write_line(MERROR::LogUnit, line);
  }
}
