// Typed values, fields and field lists of DBF records, and the conversion of one field's
// bytes into a value, shared by the shapefile and DBF readers.
#include <iconv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "quorvex/formats/formats.h"
#include "quorvex/geometry/geometry_ops.h"
#include "quorvex/runtime/numbers.h"
#include "quorvex/runtime/text_copy.h"
#include "quorvex/formats/formats_internal.hpp"

namespace {

// A copy of text, an empty one for NULL.
char *copyOrEmpty(const char *text) { return quorvex::copyText(text != nullptr ? text : ""); }

veskValue *newValue(short kind) {
  veskValue *v = static_cast<veskValue *>(std::calloc(1, sizeof(veskValue)));
  if (v != nullptr) v->Kind = kind;
  return v;
}

void replaceValue(veskDbfField *field, veskValue *value) {
  veskFreeValue(field->Value);
  field->Value = value;
}

// Decimal integer as the field reader wants it: blanks skipped, optional sign, digits up to
// the first other character; overflow saturates instead of wrapping.
long long parseInteger(const char *p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  unsigned long long value = 0;
  const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
  for (; *p >= '0' && *p <= '9'; p++) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (value > (limit - digit) / 10) {
      value = limit;
      for (; *p >= '0' && *p <= '9'; p++) {
      }
      break;
    }
    value = value * 10 + digit;
  }
  if (negative) return value == 9223372036854775808ULL ? (-9223372036854775807LL - 1) : -static_cast<long long>(value);
  return static_cast<long long>(value);
}

// A number field that holds no number: blanks, NUL padding after them and the '*' that some
// writers fill an empty or overflowing number with. Such a field reads as 0: a number field
// holds no NULL unless it starts with a NUL byte.
bool holdsNoNumber(const char *text, int length) {
  for (int i = 0; i < length; i++)
    if (text[i] != ' ' && text[i] != '\0' && text[i] != '*') return false;
  return true;
}

// The field's text without the blanks (and NUL padding) around it.
std::string_view trimmedField(const char *text, int length) {
  int begin = 0, end = length;
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) begin++;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\0')) end--;
  return {text + begin, static_cast<std::size_t>(end - begin)};
}

// What a number field's text (blanks removed) holds as a whole.
enum class NumberForm { Finite, NotFinite, Other };

// The number the whole field holds (exponent forms included): Finite with its value, NotFinite
// for an infinity or not-a-number however spelled ("inf", "1e999", "nan"), Other when anything
// but one number stands between the blanks: a decimal comma, letters, a second sign.
NumberForm wholeNumber(std::string_view text, double *out) {
  if (text.empty()) return NumberForm::Other;
  std::size_t consumed = 0;
  const double value = veskParseNumberN(text.data(), text.size(), &consumed);
  if (consumed != text.size()) return NumberForm::Other;
  if (!std::isfinite(value)) return NumberForm::NotFinite;
  *out = value;
  return NumberForm::Finite;
}

// An integer field's value: digits with an optional sign read exactly; any other number form
// (1e5, 12.0) as its double, kept an integer when it is a whole number in range. Infinities
// are no value a number field can hold (NULL); any other text reads as its leading digits, and
// text without digits as 0.
void setIntegerField(veskDbfField *field, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
    veskSetIntValue(field, parseInteger(std::string(text).c_str()));
    return;
  }
  double value = 0;
  switch (wholeNumber(text, &value)) {
    case NumberForm::NotFinite: veskSetNullValue(field); return;
    case NumberForm::Other: veskSetIntValue(field, parseInteger(std::string(text).c_str())); return;
    case NumberForm::Finite: break;
  }
  if (value == std::trunc(value) && value >= -9.2e18 && value <= 9.2e18)
    veskSetIntValue(field, static_cast<long long>(value));
  else
    veskSetDoubleValue(field, value);
}

// A real field's value: the number the whole field holds (NULL for an infinity); any other
// text reads as the number it begins with, and text without a number as 0.
void setRealField(veskDbfField *field, std::string_view text) {
  double value = 0;
  switch (wholeNumber(text, &value)) {
    case NumberForm::Finite: veskSetDoubleValue(field, value); return;
    case NumberForm::NotFinite: veskSetNullValue(field); return;
    case NumberForm::Other: break;
  }
  std::size_t consumed = 0;
  value = text.empty() ? 0.0 : veskParseNumberN(text.data(), text.size(), &consumed);
  veskSetDoubleValue(field, consumed > 0 && std::isfinite(value) ? value : 0.0);
}

