// Side-by-side timing for the benchmarks: our work and the peer's run in turn, round after
// round, so that both see the same machine load; each side's median, minimum and maximum are
// printed with the ratio ours/peer (below 1 means we are faster).
//
// Every comparison ends in one line that starts with "ours/peer", which scripts/run-benchmarks
// gathers into the closing table:
//   ours/peer  0.93  100k small WKT texts | ours 12.30 ms [11.90 .. 13.10] | GEOS WKT reader 13.20 ms [12.80 .. 14.00]
//
// A peer that does other work than ours ends its comparison in "reference ..." instead
// (reportReference()), which run-benchmarks prints apart, for reference only.
//
// A figure is worth something only when the work it timed succeeded: every result a timed run
// produces goes through check(). A comparison during which a check failed, or whose peer could
// not run, ends in "ours/peer FAILED ..." or "ours/peer n/a ..." instead, and exitStatus() (the
// value main returns) is then 1, so that run-benchmarks marks the benchmark failed.
//
// The usual shape of a benchmark:
//   benchcmp::report("100k small WKT texts", "GEOS WKT reader",
//                    benchcmp::interleaveWork([&] { for (...) check(ours(t) != nullptr, "..."); },
//                                             [&] { for (...) check(geos(t) != nullptr, "..."); }));
//   ...
//   return benchcmp::exitStatus();
// A peer in a Python process: benchcmp::interleaveWithPeer(ours, peerProcess) (peer_process.h).
// A peer that reports its own seconds some other way: interleave() with a callable returning
// them, -1 when the peer failed.
#ifndef ORVANTA_BENCH_COMPARE_H
#define ORVANTA_BENCH_COMPARE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace benchcmp {

// Failed checks since the start and since the last closing line, with the first reason of the
// current comparison. Guarded for the benchmarks that check results on worker threads.
struct Failures {
  std::mutex lock;
  long total = 0;
  long pending = 0;
  std::string first;
  bool peerMissing = false;
};

inline Failures &failures() {
  static Failures f;
  return f;
}

// Records a failed result (printing the first few reasons on standard error); returns ok. Costs
// nothing when ok, so that it may sit inside timed loops.
inline bool check(bool ok, const char *what) {
  if (ok) return true;
  Failures &f = failures();
  std::lock_guard<std::mutex> guard(f.lock);
  if (f.pending == 0) f.first = what;
  if (f.total < 10) std::fprintf(stderr, "benchmark check failed: %s\n", what);
  f.total++;
  f.pending++;
  return false;
}

inline bool check(bool ok, const std::string &what) { return ok || check(false, what.c_str()); }

// The reason of the first failure since the last closing line, or empty; forgets them.
inline std::string takeFailure() {
  Failures &f = failures();
  std::lock_guard<std::mutex> guard(f.lock);
  std::string reason = f.pending ? f.first + (f.pending > 1 ? " (" + std::to_string(f.pending) + " failures)" : "")
                                 : "";
  f.pending = 0;
  f.first.clear();
  return reason;
}

// What main returns: 0 when every check passed and every peer ran, else 1.
inline int exitStatus() {
  Failures &f = failures();
  std::lock_guard<std::mutex> guard(f.lock);
  if (f.total) std::fprintf(stderr, "benchmark: %ld checks failed\n", f.total);
  if (f.peerMissing) std::fprintf(stderr, "benchmark: a peer could not run\n");
  return f.total || f.peerMissing ? 1 : 0;
}

// How two byte buffers of samples differ: the count of differing samples, the largest and the
// mean absolute difference. Sizes that differ count every sample as differing.
struct Difference {
  size_t differing = 0;
  int largest = 0;
  double mean = 0;
  bool sameSize = true;
  bool equal() const { return sameSize && differing == 0; }
  bool within(int maxDiff, double maxMean) const { return sameSize && largest <= maxDiff && mean <= maxMean; }
  std::string text() const {
    if (!sameSize) return "sizes differ";
    char buf[96];
    std::snprintf(buf, sizeof buf, "%zu samples differ, by at most %d, mean %.3f", differing, largest, mean);
    return buf;
  }
};

inline Difference difference(const unsigned char *a, size_t aSize, const unsigned char *b, size_t bSize) {
  Difference d;
  if (aSize != bSize) {
    d.sameSize = false;
    d.differing = std::max(aSize, bSize);
    return d;
  }
  unsigned long long sum = 0;
  for (size_t i = 0; i < aSize; i++) {
    const int delta = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    if (delta == 0) continue;
    d.differing++;
    sum += static_cast<unsigned>(delta);
    d.largest = std::max(d.largest, delta);
  }
  d.mean = aSize ? static_cast<double>(sum) / static_cast<double>(aSize) : 0;
  return d;
}

template <typename A, typename B>
Difference difference(const A &a, const B &b) {
  return difference(a.data(), a.size(), b.data(), b.size());
}

// Interleaved rounds per comparison; interleave() never runs fewer than five.
constexpr int kRounds = 7;

struct Figures {
  double median = 0, min = 0, max = 0;  // seconds
};

inline Figures figures(std::vector<double> s) {
  Figures f;
  if (s.empty()) return f;
  std::sort(s.begin(), s.end());
  const size_t n = s.size();
  f.median = n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  f.min = s.front();
  f.max = s.back();
  return f;
}

