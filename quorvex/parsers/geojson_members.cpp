// GeoJSON members put in the grammar's order (see geojson_members.hpp).
#include "quorvex/parsers/geojson_members.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvex::parsers {

namespace {

// Deeper nesting than any geometry has; beyond it the text goes to the grammar unchanged.
constexpr int kMostDepth = 64;

int memberRank(const char *key, size_t length) {
  struct Rank {
    const char *key;
    int rank;
  };
  static const Rank ranks[] = {{"\"type\"", 0}, {"\"crs\"", 1},         {"\"bbox\"", 2},      {"\"properties\"", 3},
                               {"\"name\"", 4}, {"\"coordinates\"", 5}, {"\"geometries\"", 5}};
  for (const Rank &r : ranks)
    if (std::strlen(r.key) == length && std::memcmp(r.key, key, length) == 0) return r.rank;
  return 6;
}

// One walk over the text. With `dry` set nothing is written: the walk only finds out whether
// the text is well-formed and whether any object has its members out of the grammar's order.
class Reorder {
 public:
  Reorder(const char *text, size_t length, bool dry) : p_(text), end_(text + length), dry_(dry) {}

  bool unordered() const { return unordered_ || dropped_; }

  bool run(std::string &out) {
    if (!dry_) out.reserve(static_cast<size_t>(end_ - p_));
    for (;;) {
      skipBlanks();
      if (p_ == end_) return true;
      if (!value(out, 0)) return false;
    }
  }

 private:
  const char *p_;
  const char *end_;
  bool dry_;
  bool unordered_ = false;
  bool dropped_ = false;

  // In a dry walk the output holds at most the key being ranked.
  void put(std::string &out, char c) {
    if (!dry_) out += c;
  }
  void put(std::string &out, const char *from, size_t n) {
    if (!dry_) out.append(from, n);
  }

  void skipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) p_++;
  }

  bool string(std::string &out) {
    const char *start = p_++;
    while (p_ < end_ && *p_ != '"') {
      if (*p_ == '\\') {
        p_++;
        if (p_ == end_) return false;
      }
      p_++;
    }
    if (p_ == end_) return false;
    p_++;
    put(out, start, static_cast<size_t>(p_ - start));
    return true;
  }

  bool scalar(std::string &out) {
    const char *start = p_;
    while (p_ < end_ && std::strchr(",:[]{}\" \t\r\n", *p_) == nullptr) p_++;
    if (p_ == start) return false;
    put(out, start, static_cast<size_t>(p_ - start));
    return true;
  }

  bool array(std::string &out, int depth) {
    put(out, *p_++);
    skipBlanks();
    if (p_ < end_ && *p_ == ']') {
      put(out, *p_++);
      return true;
    }
    for (;;) {
      if (!value(out, depth + 1)) return false;
      skipBlanks();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        put(out, *p_++);
        return true;
      }
      if (*p_ != ',') return false;
      put(out, *p_++);
      skipBlanks();
    }
  }

  struct Member {
    int rank;
    size_t begin, end;  // the member's text "key":value in the output
  };

  // Whether the grammar has a place for a member of this rank in an object with these ranks:
  // a geometry (it has coordinates or geometries) keeps its type, coordinates or geometries
  // and, at the top only, its crs and bbox; the crs object and its properties keep their type,
  // properties and name. Everything else is a foreign member (an "id", "properties" or any
  // other) that carries nothing the geometry is made of, and is left out.
  static bool kept(int rank, bool geometry, int depth) {
    if (geometry) return rank == 0 || rank == 5 || (depth == 0 && (rank == 1 || rank == 2));
    return rank == 0 || rank == 3 || rank == 4;
  }

  bool object(std::string &out, int depth) {
    put(out, *p_++);
    const size_t first = out.size();
    std::vector<Member> members;
    int lastRank = -1;
    skipBlanks();
    if (p_ < end_ && *p_ == '}') {
      put(out, *p_++);
      return true;
    }
    for (;;) {
      skipBlanks();
      if (p_ == end_ || *p_ != '"') return false;
      const size_t begin = out.size();
      const char *key = p_;
      if (!string(out)) return false;
      const int rank = memberRank(key, static_cast<size_t>(p_ - key));
      if (rank < lastRank) unordered_ = true;
      lastRank = rank;
      skipBlanks();
      if (p_ == end_ || *p_ != ':') return false;
      put(out, *p_++);
      skipBlanks();
      if (!value(out, depth + 1)) return false;
      members.push_back({rank, begin, out.size()});
      skipBlanks();
      if (p_ == end_) return false;
      if (*p_ == '}') break;
      if (*p_ != ',') return false;
      put(out, *p_++);
    }
    const bool geometry = std::any_of(members.begin(), members.end(), [](const Member &m) { return m.rank == 5; });
    const size_t all = members.size();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [&](const Member &m) { return !kept(m.rank, geometry, depth); }),
                  members.end());
    if (members.size() != all) dropped_ = true;
    auto byRank = [](const Member &a, const Member &b) { return a.rank < b.rank; };
    if (!dry_ && (members.size() != all || !std::is_sorted(members.begin(), members.end(), byRank))) {
      std::string text(out, first);
      std::stable_sort(members.begin(), members.end(), byRank);
      out.resize(first);
      for (size_t i = 0; i < members.size(); i++) {
        if (i > 0) out += ',';
        out.append(text, members[i].begin - first, members[i].end - members[i].begin);
      }
    }
    put(out, *p_++);
    return true;
  }

  bool value(std::string &out, int depth) {
    if (depth > kMostDepth || p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': return string(out);
      default: return scalar(out);
    }
  }
};

}  // namespace

bool geoJsonInGrammarOrder(const char *text, size_t length, std::string &ordered) {
  std::string none;
  Reorder look(text, length, true);
  if (!look.run(none) || !look.unordered()) return false;
  ordered.clear();
  return Reorder(text, length, false).run(ordered);
}

}  // namespace quorvex::parsers
