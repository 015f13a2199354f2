// Small helpers of the format tests: temporary folders, whole-file bytes, owned objects.
#ifndef TESTS_FORMATS_TEST_SUPPORT_HPP
#define TESTS_FORMATS_TEST_SUPPORT_HPP

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/formats/formats.h"

namespace formats_test {

using Bytes = std::vector<unsigned char>;

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/formats_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline Bytes readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string &p, const Bytes &b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::string fixture(const std::string &name) {
  return std::string(ORVANTA_SOURCE_DIR) + "/tests/fixtures/formats/" + name;
}

inline void put32be(Bytes &b, std::size_t at, int v) {
  b[at] = static_cast<unsigned char>(v >> 24);
  b[at + 1] = static_cast<unsigned char>(v >> 16);
  b[at + 2] = static_cast<unsigned char>(v >> 8);
  b[at + 3] = static_cast<unsigned char>(v);
}
inline void put32le(Bytes &b, std::size_t at, int v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
inline int get32be(const Bytes &b, std::size_t at) {
  return static_cast<int>((static_cast<unsigned>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]);
}
inline int get32le(const Bytes &b, std::size_t at) {
  return static_cast<int>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<unsigned>(b[at + 3]) << 24));
}

struct ShpDeleter {
  void operator()(veskShapefile *s) const { veskFreeShapefile(s); }
};
struct DbfDeleter {
  void operator()(veskDbf *d) const { veskFreeDbf(d); }
};
struct ListDeleter {
  void operator()(veskDbfList *l) const { veskFreeDbfList(l); }
};
using ShpPtr = std::unique_ptr<veskShapefile, ShpDeleter>;
using DbfPtr = std::unique_ptr<veskDbf, DbfDeleter>;
using ListPtr = std::unique_ptr<veskDbfList, ListDeleter>;

// Copies a fixture shapefile (three files) to dir under the same base name.
inline std::string copyShapefile(const TempDir &dir, const std::string &base) {
  for (const char *ext : {".shp", ".shx", ".dbf"}) writeFile(dir / (base + ext), readFile(fixture(base + ext)));
  return dir / base;
}

}  // namespace formats_test

#endif
