// Thread set-up and binding: how many threads each parallel region uses and
// where those threads run.
#include "driver/mparallel.hpp"

#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <tuple>

#include "driver/fortran_format.hpp"
#include "driver/marrays.hpp"
#include "driver/units.hpp"

// OpenBLAS: thread count of its own parallel routines, and (in its pthread
// build) the binding of one of its pool threads; absent from other builds.
extern "C" void openblas_set_num_threads(int num_threads);
extern "C" int openblas_get_num_threads(void);
extern "C" int openblas_setaffinity(int thread_idx, std::size_t cpusetsize, cpu_set_t* cpu_set)
    __attribute__((weak));

namespace MPARALLEL {

int NCPU = 0;
int NCPUsLow = 0;
int NCPUouter = 0;
int NCPUInner = 0;
int NCPUInnerLow = 0;
int UseNested = 0;
int AffinityMode = 0;
int AffinityPattern = 0;
int StartThread = 0;
std::atomic<bool> FlatOuterRegion{false};

namespace {

namespace fs = std::filesystem;

constexpr const char* kNoSuitableThread =
    "No suitable thread to bind the process to was found, make sure your hardware settings are "
    "correct. This can happen if NCPUs from the .con file is bigger than the number of CPUs of the "
    "machine.";

std::optional<TMACHINEARCH>& arch_override() {
  static std::optional<TMACHINEARCH> a;
  return a;
}

// Counts saved by STARTOPENMP(mode, 1), newest last; one stack per thread so that
// nested and concurrent regions restore their own counts.
thread_local std::vector<int> saved_counts;

std::vector<std::vector<int>> g_bound;    // OS processor set per team position
std::vector<int> g_warm_cpus;             // processor each warm-up thread ran on
std::optional<cpu_set_t> g_initial_mask;  // main thread's mask before the first binding
int g_pool_size = 0;                      // largest team the warm-up ever used
int g_processors = 0;                     // logical processors INITOPENMP found

// BLAS thread count for callers outside parallel regions, and how many
// library calls run inside parallel regions now (the BLAS count is one while
// there are any). Changed only under the mutex.
std::mutex g_blas_mutex;
int g_blas_outside = 0;  // 0: the library's own count, not yet set here
int g_blas_region_calls = 0;

// Starts the program once more with the library entries added (see
// library_environment). Runs from the executable's pre-initialisation array,
// before the shared libraries initialise and before the C library has set up
// its environment (so it reads envp, and allocates nothing).
void start_with_library_environment(int /*argc*/, char** argv, char** envp) {
  if (argv == nullptr || argv[0] == nullptr || envp == nullptr) return;
  const char* add[kLibraryEnvironmentEntries];
  const int n_add = library_environment(envp, add);
  if (n_add == 0) return;
  constexpr std::size_t kMaxEntries = 8192;
  static const char* env[kMaxEntries];
  std::size_t n = 0;
  while (envp[n] != nullptr && n + n_add + 1 < kMaxEntries) {
    env[n] = envp[n];
    ++n;
  }
  if (envp[n] != nullptr) return;  // an environment this large goes on as it is
  for (int k = 0; k < n_add; ++k) env[n++] = add[k];
  env[n] = nullptr;
  execve("/proc/self/exe", argv, const_cast<char* const*>(env));
}

[[gnu::used, gnu::section(".preinit_array")]] void (*g_start_with_library_environment)(int, char**, char**) =
    &start_with_library_environment;

std::string label39(std::string_view s) {
  std::string out(s);
  if (out.size() < 39) out.resize(39, ' ');
  return out;
}

bool read_int(const fs::path& p, int& v) {
  std::ifstream in(p);
  return static_cast<bool>(in >> v);
}

bool read_text(const fs::path& p, std::string& s) {
  std::ifstream in(p);
  if (!in) return false;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return true;
}

void set_num_threads(int n) { omp_set_num_threads(std::max(1, n)); }

cpu_set_t mask_of(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus)
    if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &set);
  return set;
}

// Binds the calling thread; returns 0 or the system error code.
int bind_self(const std::vector<int>& cpus) {
  cpu_set_t set = mask_of(cpus);
  return sched_setaffinity(0, sizeof(set), &set) == 0 ? 0 : errno;
}

