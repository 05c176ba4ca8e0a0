#include "driver/mparallel.hpp"

#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "driver/units.hpp"
#include "test_files.hpp"

namespace fs = std::filesystem;
using namespace MPARALLEL;

namespace {

constexpr int kLogUnit = 71;

std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> ids;
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) ids.push_back(c);
  return ids;
}

// A synthetic machine whose logical processors are the processors the process
// may use, taken in turn (so that binding to them works; a machine larger than
// this one repeats them, which only the count cases use).
TMACHINEARCH machine(int l, int c, int n) {
  TMACHINEARCH a;
  a.NUMANodes = n;
  a.Packages = n;
  a.Cores = c;
  a.LogicalProcessors = l;
  a.Caches = {2 * c, c, n};
  const std::vector<int> cpus = allowed_cpus();
  for (int i = 0; i < l; ++i) a.Processors.push_back(cpus[static_cast<std::size_t>(i) % cpus.size()]);
  return a;
}

struct Settings {
  int affinity = -99, start = 0, nested = 0, ncpus = -99, low = -99, outer = -99;
};

class MparallelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_machine_arch_override(std::nullopt);
    reset_for_tests();
    omp_set_max_active_levels(1);
  }
  // Runs the set-up and returns the log text.
  std::string init(const TMACHINEARCH& arch, const Settings& s, int& ierr, std::string& msg,
                   int verbosity = 3) {
    set_machine_arch_override(arch);
    const fs::path log = fs::temp_directory_path() / ("mparallel_test_" + std::to_string(getpid()) + ".log");
    units::open(kLogUnit, log.string());
    INITOPENMP(s.affinity, 0, s.start, s.nested, s.ncpus, s.low, s.outer, kLogUnit, verbosity, ierr, msg);
    units::close(kLogUnit);
    std::string text = slurp(log);
    fs::remove(log);
    return text;
  }
};

}  // namespace

TEST(MparallelPlacement, SharedGroupsStartAtTheNodeOfTheStartProcessor) {
  std::string s;
  int ierr = 0;
  std::vector<std::vector<int>> places;
  GETKMPAFFINITYSTR(s, 8, 2, 8, 16, 0, 1, 9, ierr, &places);
  EXPECT_EQ(
      s,
      "KMP_AFFINITY=verbose,granularity=fine,proclist=[{8,9,10,11,12,13,14,15},{0,1,2,3,4,5,6,7}],explicit");
  EXPECT_EQ(ierr, 0);
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].front(), 8);
  GETKMPAFFINITYSTR(s, 4, 1, 4, 4, 0, 1, 3, ierr);
  EXPECT_EQ(s, "KMP_AFFINITY=verbose,granularity=fine,proclist=[{0,1,2,3}],explicit");
}

TEST(MparallelPlacement, DedicatedPlacesFollowThePattern) {
  struct Case {
    int ncpu, n, c, l, pattern, start;
    const char* expected;
  } cases[] = {
      {8, 2, 8, 16, 1, 0, "OMP_PLACES={0},{2},{4},{6},{8},{10},{12},{14}"},
      {8, 2, 8, 16, 0, 0, "OMP_PLACES={0},{8},{2},{10},{4},{12},{6},{14}"},
      {3, 1, 4, 4, 1, 3, "OMP_PLACES={3},{0},{1}"},
      // Two hardware threads per core and every processor asked for: once the
      // even processors are used, the odd ones are taken rather than failing.
      {4, 1, 2, 4, 1, 0, "OMP_PLACES={0},{2},{1},{3}"},
      {16, 2, 8, 16, 1, 0,
       "OMP_PLACES={0},{2},{4},{6},{8},{10},{12},{14},{1},{3},{5},{7},{9},{11},{13},{15}"},
      {15, 1, 15, 15, 1, 14, "OMP_PLACES={14},{0},{1},{2},{3},{4},{5},{6},{7},{8},{9},{10},{11},{12},{13}"},
  };
  for (const Case& k : cases) {
    std::string s;
    int ierr = 0;
    std::vector<std::vector<int>> places;
    GETKMPAFFINITYSTR(s, k.ncpu, k.n, k.c, k.l, 1, k.pattern, k.start, ierr, &places);
    EXPECT_EQ(s, k.expected) << k.ncpu << " threads, pattern " << k.pattern;
    EXPECT_EQ(ierr, 0);
    std::set<int> distinct;
    for (const auto& p : places) distinct.insert(p.at(0));
    EXPECT_EQ(static_cast<int>(distinct.size()), k.ncpu);
  }
  std::string s = "x";
  int ierr = 0;
  GETKMPAFFINITYSTR(s, 2, 1, 2, 2, 2, 1, 0, ierr);
  EXPECT_EQ(s, "");
  EXPECT_EQ(ierr, 0);
}

