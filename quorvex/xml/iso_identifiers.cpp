// Changing or adding the fileIdentifier and parentIdentifier of an ISO metadata document; the
// edited document is built into a new XmlBLOB, so items, compression and schema stay in step.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "quorvex/xml/xml_internal.h"

namespace quorvex::xml {
namespace {

// Lets a unique_ptr own a parsed document; xmlFreeDoc also releases every node linked into the
// tree.
struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

const xmlChar *x(const char *s) { return reinterpret_cast<const xmlChar *>(s); }

// Compares the name without its namespace prefix, so gmd:fileIdentifier and an unprefixed
// fileIdentifier both match "fileIdentifier". Text and comment nodes never match.
bool named(const xmlNode *node, const char *name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// Looks at direct children only and gives the first match in document order; an element of that
// name nested deeper is not found. The parent must not be null.
xmlNodePtr firstChildElement(xmlNodePtr parent, const char *name) {
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next)
    if (named(c, name)) return c;
  return nullptr;
}

bool dump(xmlDocPtr doc, xmlChar **bytes, int *length) {
  // Format 0 adds no indentation. On success the buffer is the caller's, to be released with
  // xmlFree.
  xmlDocDumpFormatMemory(doc, bytes, length, 0);
  if (*bytes == nullptr || *length <= 0) {
    xmlFree(*bytes);
    *bytes = nullptr;
    return false;
  }
  return true;
}

// Replaces the CharacterString inside an element that is already there. The new node is complete
// before the old one is touched, so each early false leaves the tree as it was.
bool set_iso_identifier(xmlDocPtr doc, const char *element, const char *identifier, xmlChar **bytes, int *length) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return false;
  xmlNodePtr id = firstChildElement(root, element);
  if (id == nullptr) return false;
  xmlNodePtr old = firstChildElement(id, "CharacterString");
  if (old == nullptr) return false;
  xmlNodePtr fresh = xmlNewNode(nullptr, old->name);
  if (fresh == nullptr) return false;
  // A namespace declared on the old element goes with it when it is freed: copy it onto the
  // new element so that no reference to a released declaration remains.
  xmlNsPtr ns = old->ns;
  if (ns != nullptr) {
    bool declaredHere = false;
    // Compared by pointer: a declaration held by an ancestor, such as the root, outlives the old
    // element and can be shared as it is.
    for (xmlNsPtr d = old->nsDef; d != nullptr; d = d->next)
      if (d == ns) declaredHere = true;
    if (declaredHere) ns = xmlNewNs(fresh, ns->href, ns->prefix);
    xmlSetNs(fresh, ns);
  }
  // A text node takes the identifier raw and escaping happens on output: "A&B" is written as
  // "A&amp;B".
  xmlNodePtr txt = xmlNewText(x(identifier));
  if (txt == nullptr) {
    // Not linked into the document yet, so freeing the document would not release it.
    xmlFreeNode(fresh);
    return false;
  }
  xmlAddChild(fresh, txt);
  // Replacing only unlinks the old element, which then has to be freed separately.
  xmlReplaceNode(old, fresh);
  xmlFreeNode(old);
  return dump(doc, bytes, length);
}

// The namespace for a new element: by URI, else by prefix, declared on the root when
// neither finds one and both are given.
xmlNsPtr chooseNamespace(xmlDocPtr doc, xmlNodePtr root, const char *prefix, const char *uri) {
  xmlNsPtr ns = nullptr;
  if (uri != nullptr) ns = xmlSearchNsByHref(doc, root, x(uri));
  // A null prefix searches for the default namespace. If nothing is found and either argument is
  // missing, the result is null.
  if (ns == nullptr) ns = xmlSearchNs(doc, root, prefix != nullptr ? x(prefix) : nullptr);
  if (ns == nullptr && prefix != nullptr && uri != nullptr) ns = xmlNewNs(root, x(uri), x(prefix));
  return ns;
}

// Builds a new element with its CharacterString below the root. It refuses when the first element
// of that name already has a CharacterString, which is the case set_iso_identifier handles.
bool add_iso_identifier(xmlDocPtr doc, const char *element, const char *identifier, const char *ns_id,
                        const char *uri_id, const char *ns_charstr, const char *uri_charstr, xmlChar **bytes,
                        int *length) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) return false;
  xmlNodePtr existing = firstChildElement(root, element);
  if (existing != nullptr && firstChildElement(existing, "CharacterString") != nullptr) return false;

  xmlNsPtr idNs = chooseNamespace(doc, root, ns_id, uri_id);
  xmlNodePtr id = xmlNewNode(idNs, x(element));
  if (id == nullptr) return false;
  xmlNodePtr anchor = nullptr;
  // The candidates are tried from the latest in document order to the earliest. With only
  // fileIdentifier and language present, parentIdentifier goes right after language. A
  // fileIdentifier gets no anchor and becomes the root's first child.
  if (std::strcmp(element, "parentIdentifier") == 0) {
    anchor = firstChildElement(root, "characterSet");
    if (anchor == nullptr) anchor = firstChildElement(root, "language");
    if (anchor == nullptr) anchor = firstChildElement(root, "fileIdentifier");
  }
  if (anchor != nullptr)
    xmlAddNextSibling(anchor, id);
  else if (root->children != nullptr)
    xmlAddPrevSibling(root->children, id);
  else
    xmlAddChild(root, id);

  // Searched after the first element's namespace was settled, so a declaration just added to the
  // root is found again when both URIs are equal.
  xmlNsPtr csNs = chooseNamespace(doc, root, ns_charstr, uri_charstr);
  // With a null namespace, xmlNewChild gives the child its parent's namespace. The content stays
  // null because xmlNewChild would interpret entity references in it; the text node below takes
  // the identifier literally.
  xmlNodePtr cs = xmlNewChild(id, csNs, x("CharacterString"), nullptr);
  if (cs == nullptr) return false;
  xmlNodePtr txt = xmlNewText(x(identifier));
  // The new element is already linked into the document, so it is released with it and needs no
  // cleanup here.
  if (txt == nullptr) return false;
  xmlAddChild(cs, txt);
  return dump(doc, bytes, length);
}