// Binds every thread of the process (those of the BLAS pool and any other
// helper included); returns 0 or the first system error code. A thread that
// ends meanwhile is no failure.
int bind_all_threads(const cpu_set_t& set) {
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return errno;
  int first = 0;
  while (const dirent* e = readdir(dir)) {
    int tid = 0;
    const char* end = e->d_name + std::char_traits<char>::length(e->d_name);
    if (std::from_chars(e->d_name, end, tid).ptr != end || tid <= 0) continue;
    if (sched_setaffinity(tid, sizeof(set), &set) != 0 && errno != ESRCH && first == 0) first = errno;
  }
  closedir(dir);
  return first;
}

// Every thread beyond the first reserves its stack in the address space, twice
// (the OpenMP team and the BLAS pool). Under an address-space limit ("ulimit
// -v") the count is lowered to what fits in half the room left, so that no
// thread fails to start (the run time then ends without a message, or the
// BLAS pool is bound through a thread it never created).
int threads_that_fit(int requested, int log_unit) {
  const MARRAYS::MemoryBounds b = MARRAYS::memory_bounds();
  if (requested <= 1 || b.address_limit <= 0.0) return requested;
  pthread_attr_t attr;
  std::size_t stack = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  const double per_thread = 2.0 * static_cast<double>(std::max<std::size_t>(stack, std::size_t{8} << 20));
  const double room = std::max(0.0, b.address_limit - b.mapped);
  const int fit = 1 + static_cast<int>(std::min(0.5 * room / per_thread, 1e6));
  if (fit >= requested) return requested;
  units::write_line(log_unit,
                    "-> WARNING: the stacks of " + std::to_string(requested) + " threads do not fit where " +
                        MARRAYS::bound_text({MARRAYS::MemoryBound::AddressSpace, b.address_limit, room}) +
                        ": the run uses " + std::to_string(fit));
  return fit;
}

// Binding failures that leave a thread where it was: the run goes on, the log says so.
struct TBindFailure {
  int position;  // team position (-1: every thread of the process; BLAS: 1000 + pool index)
  int code;      // system error code
};

void log_bind_failures(int log_unit, const std::vector<TBindFailure>& failures) {
  for (const TBindFailure& f : failures)
    units::write_line(log_unit, "Warning! Binding thread " + ffmt::I(f.position, 4) +
                                    " to its processors failed with error code " + ffmt::I(f.code, 3));
}

std::vector<int> process_processors() {
  std::vector<int> ids;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return ids;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) ids.push_back(c);
  return ids;
}

