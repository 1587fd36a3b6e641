// Container benchmarks: the red-black tree (block pools on and off) against
// std::multiset with the same comparison, the deck against std::deque, and
// pool objects against malloc/free. After the runs it prints the time ratios
// (ours / standard), so one command gives the whole comparison:
//   bench_containers [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Dava/deck.h"
#include "Dava/fixmem.h"
#include "Dava/rbtree.h"

namespace {

// Timed sections are measured in CPU time of this thread, so that other
// processes on a busy machine do not distort the ratios.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
  }
};

// The one comparison both containers use.
int compareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

// Two ways to hand the comparison to std::multiset: through a function
// pointer, called exactly as the tree calls it ("multiset"), and as a
// comparator the compiler can inline ("multiset_inline").
struct CallLess {
  YrbtreeCompareFunc compare;
  bool operator()(const int *a, const int *b) const { return compare(a, b) < 0; }
};
struct InlineLess {
  bool operator()(const int *a, const int *b) const { return compareInts(a, b) < 0; }
};
using CallSet = std::multiset<int *, CallLess>;
using InlineSet = std::multiset<int *, InlineLess>;

// The pointer is hidden from the optimiser so that it stays a real call.
YrbtreeCompareFunc opaqueCompare() {
  YrbtreeCompareFunc f = compareInts;
  benchmark::DoNotOptimize(f);
  return f;
}
template <typename S> S *newSet();
template <> CallSet *newSet<CallSet>() { return new CallSet(CallLess{opaqueCompare()}); }
template <> InlineSet *newSet<InlineSet>() { return new InlineSet(); }

void setPools(bool on) {
  if (on && !Ymalloc_blk_install())
    Ymalloc_blk_enable(1);
  if (!on && Ymalloc_blk_install())
    Ymalloc_blk_free();
}

// n random ints, the pointers in insertion order and in a second random
// order for searches and deletions.
struct Data {
  std::vector<int> values;
  std::vector<int *> order, probe;
  explicit Data(int n) : values(n) {
    std::mt19937 rng(12345);
    for (int &v : values)
      v = (int)(rng() >> 1);
    for (int &v : values)
      order.push_back(&v);
    probe = order;
    std::shuffle(probe.begin(), probe.end(), rng);
  }
};

Data &data(int n) {
  static std::map<int, Data *> cache;
  Data *&d = cache[n];
  if (d == nullptr)
    d = new Data(n);
  return *d;
}

double seconds(double a, double b) { return b - a; }

Yrbtree *buildTree(const Data &d) {
  Yrbtree *t = Yrbtree_init(compareInts);
  for (int *p : d.order)
    Yrbtree_insert(t, p);
  return t;
}

template <typename S> S *buildSet(const Data &d) {
  S *s = newSet<S>();
  for (int *p : d.order)
    s->insert(p);
  return s;
}

/* ---- red-black tree ---- */

