// The network-data table: a header BLOB naming the arc table and its columns, then blocks of
// node records with their outgoing arcs. Every count and length is checked against the bytes
// that remain before it is used.
#include <algorithm>
#include <cstring>
#include <new>

#include "quorvex/runtime/module_reentry.hpp"
#include "quorvex/runtime/runtime.h"
#include "quorvex/vtables/network.hpp"

namespace quorvex::vtables {
namespace {

// Decodes a routing network from the rows of its table and links its nodes so that routes can be
// searched. loadNetwork reads the rows in Id order: the first goes to parseNetworkHeader, the
// later ones to parseNodeBlock, which depends on the variant, code width and node count found in
// the header. finishNetwork has to run after the last block, because it sorts the nodes and sets
// the arc pointers. The two find functions rely on the strict id or code order checked there.
constexpr unsigned char kHeaderStart = 0xC0;
constexpr unsigned char kIntegerIds = 0xB5;
constexpr unsigned char kTextCodes = 0xA6;
constexpr unsigned char kEnd = 0x87;
constexpr unsigned char kBlockStart = 0xED;
constexpr unsigned char kNodeStart = 0xDE;
constexpr unsigned char kArcStart = 'T';

// Little-endian reads over a bounded buffer.
class Reader {
 public:
  Reader(const unsigned char *p, int size) : p_(p), size_(size), arch_(veskEndianArch()) {}
  int remaining() const { return size_ - at_; }
  bool byte(unsigned char &out) {
    if (remaining() < 1) return false;
    out = p_[at_++];
    return true;
  }
  bool i16(int &out) {
    return number<2>(out, [this](const unsigned char *p) { return veskImport16(p, 1, arch_); });
  }
  bool i32(int &out) {
    return number<4>(out, [this](const unsigned char *p) { return veskImport32(p, 1, arch_); });
  }
  bool i64(std::int64_t &out) {
    return number<8>(out, [this](const unsigned char *p) { return veskImportI64(p, 1, arch_); });
  }
  bool f64(double &out) {
    return number<8>(out, [this](const unsigned char *p) { return veskImport64(p, 1, arch_); });
  }
  // Hands out a pointer into the caller's buffer, not a copy, so it lives only as long as the BLOB
  // does.
  bool bytes(int n, const unsigned char *&out) {
    if (n < 0 || remaining() < n) return false;
    out = p_ + at_;
    at_ += n;
    return true;
  }
  // A tag, an int16 length and a field of that many bytes holding a NUL-ended name.
  bool name(unsigned char tag, std::string &out) {
    // The length covers the whole field, and bytes after the NUL are skipped: a 6-byte field with
    // "arcs", a NUL and one more byte gives "arcs" and moves the position by 6.
    unsigned char t = 0;
    int len = 0;
    const unsigned char *field = nullptr;
    if (!byte(t) || t != tag || !i16(len) || len <= 0 || !bytes(len, field)) return false;
    const void *nul = std::memchr(field, 0, static_cast<size_t>(len));
    if (nul == nullptr) return false;
    out.assign(reinterpret_cast<const char *>(field), static_cast<const unsigned char *>(nul) - field);
    return true;
  }

 private:
  // A number of N bytes, as decode reads it.
  template <int N, typename T, typename Decode>
  bool number(T &out, Decode &&decode) {
    if (remaining() < N) return false;
    out = decode(p_ + at_);
    at_ += N;
    return true;
  }

