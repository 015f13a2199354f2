// Writing a file that may hold secrets (the settings carry proxy credentials) so that no other
// user can read it at any moment, and so that a crash never leaves it half written.
#ifndef ORVANTA_APP_CORE_PRIVATE_FILE_H
#define ORVANTA_APP_CORE_PRIVATE_FILE_H

#include <functional>
#include <string>
#include <string_view>

namespace orvanta {

// Replaces `path` with `bytes`: they go to a new file of mode 0600 in the same folder, which is
// synced and then renamed over `path`, so that readers see the old file or the new one, whole,
// and the mode of the old file never carries over. False (with `error` set, `path` untouched,
// the new file removed) on any failure. `before_rename` runs after the new file is complete and
// before the rename (tests use it to stop the process there). When `path` is a symbolic link, the
// file it names is replaced (the new file made in that file's folder) and the link stays, as does
// every link of a chain of them; links that go round fail (ELOOP) with nothing written.
bool ReplaceFilePrivately(const std::string &path, std::string_view bytes, std::string *error,
                          const std::function<void()> &before_rename = {});

// Creates a new empty file beside `path` (in its folder, named after it: "<path>.part-<n>"),
// with the usual mode of a new file (0666 less the umask) and never over an existing file, and
// returns its name; empty when none could be created. The caller writes it and renames it over
// `path` once it is complete, or removes it.
std::string ReserveSiblingFile(const std::string &path);

}  // namespace orvanta

#endif