// Borrowed strings for the add path, any of which may be null; chooseNamespace deals with the
// missing ones.
struct AddArgs {
  const char *ns_id, *uri_id, *ns_charstr, *uri_charstr;
};

// Shared path of the four entry points: unpack the blob, parse the XML, edit the tree, then encode
// the result as a new blob. A null add replaces an existing identifier, otherwise one is added.
// The outputs are cleared first, so a 0 from here leaves them null and 0. Blobs without the ISO
// metadata flag are refused.
int editIdentifier(const ConnectionCache *cache, const unsigned char *blob, int size, const char *element,
                   const char *identifier, const AddArgs *add, unsigned char **new_blob, int *new_size) {
  *new_blob = nullptr;
  *new_size = 0;
  if (identifier == nullptr) return 0;
  XmlBlobView view;
  if (!readXmlBlob(blob, size, view) || (view.flags & kFlagIsoMetadata) == 0) return 0;
  // The view gives the URI as a pointer and a length; the copy supplies the terminating NUL that
  // c_str() needs later.
  const std::string uri(reinterpret_cast<const char *>(view.uri.data), static_cast<size_t>(view.uri.size));
  const int compressed = (view.flags & kFlagCompressed) != 0 ? 1 : 0;
  std::unique_ptr<unsigned char, decltype(&std::free)> bytes(documentBytes(view), &std::free);
  if (!bytes) return 0;
  std::unique_ptr<xmlDoc, DocFree> doc;
  {
    // The block limits the silent error route to the parse alone.
    ErrorRoute route(nullptr, Route::Silent);
    doc.reset(parseMemory(bytes.get(), view.documentLength));
  }
  if (!doc) return 0;
  xmlChar *edited = nullptr;
  int editedLength = 0;
  const bool ok = add == nullptr ? set_iso_identifier(doc.get(), element, identifier, &edited, &editedLength)
                                 : add_iso_identifier(doc.get(), element, identifier, add->ns_id, add->uri_id,
                                                      add->ns_charstr, add->uri_charstr, &edited, &editedLength);
  // The edited text is a buffer of its own, so the tree can go before the new blob is built.
  doc.reset();
  if (!ok) return 0;
  // The source blob's compression choice and schema URI are carried over, an empty URI being
  // passed as null.
  veskXmlToBlob(cache, edited, editedLength, compressed, uri.empty() ? nullptr : uri.c_str(), new_blob, new_size,
                nullptr, nullptr);
  xmlFree(edited);
  return 1;
}

}  // namespace
}  // namespace quorvex::xml

using namespace quorvex::xml;

extern "C" {

int veskXmlBlobSetFileId(const ConnectionCache *cache, const unsigned char *blob, int size, const char *identifier,
                         unsigned char **new_blob, int *new_size) {
  // No C++ exception, such as a failed string allocation, may leave this C interface; it becomes
  // 0.
  try {
    return editIdentifier(cache, blob, size, "fileIdentifier", identifier, nullptr, new_blob, new_size);
  } catch (...) {
    return 0;
  }
}

// Works like veskXmlBlobSetFileId on the other element, and changes nothing unless
// parentIdentifier already holds a CharacterString.
int veskXmlBlobSetParentId(const ConnectionCache *cache, const unsigned char *blob, int size, const char *identifier,
                           unsigned char **new_blob, int *new_size) {
  try {
    return editIdentifier(cache, blob, size, "parentIdentifier", identifier, nullptr, new_blob, new_size);
  } catch (...) {
    return 0;
  }
}

int veskXmlBlobAddFileId(const ConnectionCache *cache, const unsigned char *blob, int size, const char *identifier,
                         const char *ns_id, const char *uri_id, const char *ns_charstr, const char *uri_charstr,
                         unsigned char **new_blob, int *new_size) {
  // Its address is never null, so editIdentifier takes the add path even when all four strings are
  // null.
  const AddArgs add{ns_id, uri_id, ns_charstr, uri_charstr};
  try {
    return editIdentifier(cache, blob, size, "fileIdentifier", identifier, &add, new_blob, new_size);
  } catch (...) {
    return 0;
  }
}

// Differs from the fileIdentifier variant in placement too, since add_iso_identifier looks for an
// anchor only for parentIdentifier.
int veskXmlBlobAddParentId(const ConnectionCache *cache, const unsigned char *blob, int size, const char *identifier,
                           const char *ns_id, const char *uri_id, const char *ns_charstr, const char *uri_charstr,
                           unsigned char **new_blob, int *new_size) {
  const AddArgs add{ns_id, uri_id, ns_charstr, uri_charstr};
  try {
    return editIdentifier(cache, blob, size, "parentIdentifier", identifier, &add, new_blob, new_size);
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
