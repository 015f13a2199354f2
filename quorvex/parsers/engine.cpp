// The parser engine: registry, token values, scanner allocation and the driver loop.
#include "quorvex/parsers/engine.h"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "quorvex/parsers/number_text.h"
#include "quorvex/runtime/message_log_internal.h"

// The registry is an open-addressing table keyed by object address, so that forgetting an
// object costs the same however many objects the parse made before it. An address is in
// the table at most once: an object is forgotten before it is freed, so a later object
// that reuses the address gets a fresh entry.
struct veskParserRegistry {
  struct Slot {
    void *object;
    int code;
  };
  Slot *slots = nullptr;
  size_t capacity = 0;  // a power of two
  size_t used = 0;

  // Objects made one after the other sit at neighbouring addresses; a hash that keeps them
  // in neighbouring slots keeps a long list's entries in cache.
  static size_t hash(const void *p) {
    auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
    return static_cast<size_t>((v >> 4) ^ (v >> 28));
  }

  bool grow() {
    size_t next = capacity ? capacity * 2 : 32;
    auto *fresh = static_cast<Slot *>(std::calloc(next, sizeof(Slot)));
    if (!fresh) return false;
    for (size_t i = 0; i < capacity; i++) {
      if (!slots[i].object) continue;
      size_t j = hash(slots[i].object) & (next - 1);
      while (fresh[j].object) j = (j + 1) & (next - 1);
      fresh[j] = slots[i];
    }
    std::free(slots);
    slots = fresh;
    capacity = next;
    return true;
  }

  bool add(void *object, int code) {
    if ((used + 1) * 2 > capacity && !grow()) {
      // Keep going on the spare room while there is some; the parse is failed anyway.
      if (used + 1 >= capacity) return false;
    }
    size_t j = hash(object) & (capacity - 1);
    while (slots[j].object) {
      if (slots[j].object == object) {
        slots[j].code = code;
        return true;
      }
      j = (j + 1) & (capacity - 1);
    }
    slots[j].object = object;
    slots[j].code = code;
    used++;
    return true;
  }

  void forget(const void *object) {
    if (!capacity || !object) return;
    size_t mask = capacity - 1;
    size_t j = hash(object) & mask;
    while (slots[j].object && slots[j].object != object) j = (j + 1) & mask;
    if (!slots[j].object) return;
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    size_t hole = j;
    size_t k = j;
    for (;;) {
      k = (k + 1) & mask;
      if (!slots[k].object) break;
      size_t home = hash(slots[k].object) & mask;
      bool movable = (hole <= k) ? (home <= hole || home > k) : (home <= hole && home > k);
      if (movable) {
        slots[hole] = slots[k];
        hole = k;
      }
    }
    slots[hole].object = nullptr;
    slots[hole].code = 0;
    used--;
  }
};

extern "C" {

int vesk_registry_add(veskParseState *state, int code, void *object) {
  if (!object) {
    state->error = 1;
    return 0;
  }
  if (!state->registry) state->registry = new (std::nothrow) veskParserRegistry();
  if (!state->registry || !state->registry->add(object, code)) {
    state->error = 1;
    if (code > 0 && code <= VESK_REGISTRY_MAX_CODE && state->free_by_code[code]) state->free_by_code[code](object);
    return 0;
  }
  return 1;
}

void vesk_registry_forget(veskParseState *state, void *object) {
  if (state->registry) state->registry->forget(object);
}

void vesk_registry_clean(veskParseState *state, int free_objects) {
  veskParserRegistry *reg = state->registry;
  state->registry = nullptr;
  if (!reg) return;
  if (free_objects) {
    for (size_t i = 0; i < reg->capacity; i++) {
      auto &slot = reg->slots[i];
      if (!slot.object) continue;
      if (slot.code > 0 && slot.code <= VESK_REGISTRY_MAX_CODE && state->free_by_code[slot.code])
        state->free_by_code[slot.code](slot.object);
    }
  }
  std::free(reg->slots);
  delete reg;
}

void vesk_parser_syntax_error(veskParseState *state) {
  state->error = 1;
  state->result = nullptr;
}

void vesk_parser_stack_overflow(veskParseState *state) {
  quorvex::logText("Giving up.  Parser stack overflow\n");
  state->error = 1;
}

double vesk_scan_number(const char *text, size_t length) { return vesk_number_from_text(text, length); }

void vesk_scanner_fatal(veskParseState *state, const char *message) {
  // The scanner's own texts name its functions with "yy"; show this scanner's prefix.
  const char *yy = std::strstr(message, "yy");
  if (yy)
    quorvex::logMessage("%.*s%s%s\n", static_cast<int>(yy - message), message, state->scanner_name, yy + 2);
  else
    quorvex::logMessage("%s\n", message);
  state->error = 1;
  if (state->scanner_fatal) std::longjmp(*state->scanner_fatal, 1);
  // Outside a guarded call there is no safe way on: end the process as the scanner would.
  std::abort();
}

}  // extern "C"

