// The VirtualText module: a delimited text file as a read-only table, one row per data line,
// with the row number and one typed column per text column. Every cursor loads its own line,
// so two cursors of one table (a self-join) never see each other's row. A cell of an INTEGER
// column beyond 64 bits comes back as the TEXT of its digits; a cell that is no valid text in
// the table's charset comes back as a BLOB of its bytes.
//
// Texts reach SQLite without its copy: each is copied once, terminated, into a block of the
// cursor's (TextBlocks) and handed over with a destructor. SQLite then neither copies it into
// a register of its own nor grows it later to add the terminator that sqlite3_value_text and
// its text functions want.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quorvex/runtime/charset.h"
#include "quorvex/runtime/registry.h"
#include "quorvex/runtime/registry_guard.h"
#include "quorvex/vtables/vtables_registrations.h"
#include "quorvex/vtables/file_vtab.hpp"
#include "quorvex/vtables/text_reader.h"
#include "quorvex/vtables/text_reader_internal.hpp"
#include "quorvex/runtime/message_log_internal.h"

using namespace quorvex::vtables;

namespace {

struct VirtualTextTable : sqlite3_vtab {
  Owned<veskTextReader, veskTextReaderDestroy> reader;  // NULL when the file could not be opened or parsed
  int columns = 0;
  std::vector<int> types;  // each column's reader type, empty without a reader
  bool utf8 = false;       // the reader's texts are UTF-8 as they lie in the file
  char quote = 0;          // its text separator, 0 for none
  // How the reader was made, for a reader of the file as it is after it changed.
  std::string path, encoding;
  char fieldSeparator = '\t', textSeparator = '"', decimalSeparator = '.';
  bool titles = true;
  // Counts the readers the table has had: a cursor whose scan began with an earlier one is
  // reading a file that changed under it.
  std::uint64_t generation = 0;
  VirtualTextTable() : sqlite3_vtab{} {}

  void takeReader(Owned<veskTextReader, veskTextReaderDestroy> fresh);
  void readAnewIfChanged();
};

// A block of terminated texts that SQLite holds as values. It is aligned to its size, so that
// the destructor of a value finds the block's header from the value's address alone. It is
// freed when its cursor and every value SQLite still holds have let go, whichever comes last:
// values may outlive the cursor (a result row, an aggregate's kept value) and be released on
// any thread the connection is used from, so the count is atomic.
constexpr size_t kTextBlockSize = size_t{1} << 16;

struct TextBlock {
  // The holds on the block: one per value SQLite holds, and the cursor's. While the cursor
  // copies into the block its hold counts kTextBlockSize - handed, so that handing out a value
  // moves one hold from the cursor to the value without touching the count; afterwards the
  // cursor keeps one hold until it reuses or leaves the block.
  std::atomic<size_t> holds{0};
  size_t used = 0;    // bytes of texts after the header
  size_t handed = 0;  // values handed out since the cursor began to copy into the block
};
constexpr size_t kTextBlockHeader = (sizeof(TextBlock) + 15) & ~size_t{15};
// Longer texts than this go to SQLite for its copy.
constexpr size_t kLongestHandedText = 4096;

void dropHolds(TextBlock *block, size_t holds) {
  if (block->holds.fetch_sub(holds, std::memory_order_acq_rel) == holds) {
    block->~TextBlock();
    std::free(block);
  }
}

// The destructor of a handed text.
void releaseText(void *text) {
  const auto at = reinterpret_cast<std::uintptr_t>(text);
  dropHolds(reinterpret_cast<TextBlock *>(at & ~static_cast<std::uintptr_t>(kTextBlockSize - 1)), 1);
}

// The blocks of one cursor: the one it copies into, and the one before, which it reuses when
// SQLite has let go of every value in it (as a scan does a row or two after reading it).
class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(const TextBlocks &) = delete;
  TextBlocks &operator=(const TextBlocks &) = delete;
  ~TextBlocks() {
    if (current_ != nullptr) dropHolds(current_, kTextBlockSize - current_->handed);
    if (spare_ != nullptr) dropHolds(spare_, 1);
  }