// Starts the worker team and binds each thread to its processor set. With
// nesting, each outer thread holds the union of its inner places (the inner
// threads the run time creates later inherit it) and each inner thread of the
// warm-up binds to its own place.
void warm_up(const std::vector<std::vector<int>>& sets, int ncpu, int nested_outer, int nested_inner,
             std::vector<TBindFailure>& failures) {
  g_bound = sets;
  std::vector<int> codes(sets.size() + static_cast<std::size_t>(std::max(nested_outer, 0)), 0);
  g_warm_cpus.assign(sets.empty() ? static_cast<std::size_t>(ncpu) : sets.size(), -1);
  g_pool_size = std::max(g_pool_size, nested_outer > 0 ? nested_outer : ncpu);
  int iterations = 0;
  if (nested_outer > 0) {
#pragma omp parallel num_threads(nested_outer) reduction(+ : iterations)
    {
      const int o = omp_get_thread_num();
      std::vector<int> outer_set;
      for (int j = 0; j < nested_inner; ++j) {
        const auto& s = sets[static_cast<std::size_t>(o * nested_inner + j)];
        outer_set.insert(outer_set.end(), s.begin(), s.end());
      }
#pragma omp parallel num_threads(nested_inner) reduction(+ : iterations)
      {
        const int pos = o * nested_inner + omp_get_thread_num();
        codes[static_cast<std::size_t>(pos)] = bind_self(sets[static_cast<std::size_t>(pos)]);
        g_warm_cpus[static_cast<std::size_t>(pos)] = sched_getcpu();
        ++iterations;
      }
      codes[sets.size() + static_cast<std::size_t>(o)] = bind_self(outer_set);
    }
  } else {
#pragma omp parallel num_threads(ncpu) reduction(+ : iterations)
    {
      const int t = omp_get_thread_num();
      if (!sets.empty()) codes[static_cast<std::size_t>(t)] = bind_self(sets[static_cast<std::size_t>(t)]);
#pragma omp for schedule(static)
      for (int i = 1; i <= ncpu; ++i) ++iterations;
      g_warm_cpus[static_cast<std::size_t>(t)] = sched_getcpu();
    }
  }
  (void)iterations;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Positions past the team are the outer threads of a nested pair.
    const int pos = k < sets.size() ? static_cast<int>(k) : static_cast<int>(k - sets.size()) * nested_inner;
    if (codes[k] != 0) failures.push_back({pos, codes[k]});
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Topology

TMACHINEARCH read_machine_arch(const std::string& cpu_root, const std::vector<int>& allowed, int& ierr,
                               std::string& errmsg) {
  TMACHINEARCH a;
  struct Proc {
    int node, package, die, core, id;
  };
  std::vector<Proc> procs;
  std::set<std::tuple<int, std::string, std::string>> caches;  // level, type, shared list
  bool topology_missing = false;
  for (int id : allowed) {
    const fs::path dir = fs::path(cpu_root) / ("cpu" + std::to_string(id));
    Proc p{0, 0, 0, id, id};
    if (!read_int(dir / "topology" / "physical_package_id", p.package) ||
        !read_int(dir / "topology" / "core_id", p.core)) {
      topology_missing = true;
      p.package = 0;
      p.core = id;
    }
    if (!read_int(dir / "topology" / "die_id", p.die)) p.die = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      const std::string name = e.path().filename().string();
      // "node<digits>"; a number that does not fit is skipped.
      int node = 0;
      const char* first = name.data() + 4;
      const char* last = name.data() + name.size();
      if (name.size() > 4 && name.compare(0, 4, "node") == 0 &&
          name.find_first_not_of("0123456789", 4) == std::string::npos &&
          std::from_chars(first, last, node).ec == std::errc())
        p.node = node;
    }
    for (const auto& e : fs::directory_iterator(dir / "cache", ec)) {
      const std::string name = e.path().filename().string();
      if (name.compare(0, 5, "index") != 0) continue;
      int level = 0;
      std::string type, shared;
      if (!read_int(e.path() / "level", level)) continue;
      read_text(e.path() / "type", type);
      if (!read_text(e.path() / "shared_cpu_list", shared)) shared = std::to_string(id);
      caches.emplace(level, type, shared);
    }
    procs.push_back(p);
  }
  std::sort(procs.begin(), procs.end(), [](const Proc& x, const Proc& y) {
    return std::tie(x.node, x.package, x.die, x.core, x.id) <
           std::tie(y.node, y.package, y.die, y.core, y.id);
  });
  std::set<int> nodes, packages;
  std::set<std::tuple<int, int, int>> cores;
  for (const Proc& p : procs) {
    nodes.insert(p.node);
    packages.insert(p.package);
    cores.emplace(p.package, p.die, p.core);
    a.Processors.push_back(p.id);
  }
  for (const auto& [level, type, shared] : caches) {
    if (level >= 1 && level <= 3) {
      ++a.Caches[static_cast<std::size_t>(level - 1)];
    } else {
      ierr = 2;
      errmsg = "Invalid processor cache level " + ffmt::I(level, 3);
    }
  }
  a.LogicalProcessors = static_cast<int>(procs.size());
  a.Cores = static_cast<int>(cores.size());
  a.NUMANodes = static_cast<int>(nodes.size());
  a.Packages = static_cast<int>(packages.size());
  if (topology_missing) {
    ierr = 2;
    errmsg = "Processor topology not available: every logical processor counts as one core";
  }
  return a;
}

void set_machine_arch_override(std::optional<TMACHINEARCH> arch) { arch_override() = std::move(arch); }

TMACHINEARCH GETMACHINEARCH(int& ierr, std::string& errmsg) {
  if (arch_override()) return *arch_override();
  const std::vector<int> allowed = process_processors();
  if (allowed.empty()) {
    ierr = 1;
    errmsg = "sched_getaffinity call failed with error code " + ffmt::I(errno, 3);
    return {};
  }
  return read_machine_arch("/sys/devices/system/cpu", allowed, ierr, errmsg);
}

// ---------------------------------------------------------------------------
// Placement string