// Wall-clock seconds of one run of work().
template <typename F>
double seconds(F &&work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Pair {
  Figures ours, peer;
  bool peer_failed = false;
};

// ours() and peer() each do one run and return its seconds (a peer in another process reports
// the time it measured itself; a negative figure means the peer could not run). One untimed
// warm-up run of each, then `rounds` rounds of both, the side that goes first alternating from
// round to round (ours first in the even rounds), so that neither always meets the caches,
// the allocator or the file system as the other left them.
template <typename Ours, typename Peer>
Pair interleave(Ours &&ours, Peer &&peer, int rounds = kRounds) {
  rounds = std::max(rounds, 5);
  Pair p;
  ours();
  if (peer() < 0) p.peer_failed = true;
  std::vector<double> a, b;
  const auto peerRound = [&] {
    if (p.peer_failed) return;
    const double t = peer();
    if (t < 0) {
      p.peer_failed = true;
      return;
    }
    b.push_back(t);
  };
  for (int i = 0; i < rounds; i++) {
    if (i % 2 == 0) {
      a.push_back(ours());
      peerRound();
    } else {
      peerRound();
      a.push_back(ours());
    }
  }
  p.ours = figures(a);
  p.peer = figures(b);
  return p;
}

// The same for work timed in this process: ours and peer are plain callables.
template <typename Ours, typename Peer>
Pair interleaveWork(Ours &&ours, Peer &&peer, int rounds = kRounds) {
  return interleave([&] { return seconds(ours); }, [&] { return seconds(peer); }, rounds);
}

// The same with a check after every round, untimed, of what both sides' last runs produced.
template <typename Ours, typename Peer, typename Check>
Pair interleaveWork(Ours &&ours, Peer &&peer, Check &&checkRound, int rounds = kRounds) {
  return interleave([&] { return seconds(ours); },
                    [&] {
                      const double t = seconds(peer);
                      checkRound();
                      return t;
                    },
                    rounds);
}

// A time with a unit that keeps three or four significant digits.
inline std::string timeText(double s) {
  char buf[32];
  if (s >= 1)
    std::snprintf(buf, sizeof buf, "%.3f s", s);
  else if (s >= 1e-3)
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  else
    std::snprintf(buf, sizeof buf, "%.2f us", s * 1e6);
  return buf;
}

inline std::string figuresText(const Figures &f) {
  return timeText(f.median) + " [" + timeText(f.min) + " .. " + timeText(f.max) + "]";
}

inline void peerMissing() {
  Failures &f = failures();
  std::lock_guard<std::mutex> guard(f.lock);
  f.peerMissing = true;
}

// The closing line of one comparison, opened by `kind`: "ours/peer" for the same work on both
// sides, "reference" for a peer that does other work (run-benchmarks prints those rows apart
// and never in its table of results). Ratio of the medians.
inline void closingLine(const char *kind, const std::string &what, const std::string &peer_name, const Pair &p) {
  const std::string failure = takeFailure();
  if (!failure.empty()) {
    std::printf("%s FAILED  %s | %s\n", kind, what.c_str(), failure.c_str());
  } else if (p.peer_failed || p.peer.median <= 0) {
    peerMissing();
    std::printf("%s   n/a  %s | ours %s | %s failed or could not run\n", kind, what.c_str(),
                figuresText(p.ours).c_str(), peer_name.c_str());
  } else {
    std::printf("%s %5.2f  %s | ours %s | %s %s\n", kind, p.ours.median / p.peer.median, what.c_str(),
                figuresText(p.ours).c_str(), peer_name.c_str(), figuresText(p.peer).c_str());
  }
  std::fflush(stdout);
}

inline void closingQuantity(const char *kind, const std::string &what, const std::string &peer_name, double ours,
                            double peer, const char *unit) {
  const std::string failure = takeFailure();
  if (!failure.empty()) {
    std::printf("%s FAILED  %s | %s\n", kind, what.c_str(), failure.c_str());
  } else if (peer <= 0) {
    peerMissing();
    std::printf("%s   n/a  %s | ours %.1f %s | %s could not be measured\n", kind, what.c_str(), ours, unit,
                peer_name.c_str());
  } else {
    std::printf("%s %5.2f  %s | ours %.1f %s | %s %.1f %s\n", kind, ours / peer, what.c_str(), ours, unit,
                peer_name.c_str(), peer, unit);
  }
  std::fflush(stdout);
}

// The same work on both sides.
inline void report(const std::string &what, const std::string &peer_name, const Pair &p) {
  closingLine("ours/peer", what, peer_name, p);
}

// A comparison of two quantities that are not times (bytes, for peak memory).
inline void reportQuantity(const std::string &what, const std::string &peer_name, double ours, double peer,
                           const char *unit) {
  closingQuantity("ours/peer", what, peer_name, ours, peer, unit);
}

// A peer that does other work than ours (another algorithm, a general routine against our
// special one, another decoding): its figure is shown for reference, never as a result. The
// work both sides did is still checked.
inline void reportReference(const std::string &what, const std::string &peer_name, const Pair &p) {
  closingLine("reference", what, peer_name, p);
}

inline void reportReferenceQuantity(const std::string &what, const std::string &peer_name, double ours, double peer,
                                    const char *unit) {
  closingQuantity("reference", what, peer_name, ours, peer, unit);
}

// A growth figure, not a comparison with a peer: the same work of ours at two sizes, each
// side's time already per unit of size (ours: the larger size, peer: the smaller), and their
// ratio, 1 for linear growth. Printed as a "growth" row, which run-benchmarks lists beside the
// ours/peer rows.
inline void reportGrowth(const std::string &what, const std::string &smaller, const Pair &p) {
  const std::string failure = takeFailure();
  if (!failure.empty()) {
    std::printf("growth FAILED  %s | %s\n", what.c_str(), failure.c_str());
  } else {
    std::printf("growth %5.2f  %s | per unit %s | at %s %s\n", p.ours.median / p.peer.median, what.c_str(),
                figuresText(p.ours).c_str(), smaller.c_str(), figuresText(p.peer).c_str());
  }
  std::fflush(stdout);
}

}  // namespace benchcmp

#endif