  // A terminated copy of text (at most kLongestHandedText bytes) that SQLite may own with
  // releaseText; std::bad_alloc when no block can be had.
  char *copy(std::string_view text) {
    const size_t need = text.size() + 1;
    if (current_ == nullptr || kTextBlockHeader + current_->used + need > kTextBlockSize) begin();
    char *at = reinterpret_cast<char *>(current_) + kTextBlockHeader + current_->used;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    current_->used += need;
    current_->handed++;  // each value takes at least a byte: handed stays below kTextBlockSize
    return at;
  }

 private:
  // On to an empty block: the spare when nothing but this cursor holds it, else a new one.
  void begin() {
    TextBlock *next = nullptr;
    if (spare_ != nullptr && spare_->holds.load(std::memory_order_acquire) == 1) {
      next = spare_;
    } else {
      void *memory = std::aligned_alloc(kTextBlockSize, kTextBlockSize);
      if (memory == nullptr) throw std::bad_alloc();
      next = new (memory) TextBlock;
      if (spare_ != nullptr) dropHolds(spare_, 1);
    }
    next->holds.store(kTextBlockSize, std::memory_order_relaxed);
    next->used = 0;
    next->handed = 0;
    // The cursor keeps one hold on the block it leaves (never the last: it is its own).
    if (current_ != nullptr)
      current_->holds.fetch_sub(kTextBlockSize - current_->handed - 1, std::memory_order_acq_rel);
    spare_ = current_;
    current_ = next;
  }

  TextBlock *current_ = nullptr;
  TextBlock *spare_ = nullptr;
};

struct VirtualTextCursor : FileCursor<VirtualTextTable> {
  int row = -1;                  // the data line, from 0; -1 before the first
  std::uint64_t generation = 0;  // the table's reader when the scan began
  TextLine line;
  TextBlocks texts;
  std::string scratch;
  std::string raw;
  std::string text, text2;  // a value under test, terminated

  // A new scan reads the file as it is now.
  void rewind() {
    row = -1;
    table->readAnewIfChanged();
    generation = table->generation;
  }
  void readOn(bool test);
  int column(sqlite3_context *ctx, int column);
  sqlite3_int64 rowid() const { return row; }
};

const char *kIllegalArgs =
    "[VirtualText module] CREATE VIRTUAL: illegal arg list\n"
    "\t\t{ text_path, encoding [, first_row_as_titles [, [decimal_separator [, text_separator, [field_separator] ] ] ] "
    "}\n";

// Why the reader could not be made for the file: the checks it makes, in its order.
std::string whyNoReader(const std::string &path, const std::string &encoding) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular) return "not a regular file";
  if (void *converter = veskCreateUTF8Converter(encoding.c_str())) {
    veskFreeUTF8Converter(converter);
    return "out of memory";
  }
  return "no conversion from '" + encoding + "' to UTF-8";
}

[[noreturn]] void failScan(const std::string &why) { throw std::runtime_error("[VirtualText module] " + why); }

void VirtualTextTable::takeReader(Owned<veskTextReader, veskTextReaderDestroy> fresh) {
  veskTextReader *r = fresh.get();
  std::vector<int> kinds(static_cast<size_t>(columns));
  for (int c = 0; c < columns; c++) kinds[static_cast<size_t>(c)] = veskTextReaderColumnType(r, c);
  types = std::move(kinds);
  utf8 = textReaderUtf8(r);
  quote = textReaderQuote(r);
  reader = std::move(fresh);
  generation++;
}

