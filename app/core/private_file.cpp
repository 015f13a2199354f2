#include "app/core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace

bool ReplaceFilePrivately(const std::string &path, std::string_view bytes, std::string *error,
                          const std::function<void()> &before_rename) {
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

}  // namespace orvanta
