// Records of the tag reader shared by the KML and GML parsers.
#include "quorvex/parsers/tag_records.h"

#include <cstdlib>
#include <cstring>

#include "quorvex/runtime/text_copy.h"

namespace {

// Builds the tag, attribute and number records of a parse, chains them and frees them.
// vesk_tag_read must come first, because it prepares the state whose registry tracks each new
// record. When a tag is made, its attributes and number texts move from the registry to the tag,
// so every record has one owner at a time. Once the state holds an error, no further records are
// made.
constexpr int kEndOfText = 1;

void free_number(void *p) {
  auto *n = static_cast<veskTagNumber *>(p);
  std::free(n->text);
  std::free(n);
}

void free_attr(void *p) {
  auto *a = static_cast<veskTagAttr *>(p);
  std::free(a->name);
  std::free(a->value);
  std::free(a);
}

}  // namespace

extern "C" {

// The position is the registry code: 4 is a tag, 5 a number text, 6 an attribute. Changing a
// VT_CODE value means moving its entry here.
const veskRegistryFree vesk_vt_free_by_code[7] = {nullptr,       nullptr,     nullptr,  nullptr,
                                                  vesk_tag_free, free_number, free_attr};

void vesk_tag_free(void *p) {
  auto *tag = static_cast<veskTag *>(p);
  if (!tag) return;
  for (veskTagAttr *a = tag->attributes; a;) {
    // The successor is read before the record holding it is freed.
    veskTagAttr *next = a->next;
    free_attr(a);
    a = next;
  }
  for (veskTagNumber *n = tag->numbers; n;) {
    veskTagNumber *next = n->next;
    free_number(n);
    n = next;
  }
  std::free(tag->name);
  std::free(tag);
}

veskTag *vesk_tag_new(veskParseState *state, const veskTokenValue *name, int kind, veskTagAttr *attributes,
                      veskTagNumber *numbers) {
  if (state->error || !name) return nullptr;
  // Zeroed memory leaves next NULL, so a tag that is never linked ends its own chain.
  auto *tag = static_cast<veskTag *>(std::calloc(1, sizeof(veskTag)));
  if (tag) {
    tag->name = quorvex::copyText(name->v.text.text, name->v.text.length);
    if (!tag->name) {
      std::free(tag);
      tag = nullptr;
    }
  }
  // On failure the attributes and number texts are still registered, so they remain the registry's
  // to free. A failed allocation arrives here as NULL and must make the call return 0, since tag
  // is written to next.
  if (!vesk_registry_add(state, VT_CODE_TAG, tag)) return nullptr;
  tag->kind = kind;
  // The tag takes its attributes and number texts over: they leave the registry.
  for (veskTagAttr *a = attributes; a; a = a->next) vesk_registry_forget(state, a);
  for (veskTagNumber *n = numbers; n; n = n->next) vesk_registry_forget(state, n);
  tag->attributes = attributes;
  tag->numbers = numbers;
  return tag;
}

// Puts one record before a chain that is already built, so no walk to the tail is needed. The old
// first->next is overwritten, hence first must be a single record; if it is NULL, the rest is
// kept.
veskTag *vesk_tag_link(veskTag *first, veskTag *rest) {
  if (!first) return rest;
  first->next = rest;
  return first;
}

veskTagAttr *vesk_tag_attr_new(veskParseState *state, const veskTokenValue *name, const veskTokenValue *quoted) {
  if (state->error || !name || !quoted) return nullptr;
  auto *attr = static_cast<veskTagAttr *>(std::calloc(1, sizeof(veskTagAttr)));
  if (attr) {
    const char *value = quoted->v.text.text;
    size_t length = quoted->v.text.length;
    // Only a surrounding pair of double quotes is cut: "ab" with its quotes has length 4 and gives
    // 2 characters. Any other text is copied whole.
    if (length >= 2 && value[0] == '"' && value[length - 1] == '"') {
      value++;
      length -= 2;
    }
    attr->name = quorvex::copyText(name->v.text.text, name->v.text.length);
    attr->value = quorvex::copyText(value, length);
    if (!attr->name || !attr->value) {
      free_attr(attr);
      attr = nullptr;
    }
  }
  return vesk_registry_add(state, VT_CODE_ATTR, attr) ? attr : nullptr;
}

veskTagAttr *vesk_tag_attr_link(veskTagAttr *first, veskTagAttr *rest) {
  if (!first) return rest;
  first->next = rest;
  return first;
}

veskTagNumber *vesk_tag_number_new(veskParseState *state, const veskTokenValue *text) {
  if (state->error || !text) return nullptr;
  auto *number = static_cast<veskTagNumber *>(std::calloc(1, sizeof(veskTagNumber)));
  if (number) {
    number->text = quorvex::copyText(text->v.text.text, text->v.text.length);
    number->length = text->v.text.length;
    if (!number->text) {
      std::free(number);
      number = nullptr;
    }
  }
  return vesk_registry_add(state, VT_CODE_NUMBER, number) ? number : nullptr;
}

veskTagNumber *vesk_tag_number_link(veskTagNumber *first, veskTagNumber *rest) {
  if (!first) return rest;
  first->next = rest;
  return first;
}

void vesk_tag_read(const veskParserOps *ops, veskParseState *state, const char *text) {
  // 6 is VT_CODE_ATTR, the last index of the seven-entry table. The caller cleans the registry
  // afterwards, as build_from_tags does.
  vesk_init_state(state, vesk_vt_free_by_code, 6);
  vesk_run_parser(ops, state, text, std::strlen(text), kEndOfText);
}

}  // extern "C"
