// PROJ.4 texts that may be handed to PROJ (see proj_text_guard.hpp).
#include "quorvex/geometry/proj_text_guard.hpp"

#include <proj.h>
#include <sys/stat.h>

#include <string>

namespace quorvex {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool namesFiles(std::string_view key) {
  for (std::string_view k : {"nadgrids", "geoidgrids", "grids", "xy_grids", "z_grids", "init", "file"})
    if (sameWord(key, k)) return true;
  return false;
}

// True when whatever the name finds where PROJ may look for it (the current directory, then
// PROJ's search path) is a regular file or nothing: a FIFO or a device there would block the
// open or never end it.
bool onlyRegularFiles(std::string_view name) {
  auto regularOrAbsent = [](const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
  };
  const std::string file(name);
  if (!regularOrAbsent(file)) return false;
  const char *searchPath = proj_info().searchpath;
  std::string_view dirs = searchPath != nullptr ? searchPath : "";
  while (!dirs.empty()) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty() && !regularOrAbsent(std::string(dir) + "/" + file)) return false;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return true;
}

// One file name of a list: "@" marks an optional grid; for +init the part before ":" is the file.
bool bareName(std::string_view name, bool init) {
  if (!name.empty() && name.front() == '@') name.remove_prefix(1);
  if (init) {
    size_t colon = name.find(':');
    if (colon != std::string_view::npos) name = name.substr(0, colon);
  }
  if (name.empty()) return true;
  if (name.front() == '.' || name.front() == '~') return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  return onlyRegularFiles(name);
}

}  // namespace

bool projTextNamesOnlyKnownFiles(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) i++;
    size_t start = i;
    while (i < text.size() && !blank(text[i])) i++;
    std::string_view token = text.substr(start, i - start);
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    size_t equals = token.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = token.substr(0, equals);
    if (!namesFiles(key)) continue;
    std::string_view list = token.substr(equals + 1);
    const bool init = sameWord(key, "init");
    size_t p = 0;
    for (;;) {
      size_t comma = list.find(',', p);
      std::string_view name = list.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
      if (!bareName(name, init)) return false;
      if (comma == std::string_view::npos) break;
      p = comma + 1;
    }
  }
  return true;
}

}  // namespace quorvex