void GETKMPAFFINITYSTR(std::string& bindstr, int ncpu, int n_nodes, int n_cores, int n_logical,
                       int affinity_mode, int affinity_pattern, int start_thread, int& ierr,
                       std::vector<std::vector<int>>* places) {
  bindstr.clear();
  if (places) places->clear();
  const int N = std::max(1, n_nodes);
  const int L = n_logical;
  if (affinity_mode == 0) {
    // Node k (1-based) holds Q = L/N processors from (k-1) Q on; the last node
    // also takes the L mod N left over, so that the groups cover the machine.
    // The start node is the node of the start processor, at most N.
    const int nodes = std::max(1, std::min(N, L));
    const int Q = L / nodes;
    int k = std::min(Q > 0 ? start_thread / Q : 0, nodes - 1) + 1;
    bindstr = "KMP_AFFINITY=verbose,granularity=fine,proclist=[";
    for (int g = 0; g < nodes; ++g) {
      if (g > 0) bindstr += ',';
      bindstr += '{';
      std::vector<int> group;
      const int last = k == nodes ? L - 1 : k * Q - 1;
      for (int p = (k - 1) * Q; p <= last; ++p) {
        if (p > (k - 1) * Q) bindstr += ',';
        bindstr += std::to_string(p);
        group.push_back(p);
      }
      bindstr += '}';
      if (places) places->push_back(std::move(group));
      k = k % nodes + 1;
    }
    bindstr += "],explicit";
  } else if (affinity_mode == 1) {
    const int T = std::max(1, L / std::max(1, n_cores));
    const int Q = L / N;
    const int n = std::min(ncpu, L);
    std::vector<char> taken(static_cast<std::size_t>(std::max(L, 0)), 0);
    bindstr = "OMP_PLACES=";
    int p = start_thread;
    for (int place = 0; place < n; ++place) {
      int chosen = -1;
      const int stepped = p;
      for (int attempt = 0; attempt < n; ++attempt) {
        if (p >= 0 && p < L && !taken[static_cast<std::size_t>(p)]) {
          chosen = p;
          break;
        }
        if (p >= 0 && p < L && taken[static_cast<std::size_t>(p)]) p += T;
        if (p >= L) p %= L;
      }
      // The step rule can cycle over a subset (every T-th processor); then take
      // the next free processor of all the others, from where the step led.
      for (int d = 0; chosen < 0 && d < L; ++d) {
        const int q = (std::max(stepped, 0) % L + d) % L;
        if (!taken[static_cast<std::size_t>(q)]) chosen = q;
      }
      if (chosen < 0) {
        bindstr = kNoSuitableThread;
        if (places) places->clear();
        ierr = 1;
        return;
      }
      taken[static_cast<std::size_t>(chosen)] = 1;
      if (place > 0) bindstr += ',';
      bindstr += "{" + std::to_string(chosen) + "}";
      if (places) places->push_back({chosen});
      p = chosen + (affinity_pattern == 1 ? T : Q);
    }
  }
}

// ---------------------------------------------------------------------------
// Set-up