// The file changed since its reader's pass (another size, modification time or file): a
// reader of it as it is now takes the old one's place, when it has the table's columns.
void VirtualTextTable::readAnewIfChanged() {
  if (reader == nullptr || textReaderSameFile(reader.get())) return;
  Owned<veskTextReader, veskTextReaderDestroy> fresh(veskTextReaderAlloc(path.c_str(), fieldSeparator, textSeparator,
                                                                         decimalSeparator, titles ? 1 : 0,
                                                                         encoding.c_str()));
  if (fresh == nullptr) failScan("'" + path + "' changed and cannot be read anew: " + whyNoReader(path, encoding));
  if (!veskTextReaderParse(fresh.get())) {
    const char *why = veskTextReaderLastError(fresh.get());
    failScan("'" + path + "' changed and cannot be read anew: " + (why != nullptr ? why : "the file cannot be read"));
  }
  const int now = veskTextReaderColumnCount(fresh.get());
  if (now != columns)
    failScan("'" + path + "' changed: it has " + std::to_string(now) + " columns now, the table " +
             std::to_string(columns) + "; create the table anew");
  takeReader(std::move(fresh));
}

int vtext_create(sqlite3 *db, void *, int argc, const char *const *argv, sqlite3_vtab **ppVTab, char **pzErr) {
  *ppVTab = nullptr;
  // A stored schema may name any file: never from a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  if (argc < 5 || argc > 9) return failWith(pzErr, sqlite3_mprintf("%s", kIllegalArgs));
  return answerOf([&] {
    const std::string path = stripEnclosingQuotes(argv[3]);
    const std::string encoding = stripEnclosingQuotes(argv[4]);
    bool titles = true;
    char decimal = '.', quote = '"', separator = '\t';
    if (argc >= 6) {
      const char c = argv[5][0];
      if (c == '0' || c == 'n' || c == 'N') titles = false;
    }
    if (argc >= 7) {
      if (sqlite3_stricmp(argv[6], "COMMA") == 0) decimal = ',';
      if (sqlite3_stricmp(argv[6], "POINT") == 0) decimal = '.';
    }
    if (argc >= 8) {
      if (sqlite3_stricmp(argv[7], "SINGLEQUOTE") == 0) quote = '\'';
      if (sqlite3_stricmp(argv[7], "DOUBLEQUOTE") == 0) quote = '"';
      if (sqlite3_stricmp(argv[7], "NONE") == 0) quote = 0;
    }
    if (argc == 9 && std::strlen(argv[8]) == 3) {
      if (sqlite3_stricmp(argv[8], "TAB") == 0) separator = '\t';
      if (argv[8][0] == '\'' && argv[8][2] == '\'') separator = argv[8][1];
    }
    TableInCreation<VirtualTextTable> p;
    // SQLite's column limit, ROWNO included: a file of more columns is refused with its
    // numbers rather than with the whole statement.
    const int limit = sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1);
    p->reader.reset(veskTextReaderAlloc(path.c_str(), separator, quote, decimal, titles ? 1 : 0, encoding.c_str()));
    veskTextReader *reader = p->reader.get();
    std::string cause;
    if (reader == nullptr) cause = whyNoReader(path, encoding);
    if (reader != nullptr && !veskTextReaderParse(reader)) {
      if (const size_t line = textReaderTooWideLine(reader)) {
        // Beyond what a line may hold, and so beyond any table: refused as any table too wide.
        return failWith(pzErr, sqlite3_mprintf("[VirtualText module] '%s' has more than %d columns (line %llu): at "
                                               "most %d fit in a table beside ROWNO (SQLite's column limit)",
                                               path.c_str(), VESK_TEXT_MAX_FIELDS,
                                               static_cast<unsigned long long>(line), limit - 1));
      }
      const char *why = veskTextReaderLastError(reader);
      cause = why != nullptr ? why : "the file cannot be read";
      p->reader.reset();
      reader = nullptr;
    }
    const std::string table = quotedName(argv[2]);
    std::string sql = "CREATE TABLE " + table + " (ROWNO INTEGER";
    if (reader == nullptr) {
      quorvex::logMessage("VirtualText: invalid data source '%s': %s\n", path.c_str(), cause.c_str());
      const int rc = declareTable(db, sql + ")", pzErr, [] {
        return sqlite3_mprintf("[VirtualText module] cannot build a table from TEXT file\n");
      });
      return rc == SQLITE_OK ? p.handTo(ppVTab) : rc;
    }
    const int columns = veskTextReaderColumnCount(reader);
    if (columns + 1 > limit)
      return failWith(pzErr, sqlite3_mprintf("[VirtualText module] '%s' has %d columns: at most %d fit in a table "
                                             "beside ROWNO (SQLite's column limit)",
                                             path.c_str(), columns, limit - 1));
    // Names met so far, folded: a file may have 65535 columns.
    std::unordered_set<std::string> declared{"rowno"};
    int substitutes = 0;
    for (int c = 0; c < columns; c++) {
      std::string name = veskTextReaderColumnName(reader, c);
      if (declared.count(foldedName(name)) != 0) name = "DUPCOL_" + std::to_string(substitutes++);
      declared.insert(foldedName(name));
      const int type = veskTextReaderColumnType(reader, c);
      sql += ", " + quotedName(name) +
             (type == VESK_TEXT_TYPE_INTEGER  ? " INTEGER"
              : type == VESK_TEXT_TYPE_DOUBLE ? " DOUBLE"
                                              : " TEXT");
    }
    const int rc = declareTable(db, sql + ")", pzErr, [&] {
      return sqlite3_mprintf("[VirtualText module] CREATE VIRTUAL: the columns cannot be declared: %s",
                             sqlite3_errmsg(db));
    });
    if (rc != SQLITE_OK) return rc;
    p->columns = columns;
    p->path = path;
    p->encoding = encoding;
    p->fieldSeparator = separator;
    p->textSeparator = quote;
    p->decimalSeparator = decimal;
    p->titles = titles;
    p->takeReader(std::move(p->reader));
    return p.handTo(ppVTab);
  });
}