  const unsigned char *p_;
  int size_;
  int at_ = 0;
  int arch_;
};

}  // namespace

std::unique_ptr<LoadedNetwork> parseNetworkHeader(const unsigned char *blob, int size) {
  // The variant, start byte, 4-byte node count, identifier kind and code width already take 8
  // bytes, so a header with names must be longer.
  if (blob == nullptr || size <= 8) return nullptr;
  const unsigned char variant = blob[0];
  if ((variant != 'g' && variant != 'h' && variant != 'i') || blob[1] != kHeaderStart) return nullptr;
  Reader r(blob + 2, size - 2);
  int nodes = 0;
  unsigned char ident = 0, width = 0;
  if (!r.i32(nodes) || nodes <= 0 || !r.byte(ident) || (ident != kIntegerIds && ident != kTextCodes) || !r.byte(width))
    return nullptr;
  auto net = std::make_unique<LoadedNetwork>();
  net->wide = variant != 'g';
  net->coordinates = variant == 'i';
  net->textCodes = ident == kTextCodes;
  net->codeWidth = width;
  net->nodeCount = nodes;
  if (!r.name(0xA0, net->arcTable) || !r.name(0xA1, net->fromColumn) || !r.name(0xA2, net->toColumn) ||
      !r.name(0xA3, net->geometryColumn))
    return nullptr;
  if (net->wide) {
    if (!r.name(0xA4, net->nameColumn)) return nullptr;
    // A wide header must carry this field, but a name of zero or one character means that there is
    // no name column.
    net->hasNameColumn = net->nameColumn.size() >= 2;
    if (!net->hasNameColumn) net->nameColumn.clear();
  }
  if (variant == 'i') {
    unsigned char tag = 0;
    if (!r.byte(tag) || tag != 0xA5 || !r.f64(net->aStarCoefficient)) return nullptr;
  }
  unsigned char end = 0;
  if (!r.byte(end) || end != kEnd) return nullptr;
  return net;
}

bool parseNodeBlock(LoadedNetwork &net, const unsigned char *blob, int size) {
  if (blob == nullptr || size <= 2 || blob[0] != kBlockStart) return false;
  Reader r(blob + 1, size - 1);
  int records = 0;
  // The size check above leaves at least two bytes, so this read cannot fail. A count of zero or
  // less gives a valid block without nodes.
  r.i16(records);
  // Tag 1, rowid 8 or 4, target 4, cost 8 and end byte 1 make 22 or 18 bytes.
  const int arcSize = net.wide ? 22 : 18;
  for (int k = 0; k < records; k++) {
    if (r.remaining() < 5) return false;
    unsigned char tag = 0;
    int index = 0;
    r.byte(tag);
    r.i32(index);
    if (tag != kNodeStart || index < 0 || index >= net.nodeCount) return false;
    // The record is built aside and joins net only when it is complete. Earlier records of a
    // rejected block stay in net, so the caller must discard net on false.
    NetNode fresh;
    fresh.index = index;
    if (net.textCodes) {
      const unsigned char *field = nullptr;
      if (!r.bytes(net.codeWidth, field)) return false;
      const void *nul = std::memchr(field, 0, static_cast<size_t>(net.codeWidth));
      // A code that fills the whole width has no NUL: with width 4, "ABCD" keeps all four
      // characters, while "AB" followed by a NUL keeps two.
      const size_t len = nul != nullptr ? static_cast<const unsigned char *>(nul) - field : net.codeWidth;
      fresh.code.assign(reinterpret_cast<const char *>(field), len);
      fresh.hasCode = true;
      fresh.id = -1;
    } else if (net.wide) {
      if (!r.i64(fresh.id)) return false;
    } else {
      int id = 0;
      if (!r.i32(id)) return false;
      fresh.id = id;
    }
    if (net.coordinates) {
      if (!r.f64(fresh.x) || !r.f64(fresh.y)) return false;
    }
    int arcs = 0;
    if (!r.i16(arcs) || arcs < 0) return false;
    // This must come before the resize and the arc loop, whose reads are not tested one by one.
    // With 100 bytes left and 22 per arc, at most 4 arcs pass.
    if (r.remaining() / arcSize < arcs) return false;
    fresh.arcs.resize(static_cast<size_t>(arcs));
    for (int a = 0; a < arcs; a++) {
      NetArc &arc = fresh.arcs[static_cast<size_t>(a)];
      unsigned char t = 0, e = 0;
      int target = 0;
      r.byte(t);
      if (t != kArcStart) return false;
      if (net.wide) {
        r.i64(arc.rowid);
      } else {
        int rowid = 0;
        r.i32(rowid);
        arc.rowid = rowid;
      }
      r.i32(target);
      r.f64(arc.cost);
      r.byte(e);
      if (e != kEnd || target < 0 || target >= net.nodeCount) return false;
      // Only the index is stored for now: the target may arrive in a later block, and the node
      // array can still move as it grows.
      arc.target = target;
    }
    unsigned char end = 0;
    if (!r.byte(end) || end != kEnd) return false;
    // Every record read took at least 8 bytes of a BLOB: the array never outgrows the data.
    if (net.nodes.size() >= static_cast<size_t>(net.nodeCount)) return false;
    net.nodes.push_back(std::move(fresh));
  }
  return true;
}

bool finishNetwork(LoadedNetwork &net) {
  if (net.nodes.size() != static_cast<size_t>(net.nodeCount)) return false;
  // Records may arrive in any index order. Sorting moves the nodes, so pointers to them can be set
  // only afterwards.
  std::sort(net.nodes.begin(), net.nodes.end(), [](const NetNode &a, const NetNode &b) { return a.index < b.index; });
  for (size_t i = 0; i < net.nodes.size(); i++) {
    NetNode &n = net.nodes[i];
    // With N records in index order, a missing index means another one is defined twice.
    if (n.index != static_cast<int>(i)) return false;
    for (NetArc &arc : n.arcs) {
      arc.from = &n;
      arc.to = &net.nodes[static_cast<size_t>(arc.target)];
    }
    if (i == 0) continue;
    const NetNode &prev = net.nodes[i - 1];
    // Strict order also rules out duplicates: ids 3, 7, 7 fail at the third node. The comparison
    // must stay the same as in the find functions, or their binary search would miss nodes.
    if (net.textCodes ? std::strcmp(prev.code.c_str(), n.code.c_str()) >= 0 : prev.id >= n.id) return false;
  }
  return true;
}

int loadNetwork(sqlite3 *db, const std::string &schema, const std::string &table, std::unique_ptr<LoadedNetwork> &out) {
  // From here on out stays null unless SQLITE_OK is returned.
  out.reset();
  try {
    char *quoted = veskDoubleQuotedSql(table.c_str());
    if (quoted == nullptr) return SQLITE_NOMEM;
    // The order matters because the header is recognised only by being the first row.
    char *sql = sqlite3_mprintf("SELECT NetworkData FROM \"%w\".\"%s\" ORDER BY Id", schema.c_str(), quoted);
    free(quoted);
    if (sql == nullptr) return SQLITE_NOMEM;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_free(sql);
    // The low byte of an extended result code is its primary code, so extended out-of-memory codes
    // are caught too.
    if (rc != SQLITE_OK) return (rc & 0xFF) == SQLITE_NOMEM ? SQLITE_NOMEM : SQLITE_ERROR;
    std::unique_ptr<LoadedNetwork> net;
    bool first = true;
    // A network-data "table" that is a view leading back to a network table is no network.
    quorvex::ModuleReentry reentry(db);
    // When the nesting is too deep no row is read, but control still reaches the finalize after
    // the loop.
    rc = reentry.tooDeep() ? SQLITE_ERROR : SQLITE_OK;
    while (rc == SQLITE_OK) {
      const int step = sqlite3_step(stmt);
      if (step == SQLITE_DONE) break;
      if (step != SQLITE_ROW) {
        rc = (step & 0xFF) == SQLITE_NOMEM ? SQLITE_NOMEM : SQLITE_ERROR;
        break;
      }
      if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB) {
        rc = SQLITE_ERROR;
        break;
      }
      // SQLite gives a null pointer for an empty BLOB, which both parsers reject. The bytes last
      // only until the next step, so the parsers copy what they keep.
      const auto *blob = static_cast<const unsigned char *>(sqlite3_column_blob(stmt, 0));
      const int size = sqlite3_column_bytes(stmt, 0);
      try {
        if (first) {
          // A rejected header leaves net null. The next row, or the check after the loop if there
          // is none, turns that into SQLITE_ERROR.
          net = parseNetworkHeader(blob, size);
          first = false;
        } else if (net == nullptr || !parseNodeBlock(*net, blob, size)) {
          rc = SQLITE_ERROR;
        }
      } catch (...) {
        sqlite3_finalize(stmt);
        throw;
      }
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return rc;
    if (net == nullptr || !finishNetwork(*net)) return SQLITE_ERROR;
    // The arcs point into the node array, which no longer moves.
    out = std::move(net);
    return SQLITE_OK;
  } catch (const std::bad_alloc &) {
    return SQLITE_NOMEM;
  }
}

// Meant for integer ids: with text codes every node keeps the id -1. An empty network gives null.
const NetNode *findNodeById(const LoadedNetwork &net, std::int64_t id) {
  size_t lo = 0, hi = net.nodes.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const std::int64_t v = net.nodes[mid].id;
    if (v == id) return &net.nodes[mid];
    if (v < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The code must not be null, since it goes straight to strcmp. Bytes are compared, so upper and
// lower case differ.
const NetNode *findNodeByCode(const LoadedNetwork &net, const char *code) {
  size_t lo = 0, hi = net.nodes.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(net.nodes[mid].code.c_str(), code);
    if (c == 0) return &net.nodes[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

}  // namespace quorvex::vtables
