// The settings registry: groups, obsolete names and the look-up of entries.
#include "driver/mparveloinc.hpp"

#include <cassert>

#include "driver/string_helpers.hpp"

namespace MPARVELOINC {

std::array<TCONGROUP, kNumGroups> ConGroups;
std::vector<MTCON::TGENERAL_CONVAL> OldCon;
std::vector<MTCON::TGENERAL_CONVAL> AllCon;

namespace {

// Lower case without trailing blanks: the form in which names are compared.
std::string key_form(std::string_view s) {
  std::string k(s.substr(0, static_cast<std::size_t>(LNBLNK(s))));
  LOWCASE(k);
  return k;
}

}  // namespace

void INITCON() {
  // Group records in the order of their numbers, with their print positions.
  static const std::array<TCONGROUP, kNumGroups> groups = {{
      {"IO", 2},
      {"Inversion", 3},
      {"ModelLinLog", 4},
      {"DOI", 5},
      {"Damping", 6},
      {"Parameter", 7},
      {"Forward", 8},
      {"FAI", 9},
      {"2DDCIP", 10},
      {"SWD", 11},
      {"MRS", 12},
      {"2DHEM", 13},
      {"3DTEMSolver", 14},
      {"Voxel", 15},
      {"MCMC", 16},
      {"BFGS", 17},
      {"AdvancedParallelization", 18},
      {"General", 1},
  }};
  ConGroups = groups;

  // Obsolete names: accepted in configuration files and ignored; only the
  // names are ever read.
  OldCon.clear();
  OldCon.resize(kNumOldCon);
  MTCON::CONSTRUCT_SINGLE(OldCon[0], "Sigma1stSurf/Sigma2ndSurf", 0.042, "Obsolete", GroupParameter);
  MTCON::CONSTRUCT_SINGLE(OldCon[1], "NCPUInner", 1, "Obsolete", GroupAdvancedParallelization);
  MTCON::CONSTRUCT_SINGLE(OldCon[2], "NCPUInnerLow", 1, "Obsolete", GroupAdvancedParallelization);

  AllCon.clear();
  AllCon.resize(kNumCon);
  INITCON_GENERAL();
  INITCON_METHODS();
}

MTCON::TGENERAL_CONVAL& AllConAt(int pos) {
  assert(pos >= 1 && pos <= static_cast<int>(AllCon.size()));
  return AllCon[static_cast<std::size_t>(pos - 1)];
}

int AllConPosition(std::string_view name) {
  const std::string key = key_form(name);
  for (std::size_t k = 0; k < AllCon.size(); ++k)
    if (key_form(AllCon[k].name) == key) return static_cast<int>(k) + 1;
  return 0;
}

MTCON::TGENERAL_CONVAL* AllConByName(std::string_view name) {
  const int pos = AllConPosition(name);
  return pos > 0 ? &AllConAt(pos) : nullptr;
}

}  // namespace MPARVELOINC
