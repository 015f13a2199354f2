// Opens a workbook and reads every cell, against python3-xlrd doing the same on the same file,
// in turn: a 500,000-cell workbook and one 16 times smaller, so that the time per cell shows
// whether reading grows linearly with the size. The workbooks are written by make_bench_xls.py
// into a temporary folder at start. Before the rounds, every cell's value as ours reads it must
// be the value xlrd reads (numbers, texts, dates and times).
#include "ledgra/ledgra.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_compare.h"
#include "bench/peer_process.h"
#include "bench/scratch_dir.h"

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

// Every non-empty cell as a line "SHEET ROW COL VALUE", the form xlrd_read_all.py dumps.
std::string dump(const char *path) {
  ledgra_workbook *wb = nullptr;
  if (ledgra_open(path, &wb) != LEDGRA_OK) return "";
  std::string out;
  unsigned sheets = 0;
  ledgra_query_info(wb, LEDGRA_INFO_SHEET_COUNT, &sheets);
  char buf[64];
  for (unsigned s = 0; s < sheets; ++s) {
    ledgra_set_current_sheet(wb, static_cast<unsigned short>(s));
    unsigned rows = 0;
    unsigned short cols = 0;
    ledgra_sheet_size(wb, &rows, &cols);
    for (unsigned r = 0; r < rows; ++r)
      for (unsigned c = 0; c < cols; ++c) {
        ledgra_cell_value v;
        if (ledgra_cell(wb, r, static_cast<unsigned short>(c), &v) != LEDGRA_OK || v.type == LEDGRA_CELL_NULL) continue;
        std::snprintf(buf, sizeof buf, "%u %u %u ", s, r, c);
        out += buf;
        if (v.type == LEDGRA_CELL_INT || v.type == LEDGRA_CELL_DOUBLE) {
          std::snprintf(buf, sizeof buf, "%.17g",
                        v.type == LEDGRA_CELL_INT ? static_cast<double>(v.value.int_value) : v.value.double_value);
          out += buf;
        } else {
          out += v.value.text_value ? v.value.text_value : "";
        }
        out += '\n';
      }
  }
  ledgra_close(wb);
  return out;
}

std::string read_text(const std::string &path) {
  std::string s;
  FILE *f = std::fopen(path.c_str(), "rb");
  char buf[1 << 16];
  size_t n;
  while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  if (f) std::fclose(f);
  return s;
}

// The first line where two dumps differ, or empty.
std::string first_difference(const std::string &a, const std::string &b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
  if (i == a.size() && i == b.size()) return "";
  const size_t start = a.rfind('\n', i == 0 ? 0 : i - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return "ours \"" + a.substr(from, a.find('\n', from) - from) + "\", xlrd \"" +
         b.substr(from, b.find('\n', from) - from) + "\"";
}

int run(const std::string &command) { return std::system(command.c_str()); }

}  // namespace

int main() {
  const benchcmp::ScratchDir scratch("bench_ledgra");
  if (!scratch.ok()) return 1;
  const std::string dir = scratch.path();
  const std::string python = LEDGRA_PYTHON;
  const std::string here = LEDGRA_BENCH_DIR;
  struct Size {
    const char *label;
    int rows;  // per sheet, 20 cells a row, two sheets
  } sizes[] = {{"500,000 cells", 12500}, {"31,240 cells", 781}};
  double per_cell[2][2] = {};
  int i = 0;
  for (const Size &size : sizes) {
    const std::string file = dir + "/cells" + std::to_string(size.rows) + ".xls";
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
    {
      const std::string out = dir + "/xlrd.txt";
      const bool dumped = xlrd.askLine(("dump " + out).c_str()) == "ok";
      const std::string ours = dump(file.c_str()), peer = dumped ? read_text(out) : "";
      std::remove(out.c_str());
      const std::string diff = first_difference(ours, peer);
      std::printf("  check: %s\n", dumped && diff.empty() && !ours.empty()
                                       ? "every cell's value as xlrd reads it"
                                       : ("values differ from xlrd's: " + diff).c_str());
      benchcmp::check(dumped && diff.empty() && !ours.empty(), "a cell differs from xlrd's: " + diff);
    }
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
  benchcmp::check(g_sink > 0, "no cell had a type");
  return benchcmp::exitStatus();
}
