// Shared conventions of the file-backed virtual tables (see file_vtab.hpp).
#include "quorvex/vtables/file_vtab.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvex::vtables {

std::string stripEnclosingQuotes(const char *arg) {
  if (arg == nullptr) return std::string();
  std::string s(arg);
  auto quote = [](char c) { return c == '\'' || c == '"'; };
  // The size test comes first because front() needs a non-empty string and a lone quote would
  // otherwise count as its own pair. Two quotes alone give an empty string; a quote at one end
  // only is kept.
  if (s.size() >= 2 && quote(s.front()) && quote(s.back())) return s.substr(1, s.size() - 2);
  return s;
}

int readIntegerArgument(const char *arg) {
  if (arg == nullptr) return 0;
  while (*arg == ' ' || (*arg >= '\t' && *arg <= '\r')) arg++;
  bool negative = false;
  // Either sign is consumed, but only '-' sets the flag. A second sign is no digit and ends the
  // number at 0.
  if (*arg == '+' || *arg == '-') negative = *arg++ == '-';
  long long v = 0;
  for (; *arg >= '0' && *arg <= '9'; arg++) {
    v = v * 10 + (*arg - '0');
    // Holding v here on each digit keeps v * 10 far from overflowing, however long the text. The
    // limit is one above the largest int so that -2147483648 can still be reached; the positive
    // side is trimmed after the sign is applied. So "99999999999" gives 2147483647 and
    // "-99999999999" gives -2147483648.
    if (v > 2147483648LL) v = 2147483648LL;
  }
  if (negative) v = -v;
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(v);
}