void INITOPENMP(int affinity_mode, int /*numa_distribute*/, int start_thread, int use_nested, int ncpus,
                int ncpus_low, int ncpu_outer, int log_unit, int verbosity, int& ierr, std::string& errmsg) {
  errmsg.clear();
  ierr = 0;
  const TMACHINEARCH arch = GETMACHINEARCH(ierr, errmsg);
  const int N = std::max(1, arch.NUMANodes);
  const int C = std::max(1, arch.Cores);
  const int L = std::max(1, arch.LogicalProcessors);
  g_processors = L;

  if (verbosity == 2 || verbosity == 3) {
    units::write_line(log_unit, "GetLogicalProcessorInformation results:");
    units::write_line(log_unit, label39("  Number of NUMA nodes") + " " + ffmt::I(arch.NUMANodes, 3));
    units::write_line(log_unit,
                      label39("  Number of physical processor packages") + " " + ffmt::I(arch.Packages, 3));
    units::write_line(log_unit, label39("  Number of processor cores") + " " + ffmt::I(arch.Cores, 3));
    units::write_line(log_unit,
                      label39("  Number of logical processors") + " " + ffmt::I(arch.LogicalProcessors, 3));
    units::write_line(log_unit, label39("  Number of processor L1/L2/L3 caches") + " " +
                                    ffmt::I(arch.Caches[0], 3) + " " + ffmt::I(arch.Caches[1], 3) + " " +
                                    ffmt::I(arch.Caches[2], 3));
  }
  if (ierr == 1) return;
  if (ierr == 2) units::write_line(log_unit, errmsg);

  // Start processor.
  int st = start_thread;
  if (st < 0) {
    std::mt19937_64 gen(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    st = static_cast<int>(std::uniform_real_distribution<double>(0.0, 1.0)(gen) * L);
  }
  StartThread = std::clamp(st, 0, L - 1);

  // Full and low counts: -99 automatic, <= 0 counted back from the cores.
  int v = ncpus == -99 ? C / 2 : ncpus;
  if (v <= 0) v = std::max(1, C + v);
  NCPU = std::clamp(v, 1, L);
  NCPU = threads_that_fit(NCPU, log_unit);
  int w = ncpus_low == -99 ? (2 * NCPU) / 3 : ncpus_low;
  if (w <= 0) w = std::max(1, C + w);
  NCPUsLow = std::clamp(w, 1, NCPU);

  AffinityMode = affinity_mode == -99 ? 0 : affinity_mode;
  const bool all_processors = NCPU == L && AffinityMode == 0;
  if (all_processors) AffinityMode = 1;
  if (AffinityMode < 0 || AffinityMode > 2) {
    units::write_line(log_unit, "Warning! Affinity mode not set correctly. Setting shared AffinityMode. ");
    AffinityMode = 0;
  }
  UseNested = (AffinityMode != 0 && NCPU >= 2 && use_nested == 1) ? 1 : 0;
  AffinityPattern = UseNested == 1 ? 0 : 1;

  if (UseNested == 1) {
    int o = ncpu_outer == -99 ? N : ncpu_outer;
    o = std::max(o, 2);
    o = std::min({o, N, NCPU});
    NCPUouter = o;
    NCPUInner = NCPU / o;
    // A low count below the outer count would leave the nested regions no thread.
    NCPUInnerLow = std::max(1, NCPUsLow / o);
    if (o * NCPUInner != NCPU) {
      NCPU = o * NCPUInner;
      if (ncpus != -99)
        units::write_line(log_unit,
                          "NCPUs was originally chosen as " + ffmt::I(ncpus, 4) +
                              ". In order to preserve even load across the NUMAnodes NCPUs is changed to: " +
                              ffmt::I(NCPU, 4));
    }
    if (o * NCPUInnerLow != NCPUsLow) {
      NCPUsLow = o * NCPUInnerLow;
      if (ncpus_low != -99)
        units::write_line(log_unit,
                          "NCPUsLow was originally chosen as " + ffmt::I(ncpus_low, 4) +
                              ". In order to preserve even load across the NUMAnodes NCPUs is changed to: " +
                              ffmt::I(NCPUsLow, 4));
    }
  } else {
    NCPUouter = NCPU;
    NCPUInner = 1;
    NCPUInnerLow = 0;
  }

  // Placement.
  if (!g_initial_mask) {
    cpu_set_t m;
    CPU_ZERO(&m);
    if (sched_getaffinity(0, sizeof(m), &m) == 0) g_initial_mask = m;
  }
  auto os_id = [&](int logical) {
    return logical >= 0 && logical < static_cast<int>(arch.Processors.size())
               ? arch.Processors[static_cast<std::size_t>(logical)]
               : logical;
  };
  std::string bindstr;
  std::vector<std::vector<int>> sets;  // OS processors per team position
  std::vector<TBindFailure> failures;
  if (AffinityMode == 2) {
    // The whole process: this thread now, every other one once the BLAS pool
    // has its size (below); threads created later inherit the set.
    const int cpu = os_id(StartThread);
    if (const int e = bind_self({cpu}); e != 0) {
      errmsg = "Failed to set the affinity properly " + ffmt::I(e, 3);
      ierr = 1;
      return;
    }
    sets.assign(static_cast<std::size_t>(NCPU), std::vector<int>{cpu});
  } else {
    int berr = 0;
    std::vector<std::vector<int>> places;
    GETKMPAFFINITYSTR(bindstr, NCPU, N, C, L, AffinityMode, AffinityPattern, StartThread, berr, &places);
    if (berr == 1) {
      errmsg = bindstr;
      ierr = 1;
      return;
    }
    for (auto& place : places)
      for (int& p : place) p = os_id(p);
    if (const auto eq = bindstr.find('='); eq != std::string::npos)
      setenv(bindstr.substr(0, eq).c_str(), bindstr.substr(eq + 1).c_str(), 1);
    sets.resize(static_cast<std::size_t>(NCPU));
    if (AffinityMode == 0) {
      for (int t = 0; t < NCPU; ++t)
        sets[static_cast<std::size_t>(t)] = places[static_cast<std::size_t>(t) % places.size()];
    } else if (UseNested == 1) {
      // Outer thread o, inner thread j: place j*NCPUouter + o. With the
      // node-spreading pattern this keeps each outer thread on one node while
      // the step rule finds free processors; where it falls back to the next
      // free processor, an outer thread's places may span nodes.
      for (int o = 0; o < NCPUouter; ++o)
        for (int j = 0; j < NCPUInner; ++j)
          sets[static_cast<std::size_t>(o * NCPUInner + j)] =
              places[static_cast<std::size_t>(j * NCPUouter + o)];
    } else if (all_processors) {
      // Dedicated by the count alone, not by the setting: each thread stays on
      // its node's processors instead of one of them. On a machine shared with
      // other work a thread tied to one processor waits there while the
      // others wait for it at every barrier (the block solves of a loaded
      // 15-core machine took ten times as long pinned).
      std::string shared;
      std::vector<std::vector<int>> groups;
      GETKMPAFFINITYSTR(shared, NCPU, N, C, L, 0, AffinityPattern, StartThread, berr, &groups);
      for (auto& group : groups)
        for (int& p : group) p = os_id(p);
      for (int t = 0; t < NCPU; ++t)
        sets[static_cast<std::size_t>(t)] = groups[static_cast<std::size_t>(t) % groups.size()];
    } else {
      for (int t = 0; t < NCPU; ++t) sets[static_cast<std::size_t>(t)] = places[static_cast<std::size_t>(t)];
    }
  }

  if (verbosity >= 1) {
    std::string field = bindstr;
    field.resize(1024, ' ');
    units::write_line(log_unit, "omp_bind_string: " + field);
  }
  if (verbosity == 3) {
    units::write_line(log_unit, "Parallelization settings:");
    const std::pair<const char*, int> rows[] = {{"  NCPU", NCPU},
                                                {"  NCPUsLow", NCPUsLow},
                                                {"  NCPUouter", NCPUouter},
                                                {"  NCPUInner", NCPUInner},
                                                {"  NCPUInnerLow", NCPUInnerLow},
                                                {"  UseNested", UseNested},
                                                {"  AffinityMode", AffinityMode},
                                                {"  AffinityPattern", AffinityPattern},
                                                {"  StartThread", StartThread}};
    for (const auto& [label, value] : rows)
      units::write_line(log_unit, label39(label) + " " + ffmt::I(value, 3));
  }

  // Run time: worker stack size (threads created from now on take the default
  // attributes, which the GNU run time does not override unless OMP_STACKSIZE
  // was set when it loaded), nesting, default count.
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, static_cast<std::size_t>(kWorkerStackSize)) == 0)
      pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  omp_set_dynamic(0);
  omp_set_max_active_levels(UseNested == 1 ? 2 : 1);
  omp_set_num_threads(NCPU);

  if (UseNested == 1) warm_up(sets, NCPU, NCPUouter, NCPUInner, failures);
  else warm_up(sets, NCPU, 0, 0, failures);

  // BLAS threads: OpenBLAS pool thread i works beside the calling thread, as
  // team position i + 1 would; in manual mode every thread gets the one set.
  set_blas_threads(NCPU);
  if (AffinityMode == 2) {
    const cpu_set_t one = mask_of(sets.front());
    if (const int e = bind_all_threads(one); e != 0) failures.push_back({-1, e});
  } else if (openblas_setaffinity != nullptr && !sets.empty()) {
    for (int i = 0; i + 1 < NCPU; ++i) {
      cpu_set_t m = mask_of(sets[static_cast<std::size_t>(i + 1) % sets.size()]);
      if (openblas_setaffinity(i, sizeof(m), &m) != 0) failures.push_back({1000 + i, errno});
    }
  }
  log_bind_failures(log_unit, failures);
  units::write_line(log_unit, "InitOpenMP complete");
}

