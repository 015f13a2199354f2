#include "app/core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvanta {
namespace {

bool Fail(std::string *error, const std::string &what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  return false;
}

std::string FolderOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Links followed at most, as the kernel's own limit (SYMLOOP_MAX on Linux) does.
constexpr int kMostLinkHops = 40;

// Where a replacement of `path` must go so that a symbolic link there stays the user's: the
// first name that is not a link, following the links one by one, each relative text read from
// its own link's folder as the system reads it (a chain of links ending in a file not made yet
// keeps every link). 0, or ELOOP for links that go round.
int ReplacedFile(const std::string &path, std::string *out) {
  *out = path;
  std::vector<char> text(4096);
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (lstat(out->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hop == kMostLinkHops) return ELOOP;
    const ssize_t n = readlink(out->c_str(), text.data(), text.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= text.size()) return 0;
    const std::string target(text.data(), static_cast<std::size_t>(n));
    *out = target[0] == '/' ? target : FolderOf(*out) + "/" + target;
  }
}

}  // namespace

bool ReplaceFilePrivately(const std::string &link_or_path, std::string_view bytes, std::string *error,
                          const std::function<void()> &before_rename) {
  // The new file is made in the target's folder and renamed over the target.
  std::string path;
  if (const int code = ReplacedFile(link_or_path, &path); code != 0)
    return Fail(error, "cannot follow the link " + link_or_path, code);
  std::string pattern = path + ".new-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp creates the file with O_EXCL and mode 0600 whatever the umask; fchmod says so again
  // in case a platform's mkstemp is looser.
  const int fd = mkstemp(name.data());
  if (fd < 0) return Fail(error, "cannot create a file beside " + path, errno);
  const std::string temp(name.data());
  auto abandon = [&](const std::string &what, int code) {
    close(fd);
    unlink(temp.c_str());
    return Fail(error, what, code);
  };
  if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) return abandon("cannot make " + temp + " private", errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + temp, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (fsync(fd) != 0) return abandon("cannot sync " + temp, errno);
  if (close(fd) != 0) {
    const int code = errno;
    unlink(temp.c_str());
    return Fail(error, "cannot close " + temp, code);
  }
  if (before_rename) before_rename();
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    unlink(temp.c_str());
    return Fail(error, "cannot replace " + path, code);
  }
  // The rename is durable once the folder's entry is on disk.
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

std::string ReserveSiblingFile(const std::string &path) {
  if (path.empty()) return std::string();
  const std::string stem = path + ".part-" + std::to_string(static_cast<long>(getpid())) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(attempt);
    // O_EXCL: never an existing file, nor one a link names.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    if (errno != EEXIST) return std::string();
  }
  return std::string();
}

}  // namespace orvanta