// Nodes that do not divide the processors (L = 15, N = 2) and a start processor
// on the last node: every place names processors of the machine, no processor
// is in two groups or two dedicated places, and the shared groups cover all.
TEST(MparallelPlacement, UnevenNodesKeepEveryPlaceOnTheMachine) {
  const int L = 15, N = 2;
  for (int start : {0, 6, 7, 13, 14}) {
    std::string s;
    int ierr = 0;
    std::vector<std::vector<int>> places;
    GETKMPAFFINITYSTR(s, 4, N, L, L, 0, 1, start, ierr, &places);
    EXPECT_EQ(ierr, 0);
    std::multiset<int> seen;
    for (const auto& g : places)
      for (int p : g) seen.insert(p);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(L)) << s;
    for (int p = 0; p < L; ++p) EXPECT_EQ(seen.count(p), 1u) << "processor " << p << ": " << s;
    if (start == 14) {
      EXPECT_EQ(s,
                "KMP_AFFINITY=verbose,granularity=fine,proclist=[{7,8,9,10,11,12,13,14},"
                "{0,1,2,3,4,5,6}],explicit");
    }
  }
  for (int cores : {15, 7})
    for (int pattern : {0, 1})
      for (int ncpu = 1; ncpu <= L; ++ncpu) {
        std::string s;
        int ierr = 0;
        std::vector<std::vector<int>> places;
        GETKMPAFFINITYSTR(s, ncpu, N, cores, L, 1, pattern, 14, ierr, &places);
        ASSERT_EQ(ierr, 0) << s;
        ASSERT_EQ(static_cast<int>(places.size()), ncpu);
        std::set<int> distinct;
        for (const auto& p : places) {
          ASSERT_EQ(p.size(), 1u);
          EXPECT_GE(p[0], 0);
          EXPECT_LT(p[0], L);
          distinct.insert(p[0]);
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), ncpu) << s;
      }
}

// Manual mode binds the whole process: a thread that is neither in the OpenMP
// team nor the caller (here one started before the set-up, as the BLAS pool is)
// runs on the manual processor too.
TEST_F(MparallelTest, ManualModeBindsEveryThread) {
  const std::vector<int> cpus = allowed_cpus();
  if (cpus.size() < 2) GTEST_SKIP() << "needs 2 processors";
  std::atomic<bool> stop{false};
  std::thread helper([&] {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  int ierr = 0;
  std::string msg;
  const TMACHINEARCH arch = machine(static_cast<int>(cpus.size()), static_cast<int>(cpus.size()), 1);
  init(arch, {2, 1, 0, 2, -99, -99}, ierr, msg, 0);
  ASSERT_EQ(ierr, 0) << msg;
  const int manual = arch.Processors[1];
  int threads = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) {
    const int tid = std::stoi(e.path().filename().string());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof(set), &set) != 0) continue;  // ended meanwhile
    ++threads;
    EXPECT_EQ(CPU_COUNT(&set), 1) << "thread " << tid;
    EXPECT_TRUE(CPU_ISSET(manual, &set)) << "thread " << tid;
  }
  EXPECT_GE(threads, 3);  // the caller, the helper and at least one team thread
  stop = true;
  helper.join();
}