const std::vector<std::vector<int>>& bound_processor_sets() { return g_bound; }
const std::vector<int>& warm_up_processors() { return g_warm_cpus; }

// ---------------------------------------------------------------------------
// Regions

bool STARTOPENMP(int mode, int save) {
  if (save == 1) saved_counts.push_back(omp_get_max_threads());
  const int level = omp_get_active_level();
  if (level == 0) {
    switch (mode) {
      case 1:
        set_num_threads(NCPU);
        FlatOuterRegion = true;
        break;
      case 2:
        set_num_threads(NCPUsLow);
        FlatOuterRegion = true;
        break;
      case 3:
      case 4:
        set_num_threads(NCPUouter);
        FlatOuterRegion = false;
        break;
      default: FlatOuterRegion = false; break;
    }
    return true;
  }
  if (level == 1 && UseNested == 1 && !FlatOuterRegion) {
    switch (mode) {
      case 1:
      case 3: set_num_threads(NCPUInner); break;
      case 2:
      case 4: set_num_threads(NCPUInnerLow); break;
      default: break;
    }
    return true;
  }
  set_num_threads(1);
  return false;
}

void set_blas_threads(int n) {
  const std::lock_guard<std::mutex> lock(g_blas_mutex);
  g_blas_outside = n;
  if (g_blas_region_calls == 0) openblas_set_num_threads(n);
}