bool notRegularFile(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool sameName(const std::string &a, const std::string &b) { return sqlite3_stricmp(a.c_str(), b.c_str()) == 0; }

// Folds the same letters as sqlite3_stricmp in sameName, so both agree on which names are equal.
// Bytes outside A to Z, UTF-8 sequences included, stay as they are whatever the locale.
std::string foldedName(const std::string &name) {
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string quotedName(const std::string &name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  for (char c : name) {
    // An inner quote is written twice, so a"b becomes "a""b" and cannot end the identifier early.
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// Must admit no operator that compare does not know: compare answers false for those, and passes
// would then drop rows that SQLite should have judged.
bool handledOperator(unsigned char op) {
  return op == SQLITE_INDEX_CONSTRAINT_EQ || op == SQLITE_INDEX_CONSTRAINT_GT || op == SQLITE_INDEX_CONSTRAINT_LE ||
         op == SQLITE_INDEX_CONSTRAINT_LT || op == SQLITE_INDEX_CONSTRAINT_GE;
}

// Serves values directly and also three-way results: passes hands it the sign of a strcmp or
// memcmp as left and 0 as right.
template <typename T>
bool compare(const T &left, const T &right, int op) {
  switch (op) {
    case SQLITE_INDEX_CONSTRAINT_EQ: return left == right;
    case SQLITE_INDEX_CONSTRAINT_GT: return left > right;
    case SQLITE_INDEX_CONSTRAINT_LE: return left <= right;
    case SQLITE_INDEX_CONSTRAINT_LT: return left < right;
    case SQLITE_INDEX_CONSTRAINT_GE: return left >= right;
    default: return false;
  }
}

int parseInt(const char *begin, const char *end) {
  int v = 0;
  // On text that is no number, or one too large for int, from_chars leaves v at 0.
  std::from_chars(begin, end, v);
  return v;
}

}  // namespace

// Encodes the accepted constraints for readConstraints. With EQ (2) on column 3 and GT (4) on
// column 5, idxStr is "3:2,5:4," and the two values arrive as argv[0] and argv[1].
int planScan(sqlite3_index_info *info) {
  quorvex::faultPoint("module");
  std::string plan;
  // argvIndex counts from 1, as 0 tells SQLite not to pass the value. It advances only for
  // accepted constraints, so arguments arrive without gaps and in the order of the items in plan.
  int next = 1;
  for (int i = 0; i < info->nConstraint; i++) {
    const auto &c = info->aConstraint[i];
    // The rowid (column -1) is left to SQLite, which reads it through xRowid: the row test
    // knows only the table's own columns. So is a comparison under another collation than
    // BINARY, which the row test does not know.
    if (!c.usable || !handledOperator(c.op) || c.iColumn < 0) continue;
    const char *collation = sqlite3_vtab_collation(info, i);
    if (collation != nullptr && sqlite3_stricmp(collation, "BINARY") != 0) continue;
    // SQLite checks the constraint again on every row the scan gives: the row test only
    // drops rows it is sure about, and keeps those where SQLite's own comparison decides.
    info->aConstraintUsage[i].argvIndex = next++;
    info->aConstraintUsage[i].omit = 0;
    plan += std::to_string(c.iColumn);
    plan += ':';
    plan += std::to_string(static_cast<int>(c.op));
    plan += ',';
  }
  // Without accepted constraints idxStr stays null, which readConstraints takes as an empty list:
  // the scan then gives every record.
  if (!plan.empty()) {
    // Allocated by sqlite3_mprintf because needToFreeIdxStr makes SQLite release it with
    // sqlite3_free.
    info->idxStr = sqlite3_mprintf("%s", plan.c_str());
    if (info->idxStr == nullptr) return SQLITE_NOMEM;
    info->needToFreeIdxStr = 1;
  }
  info->idxNum = 0;
  return SQLITE_OK;
}

void readConstraints(const char *idxStr, int argc, sqlite3_value **argv, ConstraintList &out) {
  // A cursor may be filtered many times, as on the inner side of a join; constraints of the
  // previous scan must not linger.
  out.clear();
  const char *p = idxStr;
  for (int i = 0; i < argc && p != nullptr && *p != '\0'; i++) {
    const char *comma = std::strchr(p, ',');
    if (comma == nullptr) break;  // an item without its closing ',' does not exist
    // The search stops at the comma so that a colon of the next item is not taken. An item without
    // a colon is skipped but still uses up its argument, which keeps later items matched to
    // theirs.
    const char *colon = static_cast<const char *>(std::memchr(p, ':', static_cast<size_t>(comma - p)));
    if (colon != nullptr) {
      VirtualConstraint c;
      c.column = parseInt(p, colon);
      c.op = parseInt(colon + 1, comma);
      // Values are copied out because argv is valid only during xFilter. A NULL argument keeps
      // kind 0, which passes lets through for SQLite to decide.
      switch (sqlite3_value_type(argv[i])) {
        case SQLITE_INTEGER:
          c.kind = 'I';
          c.integer = sqlite3_value_int64(argv[i]);
          break;
        case SQLITE_FLOAT:
          c.kind = 'D';
          c.real = sqlite3_value_double(argv[i]);
          break;
        case SQLITE_TEXT: {
          // The text is fetched before its byte count, since fetching may convert the value and
          // change its length.
          const unsigned char *t = sqlite3_value_text(argv[i]);
          if (t != nullptr) {
            c.kind = 'T';
            c.text.assign(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_value_bytes(argv[i])));
          }
          break;
        }
        case SQLITE_BLOB: {
          const void *b = sqlite3_value_blob(argv[i]);
          // The kind is set before the pointer is tested: SQLite returns a null pointer for a
          // zero-length BLOB, which is still a value to compare, here with empty text.
          c.kind = 'B';
          if (b != nullptr)
            c.text.assign(static_cast<const char *>(b), static_cast<size_t>(sqlite3_value_bytes(argv[i])));
          break;
        }
        default: break;
      }
      out.push_back(std::move(c));
    }
    p = comma + 1;
  }
}

namespace {

// Integers up to 2^53 in magnitude are exact as doubles; beyond, a comparison through a
// double may differ from SQLite's exact one.
bool exactAsDouble(sqlite3_int64 v) { return v >= -(1LL << 53) && v <= (1LL << 53); }

}  // namespace

// Errs towards true: a row kept needlessly is dropped by SQLite's own check, but a row refused
// here is lost from the result. New cases may return false only where SQLite surely would.
bool passes(const RowValue &value, const VirtualConstraint &c, bool) {
  switch (value.kind) {
    case 'I':
      if (c.kind == 'I') return compare(value.integer, c.integer, c.op);
      if (c.kind == 'D' && exactAsDouble(value.integer))
        return compare(static_cast<double>(value.integer), c.real, c.op);
      break;
    case 'D':
      if (c.kind == 'I' && exactAsDouble(c.integer)) return compare(value.real, static_cast<double>(c.integer), c.op);
      if (c.kind == 'D') return compare(value.real, c.real, c.op);
      break;
    case 'T':
      // strcmp would stop at a NUL inside the constraint's text and compare only its beginning, so
      // such a constraint is left to SQLite. Otherwise its unsigned byte order is that of BINARY.
      if (c.kind == 'T' && value.text != nullptr && c.text.find('\0') == std::string::npos)
        return compare(std::strcmp(value.text, c.text.c_str()), 0, c.op);
      break;
    case 'B':
      // Two BLOBs compare by their bytes, the shorter first where one begins the other.
      if (c.kind == 'B') {
        const size_t n = std::min(value.length, c.text.size());
        // With either side empty there is nothing to compare and the pointer may be null, so
        // memcmp is not called; the lengths then decide. "ab" against "abc" is equal over 2 bytes
        // and gives -1.
        int order = n > 0 ? std::memcmp(value.text, c.text.data(), n) : 0;
        if (order == 0) order = value.length < c.text.size() ? -1 : (value.length > c.text.size() ? 1 : 0);
        return compare(order, 0, c.op);
      }
      break;
    default: break;
  }
  // Kinds that SQLite compares through affinities and its order of types (a number below a
  // text, a NULL meeting nothing): SQLite decides, the row stays.
  return true;
}

void declareDbfFields(const veskDbfList *list, std::vector<std::string> &declared, int &substitutes, std::string &sql) {
  for (const veskDbfField *f = list != nullptr ? list->First : nullptr; f != nullptr; f = f->Next) {
    std::string name = f->Name != nullptr ? f->Name : "";
    // declared holds the key columns as well as the fields handled so far, so a field that repeats
    // a key column's name is replaced too. With fields NAME and name and a counter at 0, the
    // second becomes COL_0.
    for (const auto &d : declared)
      if (sameName(d, name)) {
        name = "COL_" + std::to_string(substitutes++);
        break;
      }
    declared.push_back(name);
    sql += ", " + quotedName(name);
    // Any 18-digit whole number fits a 64-bit integer, but not every 19-digit one. So N of length
    // 10 without decimals is INTEGER, while length 19 or any decimals give DOUBLE. Types other
    // than N and F are declared as VARCHAR of their length.
    if ((f->Type == 'N' && (f->Decimals > 0 || f->Length >= 19)) || f->Type == 'F')
      sql += " DOUBLE";
    else if (f->Type == 'N')
      sql += " INTEGER";
    else
      sql += " VARCHAR(" + std::to_string(static_cast<int>(f->Length)) + ")";
  }
}

void snapshotFields(const veskDbfList *list, std::vector<FieldValue> &out) {
  size_t n = 0;
  for (const veskDbfField *f = list != nullptr ? list->First : nullptr; f != nullptr; f = f->Next, n++) {
    // Elements are reused from record to record, so their strings can keep their buffers.
    if (out.size() <= n) out.emplace_back();
    FieldValue &v = out[n];
    // Cleared first, or a field that is empty in this record would show the value of the one
    // before. Leaving early by continue still advances n, so positions stay those of the fields.
    v.kind = 0;
    const veskValue *value = f->Value;
    if (value == nullptr) continue;
    switch (value->Kind) {
      case VESK_INT_VALUE:
        v.kind = 'I';
        v.integer = value->Integer;
        break;
      case VESK_DOUBLE_VALUE:
        v.kind = 'D';
        v.real = value->Real;
        break;
      case VESK_TEXT_VALUE:
        if (value->Text != nullptr) {
          v.kind = 'T';
          v.text.assign(value->Text);
        }
        break;
      case VESK_BLOB_VALUE:
        // A BLOB's length is carried in Integer; its bytes may contain NULs, so they are copied by
        // count.
        if (value->Text != nullptr && value->Integer >= 0) {
          v.kind = 'B';
          v.text.assign(value->Text, static_cast<size_t>(value->Integer));
        }
        break;
      default: break;
    }
  }
  // Drops entries left from a longer list; a null list leaves out empty.
  out.resize(n);
}

// Text and BLOB results point into the list's current value without copying, so they must be used
// before the next record is read. A missing field or value gives kind 0, which passes accepts.
RowValue dbfRowValue(const veskDbfList *list, int field) {
  RowValue v;
  if (list == nullptr || field < 0) return v;
  const veskDbfField *f = list->First;
  for (int i = 0; f != nullptr && i < field; i++) f = f->Next;
  if (f == nullptr || f->Value == nullptr) return v;
  switch (f->Value->Kind) {
    case VESK_INT_VALUE:
      v.kind = 'I';
      v.integer = f->Value->Integer;
      break;
    case VESK_DOUBLE_VALUE:
      v.kind = 'D';
      v.real = f->Value->Real;
      break;
    case VESK_TEXT_VALUE:
      if (f->Value->Text != nullptr) {
        v.kind = 'T';
        v.text = f->Value->Text;
      }
      break;
    case VESK_BLOB_VALUE:
      if (f->Value->Text != nullptr && f->Value->Integer >= 0) {
        v.kind = 'B';
        v.text = f->Value->Text;
        v.length = static_cast<size_t>(f->Value->Integer);
      }
      break;
    default: break;
  }
  return v;
}

void resultField(sqlite3_context *ctx, const std::vector<FieldValue> &values, int field) {
  // Also covers a column between the record number and the first field, for which recordColumn
  // passes a negative index.
  if (field < 0 || static_cast<size_t>(field) >= values.size()) {
    sqlite3_result_null(ctx);
    return;
  }
  const FieldValue &v = values[static_cast<size_t>(field)];
  switch (v.kind) {
    case 'I': sqlite3_result_int64(ctx, v.integer); break;
    case 'D': sqlite3_result_double(ctx, v.real); break;
    // Copied: SQLite may keep a result past the cursor's next row (max(), min() keep their
    // best value so), and the cursor's copy changes with every row.
    case 'T': sqlite3_result_text(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT); break;
    case 'B': sqlite3_result_blob(ctx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(ctx); break;
  }
}

// declared and sql are taken by value because they are extended here. A null list still declares a
// table, with the key columns alone; a non-null list without fields takes the normal path.
int declareDbfTable(sqlite3 *db, const veskDbfList *fields, std::vector<std::string> declared, std::string sql,
                    const char *module, const char *source, char **pzErr) {
  if (fields == nullptr)
    return declareTable(db, sql + ")", pzErr,
                        [&] { return sqlite3_mprintf("[%s module] cannot build a table from %s\n", module, source); });
  int substitutes = 0;
  declareDbfFields(fields, declared, substitutes, sql);
  return declareTable(db, sql + ")", module, pzErr);
}

// Constraints are joined by AND, so the first refusal settles it and an empty list passes every
// record. readRecord counts the record before calling, so the first one is tested as number 1.
bool dbfRecordPasses(const ConstraintList &constraints, const veskDbfList *fields, int record, int firstField) {
  for (const auto &c : constraints) {
    // v keeps kind 0 for a column between 0 and firstField, so its constraint passes and SQLite
    // decides.
    RowValue v;
    if (c.column == 0) {
      v.kind = 'I';
      v.integer = record;
    } else if (c.column >= firstField) {
      v = dbfRowValue(fields, c.column - firstField);
    }
    if (!passes(v, c, false)) return false;
  }
  return true;
}

}  // namespace quorvex::vtables