// A binding the system refuses (a processor the machine does not have) leaves
// the thread where it was; the log says which and why.
TEST_F(MparallelTest, RefusedBindingIsLogged) {
  TMACHINEARCH arch = machine(2, 2, 1);
  arch.Processors[1] = CPU_SETSIZE - 1;
  int ierr = 0;
  std::string msg;
  const std::string log = init(arch, {1, 0, 0, 2, -99, -99}, ierr, msg, 0);
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(log.find("Warning! Binding thread    1 to its processors failed with error code  22\n"),
            std::string::npos)
      << log;
}

TEST_F(MparallelTest, CountsFollowTheSettingsOnSmallAndLargeMachines) {
  struct Case {
    int l, c, n;
    Settings s;
    int ncpu, low, outer, inner, inner_low, nested, mode, pattern;
  } cases[] = {
      // One core: C/2 = 0 becomes C + 0 = 1; all processors used switches to dedicated.
      {1, 1, 1, {}, 1, 1, 1, 1, 0, 0, 1, 1},
      // Two processors, all of them, nesting asked for: one node gives one outer thread.
      {2, 2, 1, {-99, 0, 1, 0, -99, -99}, 2, 1, 1, 2, 1, 1, 1, 0},
      {2, 2, 1, {0, 0, 0, 1, -99, -99}, 1, 1, 1, 1, 0, 0, 0, 1},
      // 15 processors: counted back from the cores; shared mode never nests.
      {15, 15, 1, {0, 0, 1, -2, -99, -99}, 13, 8, 13, 1, 0, 0, 0, 1},
      {15, 15, 1, {0, 0, 0, 99, 99, -99}, 15, 15, 15, 1, 0, 0, 1, 1},
      {15, 15, 1, {0, 0, 0, -99, -3, -99}, 7, 7, 7, 1, 0, 0, 0, 1},
      // Two nodes, nesting on: 7 threads become 2 x 3, low 3 becomes 2 x 1.
      {15, 15, 2, {1, 0, 1, 7, 3, -99}, 6, 2, 2, 3, 1, 1, 1, 0},
      // Low count below the outer count: at least one inner thread.
      {15, 15, 2, {1, 0, 1, 8, 1, 5}, 8, 2, 2, 4, 1, 1, 1, 0},
      // Manual mode nests too; the outer count is raised to 2 and limited by the nodes.
      {15, 15, 2, {2, 4, 1, 4, -99, 1}, 4, 2, 2, 2, 1, 1, 2, 0},
      {16, 8, 2, {0, 0, 0, 16, -99, -99}, 16, 10, 16, 1, 0, 0, 1, 1},
  };
  for (const Case& k : cases) {
    int ierr = -1;
    std::string msg;
    init(machine(k.l, k.c, k.n), k.s, ierr, msg);
    SCOPED_TRACE(::testing::Message() << "L=" << k.l << " N=" << k.n << " NCPUs=" << k.s.ncpus
                                      << " low=" << k.s.low << " mode=" << k.s.affinity);
    EXPECT_EQ(ierr, 0) << msg;
    EXPECT_EQ(NCPU, k.ncpu);
    EXPECT_EQ(NCPUsLow, k.low);
    EXPECT_EQ(NCPUouter, k.outer);
    EXPECT_EQ(NCPUInner, k.inner);
    EXPECT_EQ(NCPUInnerLow, k.inner_low);
    EXPECT_EQ(UseNested, k.nested);
    EXPECT_EQ(AffinityMode, k.mode);
    EXPECT_EQ(AffinityPattern, k.pattern);
    EXPECT_EQ(omp_get_max_threads(), NCPU);
    reset_for_tests();
  }
}

