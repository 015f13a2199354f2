// DBF values, fields and lists, and the conversion of one field's bytes into a value.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <string>

#include "test_support.hpp"
#include "quorvex/formats/formats_internal.hpp"

using namespace formats_test;

namespace {

// Feeds single fields, built byte by byte, to the DBF field parser and checks the kind and content
// of the value it leaves in the field. One helper builds a record around the bytes, runs the
// parser with an iconv descriptor to UTF-8, and copies the result out before the field is freed;
// the tables of cases go through it. The remaining tests work on fields and lists directly and
// check who owns what: setting a value replaces the old one, a clone shares no memory with its
// source, and a reset empties a list without removing its fields.
struct Converter {
  iconv_t cd;
  explicit Converter(const char *from) : cd(iconv_open("UTF-8", from)) {}
  ~Converter() { iconv_close(cd); }
};

// Parses bytes as one field of the given type at offset 0 of a record.
struct Parsed {
  int result;
  bool hasValue;
  // A copy whose Text is always null; the characters are in text below.
  veskValue value;
  std::string text;
};

Parsed parse(char type, const std::string &bytes, unsigned char decimals = 0, const char *charset = "CP1252") {
  Converter conv(charset);
  // The blank in front is the deletion flag. Field offsets count from the byte after it, so offset
  // 0 is the first byte given.
  std::string record = " " + bytes;
  veskDbfField *f =
      veskAllocDbfField("f", static_cast<unsigned char>(type), 0, static_cast<unsigned char>(bytes.size()), decimals);
  Parsed p{};
  p.result = quorvex::parse_dbf_field(reinterpret_cast<const unsigned char *>(record.data()), conv.cd, f);
  p.hasValue = f->Value != nullptr;
  if (p.hasValue) {
    // The field owns its value and is freed below. The text is therefore copied into a string, and
    // the pointer in the copied struct cleared so that it cannot dangle.
    p.value = *f->Value;
    if (f->Value->Text) p.text = f->Value->Text;
    p.value.Text = nullptr;
  }
  veskFreeDbfField(f);
  return p;
}

// Gives -1 for a refused date; the Julian days of the accepted years are far above zero, so the
// two cannot be confused.
double julian(int y, int m, int d) {
  double j = -1;
  return quorvex::dbf_date_to_julian(y, m, d, &j) ? j : -1;
}

TEST(DbfFieldParse, NumbersLogicalsAndText) {
  struct Case {
    char type;
    std::string bytes;
    unsigned char decimals;
    // The kind decides which of the next members is compared; the others are left at 0 or null.
    short kind;
    long long integer;
    double real;
    const char *text;
  } cases[] = {
      {'N', "   42", 0, VESK_INT_VALUE, 42, 0, nullptr},
      // Five blanks give the integer 0, not NULL; so does a '*' fill or text without digits.
      {'N', "     ", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'N', "*****", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'N', "  abc", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'N', std::string(" 12\0\0", 5), 0, VESK_INT_VALUE, 12, 0, nullptr},
      {'N', std::string("   \0\0", 5), 2, VESK_DOUBLE_VALUE, 0, 0.0, nullptr},
      {'N', std::string("\0  12", 5), 0, VESK_NULL_VALUE, 0, 0, nullptr},
      {'N', std::string("\0\0\0\0\0", 5), 0, VESK_NULL_VALUE, 0, 0, nullptr},
      {'N', "  -17", 0, VESK_INT_VALUE, -17, 0, nullptr},
      {'N', "1234567890123456789", 0, VESK_DOUBLE_VALUE, 0, 1234567890123456789.0, nullptr},
      {'N', "     12.50", 2, VESK_DOUBLE_VALUE, 0, 12.5, nullptr},
      {'N', "99999999999999999999999", 0, VESK_DOUBLE_VALUE, 0, 1e23, nullptr},
      {'F', "  -3.25e2", 0, VESK_DOUBLE_VALUE, 0, -325.0, nullptr},
      // Text that is no whole number reads as the number it begins with, or 0.
      {'F', "   abc", 0, VESK_DOUBLE_VALUE, 0, 0.0, nullptr},
      {'F', "     1,5", 1, VESK_DOUBLE_VALUE, 0, 1.0, nullptr},
      {'F', " 1.5 2.5", 1, VESK_DOUBLE_VALUE, 0, 1.5, nullptr},
      {'N', "     1e5", 0, VESK_INT_VALUE, 100000, 0, nullptr},
      {'N', "-1.5E+02", 0, VESK_INT_VALUE, -150, 0, nullptr},
      {'N', "  1.5e-1", 0, VESK_DOUBLE_VALUE, 0, 0.15, nullptr},
      {'N', "   12abc", 0, VESK_INT_VALUE, 12, 0, nullptr},
      {'N', "  -3,75", 0, VESK_INT_VALUE, -3, 0, nullptr},
      {'N', "    +7  ", 0, VESK_INT_VALUE, 7, 0, nullptr},
      {'N', "   1e5  ", 2, VESK_DOUBLE_VALUE, 0, 100000.0, nullptr},
      {'F', "        ", 0, VESK_DOUBLE_VALUE, 0, 0.0, nullptr},
      {'F', std::string("\0       ", 8), 0, VESK_NULL_VALUE, 0, 0, nullptr},
      // L is 1 for 1, t, T, Y and y and 0 for any other byte; a leading NUL is NULL.
      {'L', "?", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'L', " ", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'L', "x", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'L', "t", 0, VESK_INT_VALUE, 1, 0, nullptr},
      {'L', std::string("\0", 1), 0, VESK_NULL_VALUE, 0, 0, nullptr},
      {'L', "f", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'L', "1", 0, VESK_INT_VALUE, 1, 0, nullptr},
      {'L', "y", 0, VESK_INT_VALUE, 1, 0, nullptr},
      {'L', "T", 0, VESK_INT_VALUE, 1, 0, nullptr},
      {'L', "N", 0, VESK_INT_VALUE, 0, 0, nullptr},
      {'C', "  ab    ", 0, VESK_TEXT_VALUE, 0, 0, "  ab"},
      {'C', "        ", 0, VESK_TEXT_VALUE, 0, 0, ""},
      {'C', "caf\xe9", 0, VESK_TEXT_VALUE, 0, 0, "caf\xc3\xa9"},
      {'M', "0000000001", 0, VESK_NULL_VALUE, 0, 0, nullptr},
  };
  // For N the text and the decimals together choose the kind: "1e5" with 0 decimals is the integer
  // 100000, with 2 decimals the double 100000.0. "1.5e-1" is a double even with 0 decimals, and so
  // is the 19-digit number, although it would fit 64 bits.
  for (const auto &c : cases) {
    const Parsed p = parse(c.type, c.bytes, c.decimals);
    // The result is 1 for NULL cases as well: a field without a usable value is no failure, and it
    // still gets a value object of the null kind.
    ASSERT_EQ(p.result, 1) << c.bytes;
    ASSERT_TRUE(p.hasValue) << c.bytes;
    EXPECT_EQ(p.value.Kind, c.kind) << c.type << " '" << c.bytes << "'";
    if (c.kind == VESK_INT_VALUE) {
      EXPECT_EQ(p.value.Integer, c.integer) << c.bytes;
    }
    if (c.kind == VESK_DOUBLE_VALUE) {
      EXPECT_DOUBLE_EQ(p.value.Real, c.real) << c.bytes;
    }
    if (c.text) {
      EXPECT_EQ(p.text, c.text);
    }
  }
}

// A number field holds finite numbers only: an infinity or not-a-number, however spelled, is
// no value.
TEST(DbfFieldParse, NumbersThatAreNotFiniteAreNull) {
  const char *const texts[] = {"inf",    "-inf", "+inf", "infinity", "INF",    "1e999",
                               "-1e999", "nan",  "NaN",  "1.#QNAN",  "-1.#IND"};
  for (const char *text : texts) {
    // Both settings are tried because an N field without decimals may become an integer and one
    // with decimals a double; neither way may let such a number through.
    for (const unsigned char decimals : {0, 2}) {
      for (const char type : {'N', 'F'}) {
        std::string bytes(text);
        // Right-aligns the text in a field of 10 bytes: "inf" gets 7 blanks. The longest text has
        // 8 characters, so the unsigned subtraction cannot wrap.
        bytes.insert(0, 10 - bytes.size(), ' ');
        const Parsed p = parse(type, bytes, decimals);
        ASSERT_EQ(p.result, 1) << text;
        EXPECT_EQ(p.value.Kind, VESK_NULL_VALUE) << type << " '" << text << "' decimals " << int(decimals);
      }
    }
  }
  // Finite neighbours still read.
  EXPECT_DOUBLE_EQ(parse('F', "   1e308").value.Real, 1e308);
  EXPECT_EQ(parse('N', "    -1e5").value.Integer, -100000);
}

TEST(DbfFieldParse, Dates) {
  struct Case {
    std::string bytes;
    double expect;  // -1: null
  } cases[] = {
      {"19700101", 2440587.5},
      {"20000229", julian(2000, 3, 1) - 1},
      {"20010229", -1},
      {"18991231", -1},
      {std::string("1970010\0", 8), -1},
      {"        ", -1},
      {"24001231", julian(2400, 12, 31)},
      {"2024023X", -1},
      {"20241301", -1},
      {" 2024021", -1},
      {"2024-2-1", -1},
  };
  // Eight digits that form a real date are needed: a blank, a dash, a letter or a NUL among them
  // gives NULL, as does 29 February 2001. 1 January 1970 is 2440587.5, the half because Julian
  // days begin at noon.
  for (const auto &c : cases) {
    const Parsed p = parse('D', c.bytes);
    ASSERT_EQ(p.result, 1);
    if (c.expect < 0) {
      EXPECT_EQ(p.value.Kind, VESK_NULL_VALUE) << c.bytes;
    } else {
      EXPECT_EQ(p.value.Kind, VESK_DOUBLE_VALUE) << c.bytes;
      EXPECT_DOUBLE_EQ(p.value.Real, c.expect) << c.bytes;
    }
  }
  // Every month's last day is valid and the next is not; 1900 counts as a leap year.
  EXPECT_GT(julian(1900, 2, 29), 0);
  EXPECT_EQ(julian(2023, 4, 31), -1);
  EXPECT_EQ(julian(2023, 13, 1), -1);
  EXPECT_EQ(julian(2401, 1, 1), -1);
  EXPECT_EQ(julian(2024, 1, 0), -1);
  EXPECT_DOUBLE_EQ(julian(1970, 1, 2) - julian(1970, 1, 1), 1.0);
}

TEST(DbfFieldParse, InvalidTextReadsAsItsBytes) {
  // Converting UTF-8 to UTF-8 changes no valid text but still rejects malformed bytes.
  Converter conv("UTF-8");
  const std::string record = std::string(" ") + "\xc3\x28  ";
  veskDbfField *f = veskAllocDbfField("f", 'C', 0, 4, 0);
  // An earlier value, which the parser has to replace.
  veskSetIntValue(f, 7);
  EXPECT_EQ(quorvex::parse_dbf_field(reinterpret_cast<const unsigned char *>(record.data()), conv.cd, f), 1);
  ASSERT_NE(f->Value, nullptr);
  ASSERT_EQ(f->Value->Kind, VESK_BLOB_VALUE);
  // In a blob value Integer holds the number of bytes, so the string is built with that length and
  // not up to a NUL. The two blanks that fill the field are gone: 2 bytes remain of 4.
  EXPECT_EQ(std::string(f->Value->Text, static_cast<std::size_t>(f->Value->Integer)), "\xc3\x28");
  // The clone has to carry the length along with its own copy of the bytes.
  veskValue *copy = veskCloneValue(f->Value);
  ASSERT_EQ(copy->Kind, VESK_BLOB_VALUE);
  EXPECT_EQ(std::string(copy->Text, static_cast<std::size_t>(copy->Integer)), "\xc3\x28");
  veskFreeValue(copy);
  // The converter is ready for the next field afterwards.
  const std::string next = std::string(" ") + "ok  ";
  // The same descriptor is used again: iconv keeps state between calls, and the failed conversion
  // must not spoil the next field.
  EXPECT_EQ(quorvex::parse_dbf_field(reinterpret_cast<const unsigned char *>(next.data()), conv.cd, f), 1);
  ASSERT_EQ(f->Value->Kind, VESK_TEXT_VALUE);
  EXPECT_STREQ(f->Value->Text, "ok");
  veskFreeDbfField(f);
}

TEST(DbfList, ValidityCloneAndReset) {
  EXPECT_EQ(veskIsValidDbfList(nullptr), 0);
  // The list owns the fields added to it; a and b below are borrowed pointers and are never freed
  // here.
  ListPtr list(veskAllocDbfList());
  EXPECT_EQ(veskIsValidDbfList(list.get()), 1);
  EXPECT_EQ(veskAddDbfField(nullptr, "x", 'C', 0, 1, 0), nullptr);
  veskDbfField *a = veskAddDbfField(list.get(), "a", 'C', 0, 4, 0);
  veskDbfField *b = veskAddDbfField(list.get(), "b", 'N', 4, 6, 2);
  EXPECT_EQ(list->First, a);
  EXPECT_EQ(list->Last, b);
  // Just the first field gets a value, so that the clone is checked for one with a value and one
  // without.
  veskSetStrValue(a, "text");
  list->RowId = 9;
  list->Geometry = veskAllocGeomColl();
  veskAddPointToGeomColl(list->Geometry, 1, 2);

  // Geometry and text must be at other addresses than in the source, since each list frees its
  // own.
  ListPtr copy(veskCloneDbfEntity(list.get()));
  EXPECT_EQ(copy->RowId, 9);
  ASSERT_NE(copy->Geometry, nullptr);
  EXPECT_NE(copy->Geometry, list->Geometry);
  EXPECT_EQ(copy->Geometry->FirstPoint->Y, 2);
  ASSERT_NE(copy->First->Value, nullptr);
  EXPECT_STREQ(copy->First->Value->Text, "text");
  EXPECT_NE(copy->First->Value->Text, a->Value->Text);
  EXPECT_EQ(copy->Last->Value, nullptr);
  EXPECT_EQ(copy->Last->Decimals, 2);

  // The reset frees geometry and values but keeps the row id and the fields, so a can still be
  // read.
  veskResetDbfEntity(list.get());
  EXPECT_EQ(list->RowId, 9);
  EXPECT_EQ(list->Geometry, nullptr);
  EXPECT_EQ(a->Value, nullptr);

  // One memo field is enough to make a list invalid, although adding it is allowed.
  veskAddDbfField(list.get(), "memo", 'M', 10, 10, 0);
  EXPECT_EQ(veskIsValidDbfList(list.get()), 0);
}

TEST(DbfList, ValuesAreReplacedAndCloned) {
  veskDbfField *f = veskAllocDbfField("f", 'N', 0, 5, 0);
  // Cloned before a value is set, so the clone has none either.
  veskDbfField *bare = veskCloneDbfField(f);
  EXPECT_EQ(bare->Value, nullptr);
  veskSetDoubleValue(f, 2.5);
  veskSetNullValue(f);
  veskValue *null_copy = veskCloneValue(f->Value);
  EXPECT_EQ(null_copy->Kind, VESK_NULL_VALUE);
  veskSetIntValue(f, -4);
  veskDbfField *copy = veskCloneDbfField(f);
  EXPECT_EQ(copy->Value->Integer, -4);
  veskFreeValue(null_copy);
  // Both free functions accept null.
  veskFreeValue(nullptr);
  veskFreeDbfField(nullptr);
  veskFreeDbfField(copy);
  veskFreeDbfField(bare);
  veskFreeDbfField(f);
}

}  // namespace
