// What the gathered-writes tests share: a database file's bytes, and a temporary folder
// removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gathered_files {

using Bytes = std::vector<unsigned char>;

inline Bytes file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Folder {
  std::string path;
  Folder() {
    char name[] = "/tmp/gathered_writes_XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~Folder() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
};

}  // namespace gathered_files