namespace {
struct alignas(std::max_align_t) BlockHeader {
  BlockHeader *prev;
  BlockHeader *next;
};

void link_block(veskParseState *state, BlockHeader *h) {
  auto *head = static_cast<BlockHeader *>(state->scanner_blocks);
  h->prev = nullptr;
  h->next = head;
  if (head) head->prev = h;
  state->scanner_blocks = h;
}

void unlink_block(veskParseState *state, BlockHeader *h) {
  if (h->prev)
    h->prev->next = h->next;
  else
    state->scanner_blocks = h->next;
  if (h->next) h->next->prev = h->prev;
}
}  // namespace

extern "C" {

void *vesk_scanner_alloc(veskParseState *state, size_t size) {
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto *h = static_cast<BlockHeader *>(std::malloc(sizeof(BlockHeader) + size));
  if (!h) return nullptr;
  link_block(state, h);
  return h + 1;
}

void *vesk_scanner_realloc(veskParseState *state, void *block, size_t size) {
  if (!block) return vesk_scanner_alloc(state, size);
  if (size > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto *h = static_cast<BlockHeader *>(block) - 1;
  unlink_block(state, h);
  auto *moved = static_cast<BlockHeader *>(std::realloc(h, sizeof(BlockHeader) + size));
  if (!moved) {
    link_block(state, h);
    return nullptr;
  }
  link_block(state, moved);
  return moved + 1;
}

void vesk_scanner_free(veskParseState *state, void *block) {
  if (!block) return;
  auto *h = static_cast<BlockHeader *>(block) - 1;
  unlink_block(state, h);
  std::free(h);
}

void vesk_scanner_release_all(veskParseState *state) {
  auto *h = static_cast<BlockHeader *>(state->scanner_blocks);
  while (h) {
    BlockHeader *next = h->next;
    std::free(h);
    h = next;
  }
  state->scanner_blocks = nullptr;
}

void vesk_init_state(veskParseState *state, const veskRegistryFree *free_by_code, int codes) {
  std::memset(state, 0, sizeof(*state));
  state->line = 1;
  state->column = 1;
  for (int i = 1; i <= codes && i <= VESK_REGISTRY_MAX_CODE; i++) state->free_by_code[i] = free_by_code[i];
}

}  // extern "C"

namespace {
// Token values live until the parse ends (they come in blocks rather than one allocation each,
// small at first so that a short text costs little), or, for grammars that read each value
// within a few tokens, in a small ring that is reused.
struct TokenBlock {
  TokenBlock *next;
  size_t used;
  size_t size;
  // The values follow the header in the same allocation.
  veskTokenValue *values() { return reinterpret_cast<veskTokenValue *>(this + 1); }
};
static_assert(sizeof(TokenBlock) % alignof(veskTokenValue) == 0, "values follow the header aligned");

// Enough for the longest rule of a grammar whose values are short-lived, many times over.
constexpr size_t kValueRing = 256;

struct TokenValues {
  explicit TokenValues(bool ring) : ring_(ring) {}
  bool ring_;
  veskTokenValue ringValues_[kValueRing] = {};
  size_t ringNext_ = 0;
  TokenBlock *head = nullptr;
  ~TokenValues() {
    while (head) {
      TokenBlock *next = head->next;
      std::free(head);
      head = next;
    }
  }
  veskTokenValue *push(const veskTokenValue &value) {
    if (ring_) {
      veskTokenValue *slot = &ringValues_[ringNext_++ % kValueRing];
      *slot = value;
      return slot;
    }
    if (!head || head->used == head->size) {
      size_t size = head ? (head->size < 4096 ? head->size * 2 : head->size) : 16;
      auto *block = static_cast<TokenBlock *>(std::malloc(sizeof(TokenBlock) + size * sizeof(veskTokenValue)));
      if (!block) return nullptr;
      block->next = head;
      block->used = 0;
      block->size = size;
      head = block;
    }
    veskTokenValue *slot = head->values() + head->used++;
    *slot = value;
    return slot;
  }
};
}  // namespace

extern "C" void vesk_run_parser(const veskParserOps *ops, veskParseState *state, const char *text, size_t length,
                                int end_code) {
  state->scanner_name = ops->scanner_name;
  void *parser = ops->parser_alloc(std::malloc);
  if (!parser) {
    state->error = 1;
    return;
  }
  {
    TokenValues values(ops->short_lived_values != 0);
    if (!ops->scan_begin(state, text, length)) {
      state->error = 1;
    } else {
      for (;;) {
        int code = ops->scan_next(state);
        if (code == 0) break;
        if (code < 0) {
          state->error = 1;
          break;
        }
        veskTokenValue *node = values.push(state->token);
        if (!node) {
          state->error = 1;
          break;
        }
        ops->parser_feed(parser, code, node, state);
      }
    }
    ops->parser_feed(parser, end_code, nullptr, state);
    ops->parser_free(parser, std::free);
    ops->scan_end(state);
  }
}