void treeInsert(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    auto t0 = Clock::now();
    Yrbtree *t = Yrbtree_init(compareInts);
    for (int *p : d.order)
      Yrbtree_insert(t, p);
    auto t1 = Clock::now();
    state.SetIterationTime(seconds(t0, t1));
    Yrbtree_free(t, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setInsert(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    auto t0 = Clock::now();
    S *s = newSet<S>();
    for (int *p : d.order)
      s->insert(p);
    auto t1 = Clock::now();
    state.SetIterationTime(seconds(t0, t1));
    delete s;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void treeSearch(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  Yrbtree *t = buildTree(d);
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int *p : d.probe)
      benchmark::DoNotOptimize(Yrbtree_search(t, p));
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  Yrbtree_free(t, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setSearch(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  S &s = *buildSet<S>(d);
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int *p : d.probe)
      benchmark::DoNotOptimize(*s.find(p));
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  delete &s;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same searches in a new random order on every pass: a fixed order
// repeated thousands of times lets the branch predictor learn the way down,
// which a program searching for new keys does not enjoy. The shuffle is not
// timed.
void treeSearchShuffled(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  Yrbtree *t = buildTree(d);
  std::vector<int *> probe = d.probe;
  std::mt19937 rng(777);
  for (auto _ : state) {
    std::shuffle(probe.begin(), probe.end(), rng);
    auto t0 = Clock::now();
    for (int *p : probe)
      benchmark::DoNotOptimize(Yrbtree_search(t, p));
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  Yrbtree_free(t, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setSearchShuffled(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  S &s = *buildSet<S>(d);
  std::vector<int *> probe = d.probe;
  std::mt19937 rng(777);
  for (auto _ : state) {
    std::shuffle(probe.begin(), probe.end(), rng);
    auto t0 = Clock::now();
    for (int *p : probe)
      benchmark::DoNotOptimize(*s.find(p));
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  delete &s;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void treeEnumerate(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  Yrbtree *t = buildTree(d);
  for (auto _ : state) {
    auto t0 = Clock::now();
    long sum = 0;
    for (void *p = Yrbtree_enumerate(t, 1); p != nullptr; p = Yrbtree_enumerate(t, 0))
      sum += *static_cast<int *>(p);
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  Yrbtree_free(t, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setEnumerate(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  S &s = *buildSet<S>(d);
  for (auto _ : state) {
    auto t0 = Clock::now();
    long sum = 0;
    for (int *p : s)
      sum += *p;
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  delete &s;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every item deleted by key, in random order.
void treeDelete(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    Yrbtree *t = buildTree(d);
    auto t0 = Clock::now();
    for (int *p : d.probe)
      Yrbtree_delete(t, p, nullptr);
    state.SetIterationTime(seconds(t0, Clock::now()));
    Yrbtree_free(t, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setDelete(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    S *s = buildSet<S>(d);
    auto t0 = Clock::now();
    for (int *p : d.probe)
      s->erase(s->find(p));
    state.SetIterationTime(seconds(t0, Clock::now()));
    delete s;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Dropping the whole container at once.
void treeRelease(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    Yrbtree *t = buildTree(d);
    auto t0 = Clock::now();
    Yrbtree_free(t, nullptr);
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <typename S> void setRelease(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  for (auto _ : state) {
    S *s = buildSet<S>(d);
    auto t0 = Clock::now();
    delete s;
    state.SetIterationTime(seconds(t0, Clock::now()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* ---- deck ---- */

// n pushes then n pops (stack use), and n enqueues then n pops (queue use).
void deckStack(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  Ydeck *deck = Ydeck_init();
  for (auto _ : state) {
    for (int *p : d.order)
      Ydeck_push(deck, p);
    for (size_t i = 0; i < d.order.size(); i++)
      benchmark::DoNotOptimize(Ydeck_pop(deck));
  }
  Ydeck_free(deck, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void dequeStack(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  std::deque<int *> q;
  for (auto _ : state) {
    for (int *p : d.order)
      q.push_front(p);
    for (size_t i = 0; i < d.order.size(); i++) {
      benchmark::DoNotOptimize(q.front());
      q.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void deckQueue(benchmark::State &state, bool pools) {
  setPools(pools);
  const Data &d = data((int)state.range(0));
  Ydeck *deck = Ydeck_init();
  for (auto _ : state) {
    for (int *p : d.order)
      Ydeck_enqueue(deck, p);
    for (size_t i = 0; i < d.order.size(); i++)
      benchmark::DoNotOptimize(Ydeck_pop(deck));
  }
  Ydeck_free(deck, nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void dequeQueue(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  std::deque<int *> q;
  for (auto _ : state) {
    for (int *p : d.order)
      q.push_back(p);
    for (size_t i = 0; i < d.order.size(); i++) {
      benchmark::DoNotOptimize(q.front());
      q.pop_front();
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

/* ---- pool objects ---- */

constexpr int kObjectSize = (int)sizeof(YrbtreeNode);

// n objects allocated, then all freed (last first), on one long-lived pool.
void poolAllocFree(benchmark::State &state) {
  setPools(true);
  int n = (int)state.range(0);
  std::vector<void *> obj(n);
  int id = Ymalloc_blk_init(0, kObjectSize);
  for (auto _ : state) {
    for (int i = 0; i < n; i++)
      obj[i] = Ymalloc_blk(id, kObjectSize);
    for (int i = n - 1; i >= 0; i--)
      Yfree_blk(id, obj[i]);
  }
  Yfree_blk_fin(id);
  state.SetItemsProcessed(state.iterations() * n);
}

void mallocFree(benchmark::State &state) {
  int n = (int)state.range(0);
  std::vector<void *> obj(n);
  for (auto _ : state) {
    for (int i = 0; i < n; i++) {
      obj[i] = malloc(kObjectSize);
      benchmark::DoNotOptimize(obj[i]);
    }
    for (int i = n - 1; i >= 0; i--)
      free(obj[i]);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// n objects from a fresh pool, then the pool released as a whole.
void poolAllocFin(benchmark::State &state) {
  setPools(true);
  int n = (int)state.range(0);
  for (auto _ : state) {
    int id = Ymalloc_blk_init(0, kObjectSize);
    for (int i = 0; i < n; i++)
      benchmark::DoNotOptimize(Ymalloc_blk(id, kObjectSize));
    Yfree_blk_fin(id);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

/* ---- registration and the ratio table ---- */

const int kSizes[] = {1000, 1000000};

template <typename... Args> std::string format(const char *fmt, Args... args) {
  char buf[256];
  snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Budget per case. Every case runs once per round, and the rounds are
// interleaved (all cases of round 1, then all of round 2, ...), so that a
// spell of load from other processes hits ours and the standard containers
// alike; the ratio table takes the fastest round of each case.
//  - 1,000 items: a minimum of timed work per run, except where untimed
//    set-up dominates (delete and release rebuild the container before each
//    iteration), which get a fixed iteration count instead.
//  - 1,000,000 items: one iteration per run; a single one takes 0.05-1 s.
constexpr int kRoundsSmall = 7;
constexpr int kRoundsLarge = 3;
constexpr double kMinTimeSmall = 0.1; // seconds of timed work per run

int rounds(int n) { return n <= 1000 ? kRoundsSmall : kRoundsLarge; }

// Applies the per-case budget; setupHeavy: each iteration rebuilds the
// container outside the timed section.
benchmark::internal::Benchmark *budget(benchmark::internal::Benchmark *b, int n, bool setupHeavy) {
  if (n > 1000)
    return b->Iterations(1);
  if (setupHeavy)
    return b->Iterations(600);
  return b->MinTime(kMinTimeSmall);
}

// Names are "<family>/<operation>" and Google Benchmark appends "/<n>".
void registerAll() {
  struct TreeOp {
    const char *name;
    void (*tree)(benchmark::State &, bool);
    void (*set)(benchmark::State &);
    void (*setInline)(benchmark::State &);
    bool setupHeavy;
  };
  const TreeOp treeOps[] = {
      {"insert", treeInsert, setInsert<CallSet>, setInsert<InlineSet>, false},
      {"search", treeSearch, setSearch<CallSet>, setSearch<InlineSet>, false},
      {"search_shuffled", treeSearchShuffled, setSearchShuffled<CallSet>, setSearchShuffled<InlineSet>, false},
      {"enumerate", treeEnumerate, setEnumerate<CallSet>, setEnumerate<InlineSet>, false},
      {"delete", treeDelete, setDelete<CallSet>, setDelete<InlineSet>, true},
      {"release", treeRelease, setRelease<CallSet>, setRelease<InlineSet>, true}};
  for (int n : kSizes)
    for (int round = 0; round < rounds(n); round++) {
      for (const TreeOp &op : treeOps) {
        auto add = [&](benchmark::internal::Benchmark *b) { budget(b->UseManualTime()->Arg(n), n, op.setupHeavy); };
        add(benchmark::RegisterBenchmark(format("multiset/%s", op.name).c_str(), op.set));
        add(benchmark::RegisterBenchmark(format("multiset_inline/%s", op.name).c_str(), op.setInline));
        add(benchmark::RegisterBenchmark(format("Yrbtree_pools/%s", op.name).c_str(), op.tree, true));
        add(benchmark::RegisterBenchmark(format("Yrbtree_nopools/%s", op.name).c_str(), op.tree, false));
      }
      // Each iteration of these is a full run over n items without set-up.
      auto add = [&](benchmark::internal::Benchmark *b) { b->Arg(n)->MinTime(kMinTimeSmall); };
      add(benchmark::RegisterBenchmark("deque/stack", dequeStack));
      add(benchmark::RegisterBenchmark("Ydeck_pools/stack", deckStack, true));
      add(benchmark::RegisterBenchmark("Ydeck_nopools/stack", deckStack, false));
      add(benchmark::RegisterBenchmark("deque/queue", dequeQueue));
      add(benchmark::RegisterBenchmark("Ydeck_pools/queue", deckQueue, true));
      add(benchmark::RegisterBenchmark("Ydeck_nopools/queue", deckQueue, false));
      add(benchmark::RegisterBenchmark("malloc/alloc_free", mallocFree));
      add(benchmark::RegisterBenchmark("pool/alloc_free", poolAllocFree));
      add(benchmark::RegisterBenchmark("pool/alloc_fin", poolAllocFin));
    }
}

// Console output as usual, plus the time per iteration of every run: the
// manual (thread CPU) time where the benchmark measures it itself, else the
// CPU time; the least over the rounds.
class Collector : public benchmark::ConsoleReporter {
public:
  Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  std::map<std::string, double> times; // "<family>/<op>/<n>" -> ns per iteration
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred)
        continue;
      // "<family>/<op>/<n>" followed by "/min_time:<t>", "/iterations:<k>"
      // or "/manual_time".
      std::string name = r.benchmark_name();
      bool manual = name.find("/manual_time") != std::string::npos;
      double t = manual ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
      size_t cut = std::min({name.find("/manual_time"), name.find("/min_time:"), name.find("/iterations:")});
      if (cut != std::string::npos)
        name.erase(cut);
      auto it = times.find(name);
      if (it == times.end() || t < it->second)
        times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

void printRatio(const Collector &c, const char *ours, const char *theirs, const char *ours_op, const char *op,
                int n, const char *goal) {
  auto a = c.times.find(format("%s/%s/%d", ours, ours_op, n));
  auto b = c.times.find(format("%s/%s/%d", theirs, op, n));
  if (a == c.times.end() || b == c.times.end())
    return;
  printf("  %8d  %-31s / %-33s %6.2fx%s\n", n, format("%s/%s", ours, ours_op).c_str(),
         format("%s/%s", theirs, op).c_str(), a->second / b->second, goal);
}

} // namespace

int main(int argc, char **argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  printf("\nCPU time ratios (ours / standard; below 1 means ours is faster), fastest of %d rounds at 1,000 items"
         " and of %d at 1,000,000:\n",
         kRoundsSmall, kRoundsLarge);
  for (const char *op : {"insert", "search", "search_shuffled", "enumerate", "delete", "release"})
    for (int n : kSizes) {
      std::string o = op;
      const char *goal = o == "insert" || o == "delete"             ? "   (goal <= 1.0)"
                         : o == "search" || o == "search_shuffled" ? "   (goal <= 1.2)"
                                                                   : "";
      printRatio(collector, "Yrbtree_pools", "multiset", op, op, n, goal);
      printRatio(collector, "Yrbtree_nopools", "multiset", op, op, n, "");
      printRatio(collector, "Yrbtree_pools", "multiset_inline", op, op, n, goal);
      printRatio(collector, "Yrbtree_nopools", "multiset_inline", op, op, n, "");
    }
  for (const char *op : {"stack", "queue"})
    for (int n : kSizes) {
      printRatio(collector, "Ydeck_pools", "deque", op, op, n, "");
      printRatio(collector, "Ydeck_nopools", "deque", op, op, n, "");
    }
  for (int n : kSizes) {
    printRatio(collector, "pool", "malloc", "alloc_free", "alloc_free", n, "");
    printRatio(collector, "pool", "malloc", "alloc_fin", "alloc_free", n, "");
  }
  return 0;
}
