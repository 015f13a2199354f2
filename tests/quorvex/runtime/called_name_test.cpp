// A function registered under several names (an ST_ alias, a long and a short spelling) names
// in its error the name it was called by, never another name of the same callback.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quorvex/runtime/connection_cache.h"
#include "quorvex/runtime/registry.h"
#include "tests/quorvex/quorvex_connection.h"

namespace {

using quorvex::SqlRegistration;

struct Connection : quorvex_test::QuorvexConnection {
  // The error text of a statement, or "" when it ran.
  std::string error(const std::string &sql) const {
    char *err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string out = rc == SQLITE_OK ? "" : (err != nullptr ? err : "error");
    sqlite3_free(err);
    return out;
  }
};

// Every group of registrations that share one callback and argument count under two or more
// names: name and argument count -> the names of its group.
std::map<std::pair<std::string, int>, std::set<std::string>> aliasGroups() {
  std::map<std::pair<const void *, int>, std::set<std::string>> byCallback;
  for (const SqlRegistration &r : quorvex::sqlRegistrations()) {
    if (r.relaxedOnly) continue;
    const void *callback = r.scalar != nullptr ? reinterpret_cast<const void *>(r.scalar)
                                               : reinterpret_cast<const void *>(r.step);
    byCallback[{callback, r.argCount}].insert(r.name);
  }
  std::map<std::pair<std::string, int>, std::set<std::string>> out;
  for (const auto &[key, names] : byCallback)
    if (names.size() > 1)
      for (const std::string &n : names) out[{n, key.second}] = names;
  return out;
}

std::string line(int vertices, double step) {
  std::string wkt = "LINESTRING(";
  for (int i = 0; i < vertices; i++) {
    if (i > 0) wkt += ",";
    wkt += std::to_string(i * step) + " " + std::to_string(i % 2);
  }
  return "GeomFromText('" + wkt + ")')";
}

bool wordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_'; }

// No other name of the group stands as a function name ("Name()") in the error text.
void expectNamesOnly(const std::string &error, const std::string &called, const std::set<std::string> &group) {
  for (const std::string &other : group) {
    if (other == called) continue;
    const std::string mark = other + "()";
    for (size_t at = error.find(mark); at != std::string::npos; at = error.find(mark, at + 1))
      EXPECT_TRUE(at > 0 && wordChar(error[at - 1])) << called << " named " << other << ": " << error;
  }
}

struct Case {
  const char *name;  // one name of the group; every name of its group is called
  int argCount;
  std::string args;
};

TEST(CalledName, ErrorsNameTheNameUsed) {
  const auto groups = aliasGroups();
  const std::string square = "BuildMbr(0, 0, 10000, 10000)";
  const Case cases[] = {
      {"MaxDistance", 2, line(10001, 1) + ", " + line(10001, 1)},
      {"HausdorffDistance", 2, line(6000, 1) + ", " + line(6000, 1)},
      {"SharedPaths", 2, line(1600, 1) + ", " + line(1600, 1)},
      {"DelaunayTriangulation", 1, line(20001, 1)},
      {"VoronojDiagram", 1, line(20001, 1)},
      {"ConcaveHull", 1, line(16001, 1)},
      {"SquareGrid", 2, square + ", 1"},
      {"TriangularGrid", 2, square + ", 1"},
      {"HexagonalGrid", 2, square + ", 1"},
      {"Segmentize", 2, "GeomFromText('LINESTRING(0 0, 10000000 0)'), 0.001"},
      {"Line_Interpolate_Equidistant_Points", 2, "GeomFromText('LINESTRING(0 0, 1000000000 0)'), 1"},
  };
  Connection c;
  for (const Case &k : cases) {
    const auto group = groups.find({k.name, k.argCount});
    ASSERT_NE(group, groups.end()) << k.name << " is registered under one name only";
    for (const std::string &name : group->second) {
      const std::string error = c.error("SELECT " + name + "(" + k.args + ")");
      EXPECT_NE(error.find(name + "() error"), std::string::npos) << name << ": " << error;
      expectNamesOnly(error, name, group->second);
    }
  }
}

// Every aliased registration, over arguments of every type: whatever error a call gives, it
// names no other name of its group.
TEST(CalledName, NoAliasNamesItsTwin) {
  const auto groups = aliasGroups();
  ASSERT_GT(groups.size(), 200u);
  const char *values[] = {"NULL",
                          "'x'",
                          "-1",
                          "2.5",
                          "x'00'",
                          "MakePoint(1, 2)",
                          "GeomFromText('LINESTRING(0 0, 1 1)')",
                          "BuildMbr(0, 0, 1, 1)"};
  Connection c;
  size_t calls = 0, errors = 0;
  for (const auto &[signature, group] : groups) {
    const auto &[name, argCount] = signature;
    for (const char *v : values) {
      std::string args;
      for (int i = 0; i < argCount; i++) args += (i > 0 ? ", " : "") + std::string(v);
      const std::string error = c.error("SELECT " + name + "(" + args + ")");
      calls++;
      if (error.empty()) continue;
      errors++;
      expectNamesOnly(error, name, group);
    }
  }
  EXPECT_GT(calls, 1500u);
  RecordProperty("errors", static_cast<int>(errors));
}

}  // namespace