TEST_F(MparallelTest, LogShowsTopologyChangesWarningsAndSettings) {
  int ierr = 0;
  std::string msg;
  const std::string log = init(machine(16, 16, 2), {1, 0, 1, 7, 3, -99}, ierr, msg);
  const std::string expected_head =
      "GetLogicalProcessorInformation results:\n"
      "  Number of NUMA nodes                    2\n"
      "  Number of physical processor packages   2\n"
      "  Number of processor cores              16\n"
      "  Number of logical processors           16\n"
      "  Number of processor L1/L2/L3 caches    32  16   2\n"
      "NCPUs was originally chosen as    7. In order to preserve even load across the NUMAnodes NCPUs is "
      "changed to:    6\n"
      "NCPUsLow was originally chosen as    3. In order to preserve even load across the NUMAnodes NCPUs is "
      "changed to:    2\n"
      "omp_bind_string: OMP_PLACES={0},{8},{1},{9},{2},{10}";
  EXPECT_EQ(log.substr(0, expected_head.size()), expected_head);
  const std::string expected_tail =
      "Parallelization settings:\n"
      "  NCPU                                    6\n"
      "  NCPUsLow                                2\n"
      "  NCPUouter                               2\n"
      "  NCPUInner                               3\n"
      "  NCPUInnerLow                            1\n"
      "  UseNested                               1\n"
      "  AffinityMode                            1\n"
      "  AffinityPattern                         0\n"
      "  StartThread                             0\n"
      "InitOpenMP complete\n";
  ASSERT_GE(log.size(), expected_tail.size());
  EXPECT_EQ(log.substr(log.size() - expected_tail.size()), expected_tail);
  // The bind string line carries the full 1024-character field.
  const auto pos = log.find("omp_bind_string: ");
  EXPECT_EQ(log.find('\n', pos) - pos, 17u + 1024u);
  EXPECT_STREQ(getenv("OMP_PLACES"), "{0},{8},{1},{9},{2},{10}");

  reset_for_tests();
  for (int bad : {-1, 3}) {
    const std::string l = init(machine(4, 4, 1), {bad, 0, 0, 2, -99, -99}, ierr, msg, 0);
    EXPECT_EQ(l,
              "Warning! Affinity mode not set correctly. Setting shared AffinityMode. \n"
              "InitOpenMP complete\n");
    EXPECT_EQ(AffinityMode, 0);
    reset_for_tests();
  }
  // Automatic counts change silently.
  const std::string quiet = init(machine(15, 15, 2), {1, 0, 1, -99, -99, -99}, ierr, msg, 1);
  EXPECT_EQ(quiet.find("originally chosen"), std::string::npos);
  EXPECT_EQ(NCPU, 6);  // 15/2 = 7, then 2 x 3
}

TEST_F(MparallelTest, RandomStartThreadStaysOnTheMachine) {
  std::set<int> seen;
  for (int i = 0; i < 20; ++i) {
    int ierr = 0;
    std::string msg;
    init(machine(15, 15, 1), {0, -1, 0, 2, -99, -99}, ierr, msg, 0);
    EXPECT_GE(StartThread, 0);
    EXPECT_LT(StartThread, 15);
    seen.insert(StartThread);
    reset_for_tests();
  }
  EXPECT_GT(seen.size(), 1u);
  int ierr = 0;
  std::string msg;
  init(machine(15, 15, 1), {0, 40, 0, 2, -99, -99}, ierr, msg, 0);
  EXPECT_EQ(StartThread, 14);
}