// Two to four decimal digits, nothing else; -1 otherwise.
// The raw bytes of a text field the converter refused.
void setBlobField(veskDbfField *field, const char *bytes, std::size_t n) {
  veskValue *v = newValue(VESK_BLOB_VALUE);
  if (v != nullptr) {
    v->Text = static_cast<char *>(std::malloc(n + 1));
    if (v->Text == nullptr) {
      std::free(v);
      v = nullptr;
    } else {
      std::memcpy(v->Text, bytes, n);
      v->Text[n] = '\0';
      v->Integer = static_cast<long long>(n);
    }
  }
  replaceValue(field, v);
}

int dateComponent(const char *text, int n) {
  int value = 0;
  for (int i = 0; i < n; i++) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

extern "C" {

void veskFreeValue(veskValue *value) {
  if (value == nullptr) return;
  std::free(value->Text);
  std::free(value);
}

void veskSetNullValue(veskDbfField *field) { replaceValue(field, newValue(VESK_NULL_VALUE)); }

void veskSetIntValue(veskDbfField *field, long long value) {
  veskValue *v = newValue(VESK_INT_VALUE);
  if (v != nullptr) v->Integer = value;
  replaceValue(field, v);
}

void veskSetDoubleValue(veskDbfField *field, double value) {
  veskValue *v = newValue(VESK_DOUBLE_VALUE);
  if (v != nullptr) v->Real = value;
  replaceValue(field, v);
}

void veskSetStrValue(veskDbfField *field, const char *text) {
  veskValue *v = newValue(VESK_TEXT_VALUE);
  if (v != nullptr) {
    v->Text = copyOrEmpty(text);
    if (v->Text == nullptr) {
      std::free(v);
      v = nullptr;
    }
  }
  replaceValue(field, v);
}

veskValue *veskCloneValue(const veskValue *value) {
  if (value == nullptr) return newValue(VESK_NULL_VALUE);
  switch (value->Kind) {
    case VESK_INT_VALUE: {
      veskValue *v = newValue(VESK_INT_VALUE);
      if (v != nullptr) v->Integer = value->Integer;
      return v;
    }
    case VESK_DOUBLE_VALUE: {
      veskValue *v = newValue(VESK_DOUBLE_VALUE);
      if (v != nullptr) v->Real = value->Real;
      return v;
    }
    case VESK_TEXT_VALUE: {
      veskValue *v = newValue(VESK_TEXT_VALUE);
      if (v == nullptr) return nullptr;
      v->Text = copyOrEmpty(value->Text);
      if (v->Text == nullptr) {
        std::free(v);
        return nullptr;
      }
      return v;
    }
    case VESK_BLOB_VALUE: {
      veskValue *v = newValue(VESK_BLOB_VALUE);
      if (v == nullptr) return nullptr;
      const std::size_t n = value->Text != nullptr && value->Integer > 0 ? static_cast<std::size_t>(value->Integer) : 0;
      v->Text = static_cast<char *>(std::malloc(n + 1));
      if (v->Text == nullptr) {
        std::free(v);
        return nullptr;
      }
      if (n > 0) std::memcpy(v->Text, value->Text, n);
      v->Text[n] = '\0';
      v->Integer = static_cast<long long>(n);
      return v;
    }
    default: return newValue(VESK_NULL_VALUE);
  }
}

veskDbfField *veskAllocDbfField(const char *name, unsigned char type, int offset, unsigned char length,
                                unsigned char decimals) {
  veskDbfField *f = static_cast<veskDbfField *>(std::calloc(1, sizeof(veskDbfField)));
  if (f == nullptr) return nullptr;
  f->Name = copyOrEmpty(name);
  if (f->Name == nullptr) {
    std::free(f);
    return nullptr;
  }
  f->Type = static_cast<char>(type);
  f->Offset = offset;
  f->Length = length;
  f->Decimals = decimals;
  return f;
}

void veskFreeDbfField(veskDbfField *field) {
  if (field == nullptr) return;
  std::free(field->Name);
  veskFreeValue(field->Value);
  std::free(field);
}

veskDbfField *veskCloneDbfField(const veskDbfField *field) {
  veskDbfField *f = veskAllocDbfField(field->Name, static_cast<unsigned char>(field->Type), field->Offset,
                                      field->Length, field->Decimals);
  if (f != nullptr && field->Value != nullptr) f->Value = veskCloneValue(field->Value);
  return f;
}

veskDbfList *veskAllocDbfList(void) { return static_cast<veskDbfList *>(std::calloc(1, sizeof(veskDbfList))); }

void veskFreeDbfList(veskDbfList *list) {
  if (list == nullptr) return;
  for (veskDbfField *f = list->First; f != nullptr;) {
    veskDbfField *next = f->Next;
    veskFreeDbfField(f);
    f = next;
  }
  veskFreeGeomColl(list->Geometry);
  std::free(list);
}

veskDbfField *veskAddDbfField(veskDbfList *list, const char *name, unsigned char type, int offset, unsigned char length,
                              unsigned char decimals) {
  if (list == nullptr) return nullptr;
  veskDbfField *f = veskAllocDbfField(name, type, offset, length, decimals);
  if (f == nullptr) return nullptr;
  if (list->First == nullptr) list->First = f;
  if (list->Last != nullptr) list->Last->Next = f;
  list->Last = f;
  return f;
}

int veskIsValidDbfList(const veskDbfList *list) {
  if (list == nullptr) return 0;
  for (const veskDbfField *f = list->First; f != nullptr; f = f->Next) {
    switch (f->Type) {
      case 'N':
      case 'C':
      case 'L':
      case 'D':
      case 'F': break;
      default: return 0;
    }
  }
  return 1;
}

void veskResetDbfEntity(veskDbfList *list) {
  if (list == nullptr) return;
  for (veskDbfField *f = list->First; f != nullptr; f = f->Next) {
    veskFreeValue(f->Value);
    f->Value = nullptr;
  }
  veskFreeGeomColl(list->Geometry);
  list->Geometry = nullptr;
}

veskDbfList *veskCloneDbfEntity(const veskDbfList *list) {
  veskDbfList *copy = veskAllocDbfList();
  if (copy == nullptr) return nullptr;
  copy->RowId = list->RowId;
  if (list->Geometry != nullptr) copy->Geometry = veskCloneGeomColl(list->Geometry);
  for (const veskDbfField *f = list->First; f != nullptr; f = f->Next) {
    veskDbfField *n =
        veskAddDbfField(copy, f->Name, static_cast<unsigned char>(f->Type), f->Offset, f->Length, f->Decimals);
    if (n == nullptr) {
      veskFreeDbfList(copy);
      return nullptr;
    }
    if (f->Value != nullptr) n->Value = veskCloneValue(f->Value);
  }
  return copy;
}

}  // extern "C"

int quorvex::dbf_date_to_julian(int year, int month, int day, double *julian) {
  if (year < 1900 || year > 2400 || month < 1 || month > 12 || day < 1) return 0;
  int days = 31;
  if (month == 4 || month == 6 || month == 9 || month == 11) days = 30;
  if (month == 2) days = (year % 4 == 0) ? 29 : 28;
  if (day > days) return 0;
  if (month <= 2) {
    year -= 1;
    month += 12;
  }
  const long long a = year / 100;
  const long long b = 2 - a + a / 4;
  const long long s = (static_cast<long long>(year) + 4716) * 36525 / 100 +
                      (static_cast<long long>(month) + 1) * 306001 / 10000 + day + b;
  *julian = static_cast<double>(s) - 1524.5;
  return 1;
}

int quorvex::parse_dbf_field(const unsigned char *record, void *converter, veskDbfField *field) {
  char buf[256];
  const int len = field->Length;
  std::memcpy(buf, record + field->Offset + 1, static_cast<std::size_t>(len));
  buf[len] = '\0';
  if (buf[0] == '\0') {
    veskSetNullValue(field);
    return 1;
  }
  switch (field->Type) {
    case 'N':
      if (field->Decimals == 0 && len <= 18) {
        if (holdsNoNumber(buf, len))
          veskSetIntValue(field, 0);
        else
          setIntegerField(field, trimmedField(buf, len));
        return 1;
      }
      [[fallthrough]];
    case 'F':
      if (holdsNoNumber(buf, len))
        veskSetDoubleValue(field, 0.0);
      else
        setRealField(field, trimmedField(buf, len));
      return 1;
    case 'M': veskSetNullValue(field); return 1;
    case 'D': {
      double julian = 0.0;
      if (std::strlen(buf) == 8 && quorvex::dbf_date_to_julian(dateComponent(buf, 4), dateComponent(buf + 4, 2),
                                                               dateComponent(buf + 6, 2), &julian))
        veskSetDoubleValue(field, julian);
      else
        veskSetNullValue(field);
      return 1;
    }
    case 'L': {
      // True by its letters; '?', a blank or any other byte is false.
      const char c = buf[0];
      veskSetIntValue(field, c == '1' || c == 't' || c == 'T' || c == 'Y' || c == 'y' ? 1 : 0);
      return 1;
    }
    default: {
      int n = len;
      while (n > 0 && buf[n - 1] == ' ') n--;
      char out[4 * 255 + 1];
      char *in_p = buf;
      std::size_t in_left = static_cast<std::size_t>(n);
      char *out_p = out;
      std::size_t out_left = sizeof(out) - 1;
      iconv_t cd = static_cast<iconv_t>(converter);
      // Bytes the charset does not define stay what they are: the field reads as a BLOB of
      // them and the record is read on.
      if (in_left > 0 && iconv(cd, &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        setBlobField(field, buf, static_cast<std::size_t>(n));
        return 1;
      }
      *out_p = '\0';
      veskSetStrValue(field, out);
      return 1;
    }
  }
}