// The row test over the cursor's loaded line. An integer too large for 64 bits meets text
// constraints (it is returned as its digits); a cell that is no valid text meets none.
bool passesAll(VirtualTextCursor *cur) {
  VirtualTextTable *t = cur->table;
  for (const auto &c : cur->constraints) {
    RowValue v;
    if (c.column == 0) {
      v.kind = 'I';
      v.integer = cur->row;
    } else if (c.column > 0 && c.column <= t->columns) {
      int type = 0;
      std::string_view value;
      if (viewTextField(t->reader.get(), cur->line, c.column - 1, &type, cur->raw, &value)) {
        if (type == VESK_TEXT_TYPE_INTEGER) {
          if (textInteger(value, &v.integer)) {
            v.kind = 'I';
          } else {
            cur->text.assign(signedDigits(value, cur->text2));
            v.kind = 'T';
            v.text = cur->text.c_str();
          }
        } else if (type == VESK_TEXT_TYPE_DOUBLE) {
          v.kind = 'D';
          v.real = textDouble(value);
        } else if (type == VESK_TEXT_TYPE_TEXT) {
          // The comparison wants a terminated text.
          cur->text.assign(value);
          v.kind = 'T';
          v.text = cur->text.c_str();
        }
      }
    }
    if (!passes(v, c, true)) return false;
  }
  return true;
}

// On to the next line that loads and passes the row test (any line when test is false), or
// to the end of data.
void VirtualTextCursor::readOn(bool test) {
  if (table->reader == nullptr) {
    eof = true;
    return;
  }
  veskTextReader *reader = table->reader.get();
  if (generation != table->generation) {
    eof = true;
    failScan("'" + table->path + "' changed since it was read: the scan ends here");
  }
  for (;;) {
    row++;
    if (!loadTextLine(reader, row, line, scratch)) {
      eof = true;
      // The end of the data, of the file the pass indexed: any other failed load is a file
      // that changed or cannot be read, never a shorter table.
      if (row >= veskTextReaderRowCount(reader) && textReaderSameFile(reader)) return;
      const char *why = veskTextReaderLastError(reader);
      failScan(why != nullptr ? std::string(why) : "'" + table->path + "' cannot be read");
    }
    if (!test || passesAll(this)) return;
  }
}