TEST_F(MparallelTest, WarmUpThreadsRunWhereTheyWereBound) {
  const int avail = static_cast<int>(allowed_cpus().size());
  if (avail < 4) GTEST_SKIP() << "needs 4 processors";
  struct Case {
    int l, c, n;
    Settings s;
  } cases[] = {
      {4, 4, 1, {0, 0, 0, 2, -99, -99}},  // shared: any processor of the node
      {4, 4, 2, {0, 3, 0, 2, -99, -99}},  // shared over two nodes
      {4, 4, 1, {1, 1, 0, 4, -99, -99}},  // dedicated, one processor each
      {4, 4, 1, {0, 1, 0, 4, -99, -99}},  // dedicated by the count: the node's processors each
      {4, 2, 1, {1, 0, 0, 4, -99, -99}},  // dedicated, two threads per core, all used
      {4, 4, 2, {1, 0, 1, 4, -99, -99}},  // dedicated with nesting (2 x 2)
      {4, 4, 1, {2, 2, 0, 3, -99, -99}},  // manual: the whole process on one processor
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << k.s.affinity << " N=" << k.n << " nested=" << k.s.nested);
    const TMACHINEARCH arch = machine(k.l, k.c, k.n);
    int ierr = 0;
    std::string msg;
    init(arch, k.s, ierr, msg, 0);
    ASSERT_EQ(ierr, 0) << msg;
    const auto& sets = bound_processor_sets();
    const auto& ran = warm_up_processors();
    ASSERT_EQ(static_cast<int>(sets.size()), NCPU);
    ASSERT_EQ(ran.size(), sets.size());
    std::set<int> singles;
    for (std::size_t t = 0; t < sets.size(); ++t) {
      EXPECT_NE(std::find(sets[t].begin(), sets[t].end(), ran[t]), sets[t].end()) << "thread " << t;
      if (sets[t].size() == 1) singles.insert(sets[t][0]);
    }
    if (AffinityMode == 1 && k.s.affinity == 1) {
      EXPECT_EQ(static_cast<int>(singles.size()), NCPU);  // each its own
    }
    if (AffinityMode == 1 && k.s.affinity == 0) {
      for (const auto& s : sets) EXPECT_EQ(s, arch.Processors);
    }
    if (AffinityMode == 2) {
      for (const auto& s : sets) EXPECT_EQ(s, std::vector<int>{arch.Processors[2]});
    }
    if (AffinityMode == 0 && k.n == 2) {
      EXPECT_EQ(sets[0].front(), arch.Processors[2]);  // node of StartThread 3
    }
    if (UseNested == 0) {
      // Later regions reuse the bound team.
      std::vector<int> later(static_cast<std::size_t>(NCPU), -1);
#pragma omp parallel num_threads(NCPU)
      later[static_cast<std::size_t>(omp_get_thread_num())] = sched_getcpu();
      for (std::size_t t = 0; t < sets.size(); ++t)
        EXPECT_NE(std::find(sets[t].begin(), sets[t].end(), later[t]), sets[t].end()) << "thread " << t;
    }
    reset_for_tests();
  }
}

TEST_F(MparallelTest, WorkerThreadsGetTheirStackSize) {
  int ierr = 0;
  std::string msg;
  init(machine(4, 4, 2), {1, 0, 1, 4, -99, -99}, ierr, msg, 0);
  ASSERT_EQ(UseNested, 1);
  // Inner threads of a nested pair are created afresh by the run time, so they
  // show the stack size installed by the set-up.
  std::vector<std::size_t> stacks(4, 0);
  STARTOPENMP(3);
#pragma omp parallel
  {
    const int o = omp_get_thread_num();
    STARTOPENMP(1);
#pragma omp parallel
    if (omp_get_thread_num() > 0) {
      pthread_attr_t a;
      std::size_t size = 0;
      if (pthread_getattr_np(pthread_self(), &a) == 0) {
        pthread_attr_getstacksize(&a, &size);
        pthread_attr_destroy(&a);
      }
      stacks[static_cast<std::size_t>(o * 2 + omp_get_thread_num())] = size;
    }
  }
  EXPECT_GE(stacks[1], static_cast<std::size_t>(kWorkerStackSize));
  EXPECT_GE(stacks[3], static_cast<std::size_t>(kWorkerStackSize));
}

