// Opens a workbook and reads every cell, against python3-xlrd doing the same on the same file,
// in turn: a 500,000-cell workbook and one 16 times smaller, so that the time per cell shows
// whether reading grows linearly with the size. The workbooks are written by make_bench_xls.py
// into a temporary folder at start.
#include "ledgra/ledgra.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"

namespace {

size_t g_sink = 0;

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
          g_sink += v.type;
          ++cells;
        }
      }
  }
  ledgra_close(wb);
  return cells;
}

int run(const std::string &command) { return std::system(command.c_str()); }

}  // namespace

int main() {
  char dir[] = "/tmp/bench_ledgra_XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string python = LEDGRA_PYTHON;
  const std::string here = LEDGRA_BENCH_DIR;
  struct Size {
    const char *label;
    int rows;  // per sheet, 20 cells a row, two sheets
  } sizes[] = {{"500,000 cells", 12500}, {"31,240 cells", 781}};
  double per_cell[2][2] = {};
  int i = 0;
  for (const Size &size : sizes) {
    const std::string file = std::string(dir) + "/cells" + std::to_string(size.rows) + ".xls";
    if (run(python + " " + here + "/make_bench_xls.py " + file + " " + std::to_string(size.rows)) != 0) {
      std::fprintf(stderr, "bench_ledgra: writing the workbook failed\n");
      return 1;
    }
    const size_t cells = static_cast<size_t>(size.rows) * 40;
    const std::string expected = std::to_string(cells);
    // Every run of either side must read every cell.
    benchcmp::PeerProcess xlrd({python, here + "/xlrd_read_all.py", file, expected});
    const std::string peer_cells = xlrd.askLine("cells");
    benchcmp::check(peer_cells == expected, "xlrd read " + peer_cells + " cells of " + expected);
    const benchcmp::Pair p = benchcmp::interleaveWithPeer(
        [&] { benchcmp::check(read_all(file.c_str()) == cells, "ledgra did not read every cell"); }, xlrd, 5);
    benchcmp::report(std::string("open and read every cell, ") + size.label, "xlrd", p);
    per_cell[i][0] = p.ours.median / static_cast<double>(cells) * 1e9;
    per_cell[i][1] = p.peer.median / static_cast<double>(cells) * 1e9;
    std::printf("  per cell: ours %.1f ns, xlrd %.1f ns; xlrd/ours %.1f times our speed\n", per_cell[i][0],
                per_cell[i][1], per_cell[i][1] / per_cell[i][0]);
    std::remove(file.c_str());
    i++;
  }
  std::printf("time per cell at 16 times the size: ours %.2fx, xlrd %.2fx (1.00 is linear)\n",
              per_cell[0][0] / per_cell[1][0], per_cell[0][1] / per_cell[1][1]);
  rmdir(dir);
  benchcmp::check(g_sink > 0, "no cell had a type");
  return benchcmp::exitStatus();
}