// A text value: handed over in a block of the cursor's, or, when long or holding a NUL byte
// (which a terminated text cannot), copied by SQLite.
void resultText(VirtualTextCursor *cur, sqlite3_context *ctx, std::string_view text) {
  quorvex::faultPoint("VirtualText text");
  if (text.size() <= kLongestHandedText && std::memchr(text.data(), 0, text.size()) == nullptr) {
    sqlite3_result_text(ctx, cur->texts.copy(text), -1, releaseText);
    return;
  }
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// An integer beyond 64 bits: the TEXT of its digits, never a rounded double.
int integerDigits(VirtualTextCursor *cur, sqlite3_context *ctx, std::string_view value) {
  resultText(cur, ctx, signedDigits(value, cur->text2));
  return SQLITE_OK;
}

int VirtualTextCursor::column(sqlite3_context *ctx, int column) {
  VirtualTextCursor *cur = this;
  if (column == 0) {
    sqlite3_result_int(ctx, cur->row);
    return SQLITE_OK;
  }
  const VirtualTextTable *t = cur->table;
  if (t->reader == nullptr || !cur->line.ready) return SQLITE_ERROR;
  // Number cells, and texts of ASCII lines that are not quoted, straight from the line's
  // bytes.
  const size_t field = static_cast<size_t>(column - 1);
  if (column <= t->columns && field < cur->line.fields.size()) {
    const int type = t->types[field];
    if (type == VESK_TEXT_TYPE_TEXT && cur->line.ascii && t->utf8) {
      const FieldSpan &f = cur->line.fields[field];
      const char *s = cur->line.data + f.start;
      if (f.length == 0) {
        sqlite3_result_null(ctx);
        return SQLITE_OK;
      }
      if (t->quote == 0 || s[0] != t->quote) {
        resultText(cur, ctx, std::string_view(s, f.length));
        return SQLITE_OK;
      }
    }
    if (type == VESK_TEXT_TYPE_INTEGER || type == VESK_TEXT_TYPE_DOUBLE) {
      const FieldSpan &f = cur->line.fields[field];
      const std::string_view value(cur->line.data + f.start, f.length);
      sqlite3_int64 i = 0;
      if (value.empty())
        sqlite3_result_null(ctx);
      else if (type == VESK_TEXT_TYPE_DOUBLE)
        sqlite3_result_double(ctx, textDouble(value));
      else if (textInteger(value, &i))
        sqlite3_result_int64(ctx, i);
      else
        return integerDigits(cur, ctx, value);
      return SQLITE_OK;
    }
  }
  // What throws here (std::bad_alloc, a fault) is answered by the module table: SQLITE_NOMEM
  // for running out of memory, else the exception's text.
  int type = 0;
  std::string_view value;
  if (!viewTextField(cur->table->reader.get(), cur->line, column - 1, &type, cur->raw, &value)) {
    sqlite3_result_null(ctx);
    return SQLITE_OK;
  }
  switch (type) {
    case VESK_TEXT_TYPE_INTEGER: {
      sqlite3_int64 i = 0;
      if (textInteger(value, &i))
        sqlite3_result_int64(ctx, i);
      else
        return integerDigits(cur, ctx, value);
      break;
    }
    case VESK_TEXT_TYPE_DOUBLE: sqlite3_result_double(ctx, textDouble(value)); break;
    case VESK_TEXT_TYPE_TEXT: resultText(cur, ctx, value); break;
    case kTextTypeBytes:
      // Not valid in the file's charset: its bytes, never a silent NULL.
      sqlite3_result_blob64(ctx, value.data(), value.size(), SQLITE_TRANSIENT);
      break;
    default: sqlite3_result_null(ctx); break;
  }
  return SQLITE_OK;
}

}  // namespace

int quorvex::VirtualTextModuleInit(sqlite3 *db) {
  return sqlite3_create_module_v2(db, "VirtualText", &kFileModule<VirtualTextCursor, vtext_create>, nullptr, nullptr);
}