int run_processors() {
  if (g_processors > 0) return g_processors;
  return std::max(1, static_cast<int>(process_processors().size()));
}

int library_environment(const char* const* env, const char* add[kLibraryEnvironmentEntries]) {
  const auto has = [env](const char* name) {
    const std::size_t len = std::strlen(name);
    for (const char* const* e = env; e != nullptr && *e != nullptr; ++e)
      if (std::strncmp(*e, name, len) == 0 && (*e)[len] == '=') return true;
    return false;
  };
  int n = 0;
  if (!has("OMP_WAIT_POLICY") && !has("GOMP_SPINCOUNT")) add[n++] = "OMP_WAIT_POLICY=PASSIVE";
  if (!has("OPENBLAS_NUM_THREADS")) add[n++] = "OPENBLAS_NUM_THREADS=1";
  return n;
}

TLIBRARYTHREADS::TLIBRARYTHREADS()
    : count_(omp_get_max_threads()), dynamic_(omp_get_dynamic()), in_region_(omp_in_parallel() != 0) {
  if (in_region_) {
    omp_set_num_threads(1);
    const std::lock_guard<std::mutex> lock(g_blas_mutex);
    if (g_blas_region_calls++ == 0) {
      if (g_blas_outside == 0) g_blas_outside = openblas_get_num_threads();
      openblas_set_num_threads(1);
    }
  }
  omp_set_dynamic(1);
}

TLIBRARYTHREADS::~TLIBRARYTHREADS() {
  omp_set_dynamic(dynamic_);
  if (in_region_) {
    omp_set_num_threads(count_);
    const std::lock_guard<std::mutex> lock(g_blas_mutex);
    if (--g_blas_region_calls == 0) openblas_set_num_threads(g_blas_outside);
  }
}

TBLASTHREADS::TBLASTHREADS(int n) {
  const std::lock_guard<std::mutex> lock(g_blas_mutex);
  saved_ = openblas_get_num_threads();
  if (n < saved_) openblas_set_num_threads(std::max(n, 1));
}

TBLASTHREADS::~TBLASTHREADS() {
  const std::lock_guard<std::mutex> lock(g_blas_mutex);
  if (openblas_get_num_threads() != saved_) openblas_set_num_threads(saved_);
}

void RETURNOLDTHREADNUM() {
  if (saved_counts.empty()) return;
  set_num_threads(saved_counts.back());
  saved_counts.pop_back();
}

void reset_for_tests() {
  if (g_initial_mask) {
    const cpu_set_t m = *g_initial_mask;
    const int n = std::max(1, g_pool_size);
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(n)
    sched_setaffinity(0, sizeof(m), &m);
    bind_all_threads(m);
  }
  NCPU = NCPUsLow = NCPUouter = NCPUInner = NCPUInnerLow = 0;
  UseNested = AffinityMode = AffinityPattern = StartThread = 0;
  FlatOuterRegion = false;
  g_bound.clear();
  g_warm_cpus.clear();
  g_processors = 0;
  saved_counts.clear();
}

}  // namespace MPARALLEL
