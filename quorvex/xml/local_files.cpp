// The local files that XML work may read: schemas named by a caller or by a document, what
// those schemas include or import, and documents loaded on request. Only regular files are
// opened (a FIFO would block the call, a device would never end), nothing on the network,
// and libxml2's messages about such a file are kept free of any text the file holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "quorvex/xml/xml_internal.h"

namespace quorvex::xml {
namespace {

constexpr size_t kMaxLocalFile = 64u * 1024u * 1024u;

// The local path of a plain path or a file: URI; false for any other host or scheme.
bool localPath(const char *uri, std::string &path) {
  if (uri == nullptr || *uri == '\0' || isNetworkLocation(uri)) return false;
  if (xmlStrncasecmp(reinterpret_cast<const xmlChar *>(uri), reinterpret_cast<const xmlChar *>("file:"), 5) != 0) {
    path = uri;
    return true;
  }
  const char *rest = uri + 5;
  if (std::strncmp(rest, "//", 2) == 0) {
    rest += 2;
    if (xmlStrncasecmp(reinterpret_cast<const xmlChar *>(rest), reinterpret_cast<const xmlChar *>("localhost/"), 10) ==
        0)
      rest += 9;
    if (*rest != '/') return false;  // file://host/...: another machine
  }
  char *unescaped = xmlURIUnescapeString(rest, 0, nullptr);
  if (unescaped == nullptr) return false;
  path = unescaped;
  xmlFree(unescaped);
  return !path.empty() && path.find('\0') == std::string::npos;
}

thread_local LocalFileLoader *activeLoader = nullptr;

xmlParserInputPtr localOnlyLoader(const char *url, const char *, xmlParserCtxtPtr ctxt) {
  std::string bytes;
  if (url == nullptr || !readLocalFile(url, bytes)) return nullptr;
  try {
    if (activeLoader != nullptr) activeLoader->remember(bytes);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<char *>(xmlStrdup(reinterpret_cast<const xmlChar *>(url)));
  return input;
}

bool isTokenChar(char c) {
  return !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';' || c == '\'' || c == '"' ||
           c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}');
}

}  // namespace

bool readLocalFile(const char *uri, std::string &bytes) {
  std::string path;
  if (!localPath(uri, path)) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; anything but a regular file is
  // refused before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxLocalFile)
    return false;
  try {
    bytes.clear();
    bytes.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<size_t>(n) > kMaxLocalFile) return false;  // grew while read
      bytes.append(chunk, static_cast<size_t>(n));
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

xmlDocPtr readLocalDocument(const char *uri, int options, LocalFileLoader *loader) {
  std::string bytes;
  if (!readLocalFile(uri, bytes) || bytes.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  try {
    if (loader != nullptr) loader->remember(bytes);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), uri, nullptr, options);
}

LocalFileLoader::LocalFileLoader() : previous_(xmlGetExternalEntityLoader()), outer_(activeLoader) {
  xmlSetExternalEntityLoader(localOnlyLoader);
  activeLoader = this;
}

LocalFileLoader::~LocalFileLoader() {
  activeLoader = outer_;
  xmlSetExternalEntityLoader(previous_);
}

void LocalFileLoader::remember(const std::string &bytes) { files_.push_back(bytes); }

std::string LocalFileLoader::withoutFileText(const std::string &message) const {
  // Only the first line: libxml2 continues some messages with the offending bytes.
  const std::string line = message.substr(0, message.find('\n'));
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (!isTokenChar(line[i])) {
      out += line[i++];
      continue;
    }
    size_t j = i;
    while (j < line.size() && isTokenChar(line[j])) j++;
    const std::string token = line.substr(i, j - i);
    bool fromFile = false;
    if (token.size() >= 3)
      for (const auto &f : files_)
        if (f.find(token) != std::string::npos) {
          fromFile = true;
          break;
        }
    out += fromFile ? std::string("...") : token;
    i = j;
  }
  return out;
}

}  // namespace quorvex::xml