TEST(MparallelRegions, ThreadModesSetTheCountOfTheNextRegion) {
  NCPU = 4;
  NCPUsLow = 2;
  NCPUouter = 2;
  NCPUInner = 3;
  NCPUInnerLow = 0;  // a nested low count of 0 must still give one thread
  UseNested = 1;
  omp_set_max_active_levels(2);
  omp_set_dynamic(0);

  EXPECT_TRUE(STARTOPENMP(1));
  EXPECT_EQ(omp_get_max_threads(), 4);
  EXPECT_TRUE(FlatOuterRegion);
  EXPECT_TRUE(STARTOPENMP(2));
  EXPECT_EQ(omp_get_max_threads(), 2);
  EXPECT_TRUE(STARTOPENMP(5));  // unknown mode: count unchanged
  EXPECT_EQ(omp_get_max_threads(), 2);
  EXPECT_FALSE(FlatOuterRegion);

  // Inside a flat region every mode gives one thread.
  STARTOPENMP(1);
  int flat_inner_result = -1, flat_inner_count = -1;
#pragma omp parallel
  if (omp_get_thread_num() == 0) {
    flat_inner_result = STARTOPENMP(3);
    flat_inner_count = omp_get_max_threads();
  }
  EXPECT_EQ(flat_inner_result, 0);
  EXPECT_EQ(flat_inner_count, 1);

  // Inside an outer region of a nested pair: inner counts, each thread its own.
  STARTOPENMP(3);
  EXPECT_FALSE(FlatOuterRegion);
  std::vector<int> inner(2, -1), inner_low(2, -1), team(2, -1), deeper(2, -1);
#pragma omp parallel
  {
    const auto t = static_cast<std::size_t>(omp_get_thread_num());
    STARTOPENMP(1);
    inner[t] = omp_get_max_threads();
    STARTOPENMP(4);
    inner_low[t] = omp_get_max_threads();
    STARTOPENMP(1);
#pragma omp parallel
    {
#pragma omp single
      {
        team[t] = omp_get_num_threads();
        deeper[t] = STARTOPENMP(1) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(inner, (std::vector<int>{3, 3}));
  EXPECT_EQ(inner_low, (std::vector<int>{1, 1}));
  EXPECT_EQ(team, (std::vector<int>{3, 3}));
  EXPECT_EQ(deeper, (std::vector<int>{0, 0}));

  // Nesting off: a region inside any region runs on one thread.
  UseNested = 0;
  STARTOPENMP(3);
  int off = -1;
#pragma omp parallel
  if (omp_get_thread_num() == 0) off = STARTOPENMP(1) ? 1 : 0;
  EXPECT_EQ(off, 0);
  reset_for_tests();
  omp_set_max_active_levels(1);
}

TEST(MparallelRegions, SavedCountsRestorePerThreadAndInNestedOrder) {
  NCPU = 4;
  NCPUsLow = 2;
  NCPUouter = 2;
  NCPUInner = 3;
  NCPUInnerLow = 1;
  UseNested = 1;
  omp_set_max_active_levels(2);
  omp_set_num_threads(4);

  STARTOPENMP(2, 1);  // saves 4
  STARTOPENMP(3, 1);  // saves 2
  EXPECT_EQ(omp_get_max_threads(), 2);
  RETURNOLDTHREADNUM();
  EXPECT_EQ(omp_get_max_threads(), 2);
  RETURNOLDTHREADNUM();
  EXPECT_EQ(omp_get_max_threads(), 4);
  RETURNOLDTHREADNUM();  // nothing saved: unchanged
  EXPECT_EQ(omp_get_max_threads(), 4);

  std::vector<int> before(2), restored(2);
  {
    TTHREADMODEGUARD outer(3);
    EXPECT_TRUE(outer.parallel());
#pragma omp parallel if (outer.parallel())
    {
      const auto t = static_cast<std::size_t>(omp_get_thread_num());
      omp_set_num_threads(static_cast<int>(t) + 5);  // each thread's own count
      before[t] = omp_get_max_threads();
      {
        TTHREADMODEGUARD inner(2);
#pragma omp barrier
      }
      restored[t] = omp_get_max_threads();
    }
  }
  EXPECT_EQ(restored, before);
  EXPECT_EQ(omp_get_max_threads(), 4);
  reset_for_tests();
  omp_set_max_active_levels(1);
}

TEST(MparallelTopology, SysfsTreeGivesCoresNodesAndCaches) {
  const fs::path root = fs::temp_directory_path() / ("mparallel_sysfs_" + std::to_string(getpid()));
  fs::remove_all(root);
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
  };
  // 4 processors, 2 cores with 2 hardware threads each, numbered as Linux does
  // (siblings 0/2 and 1/3); cache L1d and L1i per core, L2 per core, L3 shared.
  for (int cpu = 0; cpu < 4; ++cpu) {
    const fs::path d = root / ("cpu" + std::to_string(cpu));
    const int core = cpu % 2;
    const std::string core_list = core == 0 ? "0,2" : "1,3";
    put(d / "topology" / "physical_package_id", "0");
    put(d / "topology" / "core_id", std::to_string(core));
    fs::create_directories(d / "node0");
    put(d / "cache" / "index0" / "level", "1");
    put(d / "cache" / "index0" / "type", "Data");
    put(d / "cache" / "index0" / "shared_cpu_list", core_list);
    put(d / "cache" / "index1" / "level", "1");
    put(d / "cache" / "index1" / "type", "Instruction");
    put(d / "cache" / "index1" / "shared_cpu_list", core_list);
    put(d / "cache" / "index2" / "level", "2");
    put(d / "cache" / "index2" / "type", "Unified");
    put(d / "cache" / "index2" / "shared_cpu_list", core_list);
    put(d / "cache" / "index3" / "level", "3");
    put(d / "cache" / "index3" / "type", "Unified");
    put(d / "cache" / "index3" / "shared_cpu_list", "0-3");
  }
  int ierr = 0;
  std::string msg;
  TMACHINEARCH a = read_machine_arch(root.string(), {0, 1, 2, 3}, ierr, msg);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(a.LogicalProcessors, 4);
  EXPECT_EQ(a.Cores, 2);
  EXPECT_EQ(a.NUMANodes, 1);
  EXPECT_EQ(a.Packages, 1);
  EXPECT_EQ(a.Caches, (std::array<int, 3>{4, 2, 1}));
  EXPECT_EQ(a.Processors, (std::vector<int>{0, 2, 1, 3}));  // siblings adjacent

  // Only the processors the process may use count; a level-4 cache is a warning.
  put(root / "cpu3" / "cache" / "index4" / "level", "4");
  a = read_machine_arch(root.string(), {1, 3}, ierr, msg);
  EXPECT_EQ(a.LogicalProcessors, 2);
  EXPECT_EQ(a.Cores, 1);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(msg, "Invalid processor cache level   4");

  // A node entry whose number does not fit an integer is skipped, not fatal.
  fs::create_directories(root / "cpu1" / "node9999999999");
  ierr = 0;
  a = read_machine_arch(root.string(), {0, 1}, ierr, msg);
  EXPECT_EQ(a.NUMANodes, 1);
  EXPECT_EQ(a.LogicalProcessors, 2);

  // Missing topology files: every processor one core, with a warning.
  ierr = 0;
  a = read_machine_arch((root / "absent").string(), {0, 1, 2}, ierr, msg);
  EXPECT_EQ(a.Cores, 3);
  EXPECT_EQ(a.NUMANodes, 1);
  EXPECT_EQ(ierr, 2);
  fs::remove_all(root);

  // The real machine: counts are consistent.
  ierr = 0;
  a = GETMACHINEARCH(ierr, msg);
  EXPECT_NE(ierr, 1);
  EXPECT_GE(a.LogicalProcessors, 1);
  EXPECT_LE(a.Cores, a.LogicalProcessors);
  EXPECT_EQ(static_cast<int>(a.Processors.size()), a.LogicalProcessors);
}

// The entries added before the libraries load leave what the user set alone.
TEST(MparallelLibraryEnvironment, AddsOnlyWhatIsNotSet) {
  struct Case {
    std::vector<const char*> env;
    std::vector<std::string> added;
  } cases[] = {
      {{"HOME=/root"}, {"OMP_WAIT_POLICY=PASSIVE", "OPENBLAS_NUM_THREADS=1"}},
      {{"OMP_WAIT_POLICY=ACTIVE"}, {"OPENBLAS_NUM_THREADS=1"}},
      {{"GOMP_SPINCOUNT=10000", "OPENBLAS_NUM_THREADS_X=2"}, {"OPENBLAS_NUM_THREADS=1"}},
      {{"OPENBLAS_NUM_THREADS=4", "OMP_WAIT_POLICY=PASSIVE"}, {}},
      {{"OMP_WAIT_POLICYX=1", "OPENBLAS_NUM_THREADS="}, {"OMP_WAIT_POLICY=PASSIVE"}},
  };
  for (const Case& c : cases) {
    std::vector<const char*> env = c.env;
    env.push_back(nullptr);
    const char* add[kLibraryEnvironmentEntries];
    const int n = library_environment(env.data(), add);
    EXPECT_EQ(std::vector<std::string>(add, add + n), c.added) << c.env.front();
  }
}
