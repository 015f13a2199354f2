// A folder of one benchmark run for its fixtures: made below the temporary directory the run
// was given (TMPDIR, which scripts/run-benchmarks sets to a fresh folder for each benchmark),
// under a name no other run shares, and removed with everything in it when the object goes.
#ifndef ORVANTA_BENCH_SCRATCH_DIR_H
#define ORVANTA_BENCH_SCRATCH_DIR_H

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace benchcmp {

class ScratchDir {
 public:
  // `name` starts the folder's name; ok() is false when it could not be made.
  explicit ScratchDir(const std::string &name) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) {
      std::fprintf(stderr, "%s: no temporary directory: %s\n", name.c_str(), ec.message().c_str());
      return;
    }
    const std::string pattern = base.string() + "/" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
      path_ = buffer.data();
    } else {
      std::perror(("mkdtemp " + pattern).c_str());
    }
  }
  ~ScratchDir() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }
  // A path inside the folder.
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace benchcmp

#endif
