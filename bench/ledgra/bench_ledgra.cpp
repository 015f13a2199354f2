// Opens a 200,000-cell workbook and reads every cell, against python3-xlrd doing the same
// on the same file in the same run. The workbook is written by make_bench_xls.py into a
// temporary folder at start.
#include "ledgra/ledgra.h"

#include <benchmark/benchmark.h>

#include <charconv>

#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string g_file;

size_t read_all(const char *path) {
    ledgra_workbook *wb = nullptr;
    if (ledgra_open(path, &wb) != LEDGRA_OK) return 0;
    size_t cells = 0;
    unsigned sheets = 0;
    ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &sheets);
    for (unsigned s = 0; s < sheets; ++s) {
        ledgra_set_current_sheet(wb, static_cast<unsigned short>(s));
        unsigned rows = 0;
        unsigned short cols = 0;
        ledgra_sheet_size(wb, &rows, &cols);
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) {
                ledgra_cell_value v;
                if (ledgra_cell(wb, r, static_cast<unsigned short>(c), &v) == LEDGRA_OK) {
                    benchmark::DoNotOptimize(v);
                    ++cells;
                }
            }
    }
    ledgra_close(wb);
    return cells;
}

void BM_ledgra_read_all(benchmark::State &state) {
    size_t cells = 0;
    for (auto _ : state) cells = read_all(g_file.c_str());
    state.counters["cells"] = static_cast<double>(cells);
}
BENCHMARK(BM_ledgra_read_all)->Unit(benchmark::kMillisecond);

// Keeps the mean real time of our benchmark for the ratio.
class Capture : public benchmark::ConsoleReporter {
public:
    double seconds = 0;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.iterations > 0) seconds = run.GetAdjustedRealTime() / 1e3;  // ms to s
        ConsoleReporter::ReportRuns(runs);
    }
};

int run(const std::string &command, std::string *out) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) *out += buf;
    return pclose(p);
}

}  // namespace

int main(int argc, char **argv) {
    char dir[] = "/tmp/bench_ledgra_XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_file = std::string(dir) + "/cells200k.xls";
    std::string ignored;
    const std::string python = LEDGRA_PYTHON;
    const std::string here = LEDGRA_BENCH_DIR;
    int rc = run(python + " " + here + "/make_bench_xls.py " + g_file, &ignored);
    if (rc != 0) {
        std::fprintf(stderr, "bench_ledgra: writing the workbook failed\n");
        return 1;
    }
    const size_t cells = read_all(g_file.c_str());

    benchmark::Initialize(&argc, argv);
    Capture reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::cout.flush();

    std::string peer;
    rc = run(python + " " + here + "/xlrd_read_all.py " + g_file + " 3", &peer);
    std::remove(g_file.c_str());
    rmdir(dir);
    if (rc != 0) {
        std::fprintf(stderr, "bench_ledgra: the xlrd run failed\n");
        return 1;
    }
    double xlrd_seconds = 0;
    unsigned long xlrd_cells = 0;
    const char *end = peer.data() + peer.size();
    auto parsed = std::from_chars(peer.data(), end, xlrd_seconds);
    if (parsed.ptr < end && *parsed.ptr == ' ') std::from_chars(parsed.ptr + 1, end, xlrd_cells);
    std::fflush(stdout);
    std::printf("cells read: ledgra %zu, xlrd %lu\n", cells, xlrd_cells);
    std::printf("ledgra: %.3f ms per open and read of every cell\n", reporter.seconds * 1e3);
    std::printf("xlrd:   %.3f ms per open and read of every cell\n", xlrd_seconds * 1e3);
    if (reporter.seconds > 0) std::printf("ratio (xlrd / ledgra): %.1f\n", xlrd_seconds / reporter.seconds);
    std::fflush(stdout);
    return 0;
}
