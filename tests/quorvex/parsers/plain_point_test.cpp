// The plain-point reading of WKT against the grammar: a table of texts at the edges of what it
// takes, then seeded texts made of the pieces a point text has (valid, near-valid and broken),
// each read both ways. Whenever the plain reading takes a text its point must be the grammar's
// in every field, and every text it declines goes through the grammar as before; the public
// entry must always answer what the grammar answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "describe.h"
#include "quorvex/parsers/parsers.h"
#include "quorvex/parsers/wkt_point.h"

using parsers_test::describe;

namespace {

// Every field of a result, rectangles included, and the links of its point.
std::string fields(const veskGeomColl *g) {
  if (g == nullptr) return "NULL";
  std::string out = describe(g);
  for (double v : {g->MinX, g->MinY, g->MaxX, g->MaxY}) {
    out += ' ';
    parsers_test::put_number(out, v);
  }
  for (const veskPoint *p = g->FirstPoint; p != nullptr; p = p->Next) {
    out += " z";
    parsers_test::put_number(out, p->Z);
    out += " m";
    parsers_test::put_number(out, p->M);
    out += p->Prev == nullptr ? " unlinked" : " prev";
    out += p == g->LastPoint ? " last" : "";
  }
  out += g->Next == nullptr ? "" : " next";
  return out;
}

std::string take(veskGeomColl *g) {
  std::string d = fields(g);
  veskFreeGeomColl(g);
  return d;
}

struct Outcome {
  bool taken = false;
  std::string plain, grammar, entry;
};

Outcome both(const std::string &text) {
  Outcome o;
  veskGeomColl *g = nullptr;
  o.taken = quorvex::parsers::readPlainWktPoint(text.c_str(), &g);
  o.plain = take(g);
  o.grammar = take(quorvex::parsers::parseWktByGrammar(text.c_str()));
  o.entry = take(veskParseWkt(text.c_str(), -1));
  return o;
}

TEST(PlainWktPoint, Table) {
  const struct {
    const char *text;
    bool taken;  // by the plain reading
    bool valid;  // for the grammar
  } cases[] = {
      {"POINT(1 2)", true, true},
      {"point (1.5 -2.25)", true, true},
      {"\n\t POINT \r( +1e3\n.5 ) \n", true, true},
      {"Point(1. -.5E-2)", true, true},
      {"POINT(-0 0)", true, true},
      {"POINT(1e400 2)", false, false},  // beyond the double range
      {"POINT(1-2)", false, true},       // a sign starts the second number
      {"POINT(1 2 3)", false, false},    // three values need POINT Z
      {"POINT Z(1 2 3)", false, true},
      {"POINTM(1 2 3)", false, true},
      {"POINT(1.2.3 4)", false, false},  // a number run on into a second point
      {"POINT(1e 2)", false, false},
      {"POINT(1 2e)", false, false},
      {"POINT(1 2))", false, false},
      {"POINT(1 2) x", false, false},
      {"POINT(1,2)", false, false},
      {"POINT(. 2)", false, false},
      {"POINT()", false, false},
      {"POINT(1 2", false, false},
      {"POINTS(1 2)", false, false},
      {"POINT\f(1 2)", false, false},  // not white space to the scanner
      {"MULTIPOINT(1 2)", false, true},
      {"", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome o = both(c.text);
    EXPECT_EQ(o.taken, c.taken);
    EXPECT_EQ(o.grammar != "NULL", c.valid) << o.grammar;
    if (o.taken) {
      EXPECT_EQ(o.plain, o.grammar);
    }
    EXPECT_EQ(o.entry, o.grammar);
  }
}

// Texts from the pieces of a point text, each piece one of the usual spellings or, now and
// then, an odd one, and some pieces dropped, doubled or swapped for a stray one, so that many
// texts are plain points, many are near one and many are broken.
std::string generated(std::mt19937_64 &rng) {
  struct Choices {
    std::vector<std::string> usual, odd;
  };
  static const Choices keywords = {{"POINT", "point", "PoInT"},
                                   {"POINT Z", "POINTM", "POINT ZM", "POIN", "MULTIPOINT", "LINESTRING", "POINTX"}};
  static const Choices spaces = {{"", " ", "  ", "\t", "\n", "\r\n", " \t "}, {"\f", "\v", "\x80"}};
  static const Choices numbers = {{"0", "-0", "1", "+1", "-17", "1.", ".5", "-.5", "+.25", "3.14159", "1e5", "1E-5",
                                   "2e+3", "1.5e10", "1e-400", "12345678901234567890",
                                   "0.1000000000000000055511151231257827"},
                                  {"1e400", "-1e400", "1.2.3", "1..2", "1e", "e5", ".", "-", "+", "1-2", "nan", "inf",
                                   "0x10"}};
  static const std::vector<std::string> stray = {"(", ")", ",", "x", ";", "Z", "M", "1", " "};
  std::uniform_int_distribution<size_t> pick(0, 1000);
  auto any = [&](const Choices &c) {
    const std::vector<std::string> &v = pick(rng) % 5 == 0 ? c.odd : c.usual;
    return v[pick(rng) % v.size()];
  };
  std::vector<std::string> pieces = {any(spaces), any(keywords), any(spaces), "(", any(spaces), any(numbers),
                                     any(spaces), any(numbers),  any(spaces), ")", any(spaces)};
  // The usual separator between the two numbers.
  if (pieces[6].empty() && pick(rng) % 4 != 0) pieces[6] = " ";
  const int edits = pick(rng) % 2 == 0 ? 0 : static_cast<int>(1 + pick(rng) % 3);
  for (int e = 0; e < edits && !pieces.empty(); e++) {
    const size_t at = pick(rng) % pieces.size();
    switch (pick(rng) % 4) {
      case 0: pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 1: pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces[at]); break;
      case 2: pieces[at] = stray[pick(rng) % stray.size()]; break;
      default: pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), any(numbers)); break;
    }
  }
  std::string text;
  for (const std::string &p : pieces) text += p;
  return text;
}

TEST(PlainWktPoint, AgreesWithTheGrammarOnGeneratedTexts) {
  std::mt19937_64 rng(20261229);
  int taken = 0, declinedValid = 0, declinedBroken = 0;
  for (int i = 0; i < 60000; i++) {
    const std::string text = generated(rng);
    const Outcome o = both(text);
    if (o.taken) {
      taken++;
      ASSERT_EQ(o.plain, o.grammar) << "text: \"" << text << "\"";
    } else {
      (o.grammar == "NULL" ? declinedBroken : declinedValid)++;
    }
    ASSERT_EQ(o.entry, o.grammar) << "text: \"" << text << "\"";
  }
  // The generator reaches all three outcomes often, so that the comparison means something.
  EXPECT_GT(taken, 3000);
  EXPECT_GT(declinedValid, 200);
  EXPECT_GT(declinedBroken, 5000);
}

// A type asked for is checked on the plain reading's result as on the grammar's.
TEST(PlainWktPoint, DeclaredTypeAskedFor) {
  EXPECT_EQ(take(veskParseWkt("POINT(1 2)", VESK_POINT)), take(quorvex::parsers::parseWktByGrammar("POINT(1 2)")));
  EXPECT_EQ(veskParseWkt("POINT(1 2)", VESK_LINESTRING), nullptr);
}

}  // namespace
