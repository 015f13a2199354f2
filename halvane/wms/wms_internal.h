/* Internal layout of the WMS client's objects, shared by its source files and its tests. */
#ifndef HALVANE_WMS_INTERNAL_H
#define HALVANE_WMS_INTERNAL_H

#include <curl/curl.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvane/wms/wms.h"

/* The image list runs from the least to the most recently used: an insert appends, a hit
 * moves the image to the end, an eviction takes from the front. */
/* A decoded image, premultiplied native ARGB (wms_fetch_many.h), shared by the cache and the
 * callers it was handed to; its pixels never change once it is shared. */
struct hv2_wms_argb {
  std::atomic<int> refs;
  int width;
  int height;
  int opaque;
  uint64_t id;      /* no other image of the process has it */
  uint32_t *pixels; /* from the decoders' pool */
};

struct hv2_wms_cached_image {
  char *url;
  int64_t last_access;
  uint64_t used; /* the cache's use count at the last insert or hit: orders every eviction */
  int size;
  unsigned char *bytes;
  int format;
  size_t url_hash;
  hv2_wms_cached_image *prev;
  hv2_wms_cached_image *next;
  /* The entry's own bytes decoded (or NULL), in the second list, least recently used first;
   * serial names this entry alone, so that a decode finished after the entry went or was
   * replaced is never attached to another. */
  hv2_wms_argb *decoded;
  hv2_wms_cached_image *decoded_prev;
  hv2_wms_cached_image *decoded_next;
  uint64_t serial;
};

/* A raw document, in the cache's budget (length + 1 bytes) and its least-recently-used order,
 * until its expiry (seconds since the epoch), after which a lookup drops it. */
struct hv2_wms_cached_response {
  char *url;
  unsigned char *bytes; /* followed by a NUL */
  int length;
  int64_t expires;
  uint64_t used;
  hv2_wms_cached_response *prev;
  hv2_wms_cached_response *next;
};

struct hv2_wms_cache {
  int max_size;
  int current_size;
  hv2_wms_cached_response *first_response;
  hv2_wms_cached_response *last_response;
  hv2_wms_cached_image *first_image;
  hv2_wms_cached_image *last_image;
  int item_count;
  /* Every cached image by the hash of its URL (kept in the image, so that an eviction reads
   * no URL); one URL may be held twice, and URLs may share a hash. */
  struct identity_hash {
    size_t operator()(size_t h) const noexcept { return h; }
  };
  std::unordered_multimap<size_t, hv2_wms_cached_image *, identity_hash> url_index;
  int hits;
  int misses;
  int flushed;
  double total_download;
  /* Decoded copies: their bytes count with the encoded ones against max_size, and they go
   * first when room is needed. */
  int64_t decoded_size;
  hv2_wms_cached_image *first_decoded;
  hv2_wms_cached_image *last_decoded;
  uint64_t next_serial;
  /* Bytes of the raw documents held (each its length + 1), in the same budget. */
  int64_t document_size;
  /* Counts inserts and hits: the least recently used image or document has the lowest. */
  uint64_t use_count;
  /* The clock of document expiry (seconds since the epoch); NULL: the runtime's. */
  int64_t (*clock)(void);
  std::mutex mutex;
};

// The catalogue is built once and never changed afterwards: every list is a vector, so
// the indexed accessors answer in constant time. Texts are malloc'ed (NULL when absent) and
// owned by the object that holds them.
struct hv2_wms_format_entry {
  int code;
  char *mime;
};

struct hv2_wms_bbox {
  char *crs;
  double minx, maxx, miny, maxy;
};

struct hv2_wms_style {
  char *name, *title, *abstract;
};

struct hv2_wms_layer {
  // The reference-system lookup reads only these, side by side: the count of the own list
  // and its data (copied from `crs` once the tree is read), the total with the ancestors'
  // lists, and the parent.
  unsigned crs_own = 0;
  unsigned crs_total = 0;
  char *const *crs_data = nullptr;
  hv2_wms_layer *parent = nullptr;
  int queryable = -1;
  int opaque = -1;
  char *name = nullptr, *title = nullptr, *abstract = nullptr;
  double min_scale = DBL_MAX, max_scale = DBL_MAX;
  double geo_south = DBL_MAX, geo_north = DBL_MAX, geo_west = DBL_MAX, geo_east = DBL_MAX;
  std::vector<hv2_wms_bbox> bboxes;
  std::vector<char *> crs;  // the layer's own reference systems
  std::vector<hv2_wms_style> styles;
  std::vector<hv2_wms_layer *> children;
  // Filled once the whole tree is read: the inherited flags and geographic box source.
  int inherited_queryable = -1;
  int inherited_opaque = -1;
  const hv2_wms_layer *geo_source = nullptr;
  ~hv2_wms_layer();
};

struct hv2_wms_tile_pattern_arg {
  char *key;
  char *value;
  hv2_wms_tile_pattern_arg *next;
};

struct hv2_wms_tile_pattern {
  char *text;
  const char *format, *srs, *styles;
  int tile_width, tile_height;
  double origin_x, origin_y, extent_x, extent_y;
  hv2_wms_tile_pattern_arg *first_arg, *last_arg;
};

struct hv2_wms_tiled_group {
  char *name = nullptr, *title = nullptr, *abstract = nullptr;
  double miny = DBL_MAX, maxy = DBL_MAX, minx = DBL_MAX, maxx = DBL_MAX;
  char *pad = nullptr, *bands = nullptr, *data_type = nullptr;
  std::vector<hv2_wms_tile_pattern *> patterns;
  std::vector<hv2_wms_tiled_group *> children;
  ~hv2_wms_tiled_group();
};

struct hv2_wms_catalog {
  char *version = nullptr;
  char *name = nullptr, *title = nullptr, *abstract = nullptr;
  char *get_map_get = nullptr, *get_map_post = nullptr;
  char *get_feature_info_get = nullptr, *get_feature_info_post = nullptr;
  char *get_tile_service_get = nullptr, *get_tile_service_post = nullptr;
  char *gml_mime_type = nullptr, *xml_mime_type = nullptr;
  char *contact_person = nullptr, *contact_organization = nullptr, *contact_position = nullptr;
  char *postal_address = nullptr, *city = nullptr, *state_province = nullptr, *post_code = nullptr, *country = nullptr;
  char *voice_telephone = nullptr, *fax_telephone = nullptr, *email_address = nullptr;
  char *fees = nullptr, *access_constraints = nullptr;
  int layer_limit = -1, max_width = -1, max_height = -1;
  std::vector<hv2_wms_format_entry> formats;
  std::vector<const char *> known_formats;  // the MIME texts of formats with a known code
  std::vector<hv2_wms_layer *> layers;
  char *tile_service_name = nullptr, *tile_service_title = nullptr, *tile_service_abstract = nullptr;
  std::vector<hv2_wms_tiled_group *> groups;
  std::string tile_refusals;  // the patterns the tile service walk refused, one reason a line
  ~hv2_wms_catalog();
};

struct hv2_wms_feature_attribute {
  char *name;
  char *value;
  veskGeomColl *geometry;
};

struct hv2_wms_feature {
  char *name;
  std::vector<hv2_wms_feature_attribute> attributes;
};

struct hv2_wms_feature_list {
  std::vector<hv2_wms_feature *> features;
};

namespace hv2wms {

/* Largest body or header block accepted from one answer. */
constexpr size_t kMaxResponseBytes = HV2_WMS_MAX_RESPONSE_BYTES;

/* The reason of a failure handed to the caller's error output (replacing an earlier one). */
void set_error(char **error, const std::string &reason);
/* The same for a text of the C kind, allocating nothing but the copy (for catch blocks). */
void set_error_text(char **error, const char *reason) noexcept;

/* The text with the password of every user:password@ it quotes, and every spelling of the
 * passwords in `urls` (decoded, Basic base64), replaced by ***. */
std::string mask_credentials(const std::string &text, std::initializer_list<const char *> urls);

/* What one transfer may take: the largest body and the overall deadline (0: the options' or
 * the document deadline). */
struct TransferLimits {
  size_t max_body = kMaxResponseBytes;
  long deadline_ms = 0;
};
/* The limits of an image of w x h pixels (see wms.h). */
TransferLimits image_limits(int width, int height);
/* The deadline the options ask for, else `chosen`. */
long deadline_of(const hv2_wms_request_options *options, long chosen);

/* Takes the body of a 200 answer as it arrives, in place of the body buffer (which then keeps
 * only the first kMaxStatusBodyBytes of an answer of another status, for its reason); the
 * size cap counts every byte all the same. take returning false ends the transfer, which then
 * succeeds with `ended` set: the consumer has the outcome. */
struct BodyConsumer {
  virtual bool take(const unsigned char *bytes, size_t length) noexcept = 0;
  bool ended = false;

 protected:
  ~BodyConsumer() = default;
};
constexpr size_t kMaxStatusBodyBytes = size_t{1} << 20;
/* One GET with limits and abort check, following 302 redirects when `follow` is set (GetMap,
 * tiles and GetFeatureInfo do; GetCapabilities and GetTileService follow none); on failure
 * the reason (credentials masked). The buffers are the caller's (reset on failure). Returns
 * true for a final status 200. */
bool transfer(const char *url, const char *proxy, const hv2_wms_request_options *options, hv2_wms_buffer *headers,
              hv2_wms_buffer *body, std::string *reason, const TransferLimits &limits = TransferLimits(),
              bool follow = true, BodyConsumer *consumer = nullptr);
/* Whether an answer of `status` (its header block in `headers`) is a redirect to follow after
 * `hops` followed ones: only a 302 with a Location is (any other status, or a 302 without one,
 * is the answer); one to a scheme other than http and https, one that is no URL, or one past
 * HV2_WMS_MAX_REDIRECTS hops is refused with the reason. */
enum class Redirect { none, follow, refused };
Redirect next_redirect(CURL *easy, const hv2_wms_buffer *headers, long status, int hops, std::string *target,
                       std::string *reason);
/* The one set-up of every transfer of the client (single requests, documents and the fetcher):
 * schemes, encodings, time-outs, deadline, size cap and the caller's sinks; libcurl follows no
 * redirect (see next_redirect). */
struct EasySetup {
  const char *url = nullptr;
  const char *proxy = nullptr;
  const hv2_wms_request_options *options = nullptr;
  size_t max_body = kMaxResponseBytes;
  long deadline_ms = HV2_WMS_DOCUMENT_DEADLINE_MS;
  size_t (*body_write)(char *, size_t, size_t, void *) = nullptr;
  void *body_data = nullptr;
  size_t (*header_write)(char *, size_t, size_t, void *) = nullptr;
  void *header_data = nullptr;
  char *errbuf = nullptr; /* CURL_ERROR_SIZE bytes */
};
bool configure_transfer(CURL *easy, const EasySetup &setup);
/* Whether a transfer ended because a header line of the answer was past libcurl's limit. */
bool header_line_too_long(CURL *easy, CURLcode code);
/* The reason of a transfer libcurl ended with `code` (a header line past its limit, a passed
 * deadline, a refused scheme of the URL asked for, else libcurl's own words). */
std::string transfer_failure(CURL *easy, CURLcode code, const char *errbuf, long deadline_ms,
                             std::chrono::steady_clock::time_point started, const hv2_wms_buffer *headers = nullptr);
std::string lower_text(std::string text);
/* Why an answer's content encoding could not be undone, as a reason naming the encoding (its
 * Content-Encoding) and the URL last asked for: its data is broken, goes on past its end, ends
 * before it, or the encoding is not one the client decodes. */
enum class EncodingFault { broken, past_end, cut_short, unknown };
std::string encoding_reason(CURL *easy, const hv2_wms_buffer *headers, EncodingFault fault);
/* For tests: the most the session's last fetch call held (bodies received and what its decoding
 * pool held) when it took bytes of an answer. */
size_t fetch_held_peak(const struct hv2_wms_fetch_session *session);
/* The reasons of a refused scheme (first URL or redirect) and of a passed deadline. */
std::string scheme_refused(bool redirect, const std::string &scheme);
std::string deadline_reason(long deadline_ms);
/* "Invalid HTTP status code: 404 Not Found" for an answer's status (the phrase from its final
 * header block, else the standard one). */
std::string status_reason(long code, const hv2_wms_buffer *headers, std::initializer_list<const char *> urls = {});
/* The same with what the body tells of the failure: the text of an exception report in it. */
std::string status_reason(long code, const hv2_wms_buffer *headers, const unsigned char *body, size_t length,
                          std::initializer_list<const char *> urls);
/* The RGBA of exactly width x height pixels an image answer holds, or NULL with the reason:
 * the media type, an empty body, a body that does not decode, another size. */
unsigned char *decode_answer(const char *content_type, const unsigned char *bytes, size_t length, int width, int height,
                             std::string *reason, std::initializer_list<const char *> urls = {});
/* The texts of the exceptions of a service exception report (WMS ServiceExceptionReport or OWS
 * ExceptionReport), one per line, each "[code] text"; empty when the bytes are none. */
std::string exception_report_text(const unsigned char *bytes, size_t length);
/* What an unexpected answer is: its media type and encoding, its size, and its first bytes when
 * they are text ("text/html, 120 bytes beginning \"<html>...\""). */
std::string describe_answer(const char *content_type, const char *content_encoding, const unsigned char *bytes,
                            size_t length);
/* A server's text as a reason shows it: printable bytes only, at most max of them. Mask any
 * secret before cutting. */
std::string shown_text(const char *text, size_t max);
/* The value of a header of the answer's final block (after 1xx blocks), by name in any case,
 * trimmed; a new text (free) or NULL. */
char *header_value(const hv2_wms_buffer *headers, const char *name);

/* The image code of a Content-Type (media type before any ';', any case): GIF, PNG, JPEG,
 * TIFF, or UNKNOWN. */
int image_code_of_content_type(const char *content_type);

/* An answer's image as RGBA and its size, or NULL: PNG and JPEG decode straight to RGBA in one
 * pass, GIF and TIFF through their raster; an image of more than max_pixels is refused before
 * its buffers are made. The codecs' messages (warnings included) go to `messages`, never to
 * standard error. */
unsigned char *decode_image_rgba(int code, const unsigned char *bytes, int size, uint64_t max_pixels, int *rgba_size,
                                 unsigned int *width, unsigned int *height, std::string *messages = nullptr);
/* The same decoded straight to premultiplied native ARGB (PNG in one pass, the others through
 * RGBA converted in place), from the decoders' pool; *opaque tells whether every alpha is 255. */
uint32_t *decode_image_argb(int code, const unsigned char *bytes, int size, uint64_t max_pixels, unsigned int *width,
                            unsigned int *height, int *opaque, std::string *messages = nullptr);
/* decode_answer's checks and reasons, the image as premultiplied native ARGB. */
uint32_t *decode_answer_argb(const char *content_type, const unsigned char *bytes, size_t length, int width, int height,
                             int *opaque, std::string *reason, std::initializer_list<const char *> urls = {});

/* The decoded layer of the image cache. find_cached_argb: 0 when the URL is not cached; 1
 * with the entry's decoded copy of width x height (a reference now the caller's); 2 with a
 * copy of the entry's bytes (free), its format and its serial for keep_decoded. */
int find_cached_argb(hv2_wms_cache *cache, const char *url, int width, int height, hv2_wms_argb **decoded,
                     unsigned char **bytes, int *size, int *format, uint64_t *serial);
/* hv2_add_wms_cached_image that gives the new entry's serial (0: not kept). */
uint64_t add_cached_image(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int size,
                          const char *content_type);
/* Keeps a reference to `decoded` with the entry of that URL and serial, when it is still
 * there, holds no copy yet, and the copy fits the budget once what was used before the entry
 * went. */
void keep_decoded(hv2_wms_cache *cache, const char *url, uint64_t serial, hv2_wms_argb *decoded);
/* hv2_add_wms_cached_response for a document that may be used for `lifetime` seconds (not
 * kept when 0 or less, or larger than the cache's limit); kSessionLifetime keeps it until the
 * cache is reset or destroyed, or evicted to make room within its limit. The capabilities and
 * tile-service documents a load downloads are kept so, whatever their headers say. */
constexpr int64_t kSessionLifetime = INT64_MAX;
void add_cached_response(hv2_wms_cache *cache, const char *url, const unsigned char *bytes, int length,
                         int64_t lifetime);
/* hv2_find_wms_cached_response with the document's length: its bytes as received, which may
 * hold NULs (a UTF-16 text), followed by one more NUL. */
char *find_cached_response(hv2_wms_cache *cache, const char *url, size_t *length);
/* The longest a document given a lifetime in seconds is kept. */
constexpr int64_t kDocumentLongestLifetime = 86400;
/* Bytes the cache holds in its budget: encoded images, decoded copies and documents. */
int64_t cache_held_bytes(hv2_wms_cache *cache);
/* A clock for the expiry of the cache's documents (tests); NULL restores the runtime's. */
void set_cache_clock(hv2_wms_cache *cache, int64_t (*clock)(void));
/* A new shared image of the pixels (taken over; recycled when the last reference goes). */
hv2_wms_argb *make_argb(uint32_t *pixels, int width, int height, int opaque);

/* What goes between a base URL and the parameters appended to it: "?" when it has no query,
 * "&" when its query does not already end in '?' or '&', else nothing. */
const char *query_separator(const char *base_url);
/* Appends a value from a server or a user to a query string, percent-encoded. */
void append_query_value(std::string &out, const char *value);
/* The same for a text already in query form (a tile pattern piece): valid escapes stay. */
void append_query_text(std::string &out, const char *text);

/* Bounds of a capabilities catalogue: its memory at most kCapabilitiesBudgetFactor times the
 * bytes of the document read so far plus kCapabilitiesBudgetAllowance bytes, at most kCapabilitiesMaxLayers
 * layers and kCapabilitiesMaxListEntries entries of each list (reference systems, styles,
 * bounding boxes, formats). */
constexpr size_t kCapabilitiesBudgetFactor = 8;
constexpr size_t kCapabilitiesBudgetAllowance = size_t{16} << 20;
constexpr size_t kCapabilitiesMaxLayers = 1000000;
constexpr size_t kCapabilitiesMaxListEntries = 1000000;
/* Bounds of what libxml2 does in more than linear time, checked as the document is read: the
 * attributes of one element (namespace declarations and declared defaults included), the
 * namespace declarations in scope at once and the distinct names (of elements, attributes,
 * prefixes, entities) of a document. */
constexpr size_t kDocumentMaxAttributes = 1000;
constexpr size_t kDocumentMaxNamespacesInScope = 256;
constexpr size_t kDocumentMaxNames = 100000;
/* Why read_capabilities gave no catalogue, told beside the reason: callers decide by it,
 * never by the reason's words. */
enum class CapabilitiesFailure {
  none,       // a catalogue was read
  empty,      // no bytes
  aborted,    // the abort check of the options said stop
  refused,    // a bound of the reader (memory budget, counts)
  no_memory,  // no memory for the catalogue or the parser
  malformed,  // the bytes are no well-formed XML
  error,      // another exception stopped the reader (its text is the reason)
};
/* The text of the exception being handled (call it inside a catch block only): "out of memory"
 * for std::bad_alloc, what() for another std::exception, "unknown error" for anything else. */
const char *failure_text() noexcept;

/* The largest capabilities or tile-service document read (its decoded bytes). */
constexpr size_t kMaxDocumentBytes = HV2_WMS_MAX_DOCUMENT_BYTES;

/* A capabilities or tile-service document read as its bytes arrive (a transfer's write callback
 * hands them over), with the bounds of read_capabilities: the reader holds what it builds and
 * the few bytes libxml2 has not yet read, never the document. The budget grows with the bytes
 * the parser has read, the same for a stream and a stored text, so that one text has one
 * outcome however it is delivered. In a stream the abort check of `options` is read once per
 * MiB handed over; a stored text gives its length first (expect_length), and read_text reads
 * the abort check between its chunks. Groups and patterns of a tile service read the abort
 * check every 4,096 made. */
enum class DocumentKind { capabilities, tile_service };
class DocumentReader {
 public:
  DocumentReader(DocumentKind kind, const hv2_wms_request_options *options);
  ~DocumentReader();
  DocumentReader(const DocumentReader &) = delete;
  DocumentReader &operator=(const DocumentReader &) = delete;
  void expect_length(size_t length);
  /* The next bytes. False once the reader stopped (a bound, the abort check, no memory, an
   * exception): nothing that follows changes the outcome, so the transfer may end. */
  bool feed(const char *bytes, size_t length);
  /* Reads the abort check; true (and the reader stopped) when it says stop. */
  bool poll_abort();
  /* Whether the parse is over before its end was handed over: stopped, or not well-formed. */
  bool settled() const;
  size_t received() const;
  /* Ends a capabilities document: a new catalogue, or NULL with the reason and its kind; `root`
   * gets the root element's local name (empty when none was read). */
  hv2_wms_catalog *finish(std::string *reason, std::string *root, CapabilitiesFailure *failure);
  /* Ends a tile-service document: its service texts, groups and refusals go into `into` (true),
   * or nothing does (false, with the reason and its kind). */
  bool finish_tile_service(hv2_wms_catalog *into, std::string *reason, CapabilitiesFailure *failure);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
/* Hands a whole stored text to the reader in chunks of 1 MiB, reading the abort check before
 * each. */
void read_text(DocumentReader &reader, const char *bytes, size_t length);
/* A GetCapabilities or GetTileService document fetched and read as it arrives (no redirect
 * followed, at most kMaxDocumentBytes decoded bytes). A copy of the raw bytes is kept while the
 * parse goes on and they fit the cache's limit (a larger document would not be kept) or 1 MiB
 * (an exception report is read from it), else only the first 4 KiB, for the reason. */
class StreamedDocument final : public BodyConsumer {
 public:
  StreamedDocument(DocumentKind kind, const hv2_wms_request_options *options, hv2_wms_cache *cache);
  bool take(const unsigned char *bytes, size_t length) noexcept override;
  /* The GET; false with the reason (the transfer's, or what stopped take). */
  bool fetch(const char *url, const char *proxy, const hv2_wms_request_options *options, hv2_wms_buffer *headers,
             std::string *reason);
  DocumentReader reader;
  /* The bytes kept, and whether they are the whole document. */
  const std::string &raw() const { return raw_; }
  bool whole() const { return keeping_ && raw_.size() == reader.received(); }

 private:
  void keep(const unsigned char *bytes, size_t length);
  size_t keep_limit_;
  bool keeping_ = true;
  std::string raw_;
  char failure_[256] = {0};  // what stopped take, when it threw
};
/* Why a pattern's tile size is refused ("" when it is not). */
std::string tile_size_refusal(const hv2_wms_tile_pattern *pattern);
/* Reads a GetCapabilities document (raw or cleaned bytes) into a new catalogue in one
 * streaming pass, or NULL with the reason (an XML error, a bound, no memory, the abort check of
 * `options`, read between chunks of the document) and, when `failure` is given, which of these
 * it was. `root` gets the root element's local name (empty when none was read). */
hv2_wms_catalog *read_capabilities(const char *bytes, size_t length, std::string *reason, std::string *root = nullptr,
                                   const hv2_wms_request_options *options = nullptr,
                                   CapabilitiesFailure *failure = nullptr);
/* The roots of a WMS capabilities document (1.3.0, then 1.0.0 to 1.1.1). */
bool is_capabilities_root(const std::string &root);
/* The roots of a service exception report (WMS, then OWS). */
bool is_exception_report_root(const std::string &root);

/* After the walk: inherited counts, flags and boxes, the known-format list. False when the
 * abort check of `options` (read every few thousand layers) said stop: the catalogue is then
 * only fit to be destroyed. */
bool finish_catalog(hv2_wms_catalog *catalog, const hv2_wms_request_options *options = nullptr);

int format_code(const char *mime);
char *dup_text(const char *text);
/* Numbers of outside texts, independent of the locale. */
double read_double(const char *text);
int read_int(const char *text);
/* Parses a cleaned XML text with the error collection of the client (no network, no DTD,
 * no entity substitution); NULL on failure with libxml2's message in *reason. */
struct _xmlDoc *parse_xml(const char *text, const char *document_name, std::string *reason = nullptr);
/* Text of an element (its first child's content when that is a text node), or NULL. */
const char *element_text(struct _xmlNode *node);
const char *attribute_text(struct _xmlNode *node, const char *name);
/* Whether node is an element of that (unprefixed) name. */
bool is_element(struct _xmlNode *node, const char *name);
void replace_text(char **field, const char *text);
/* The start that GetMap and GetFeatureInfo requests share, up to HEIGHT: the URL with its
 * query separator, the version's CRS or SRS key and the box in the axis order asked for;
 * QUERY_LAYERS repeats LAYERS when query_layers is set. */
std::string map_request_start(const char *request, const char *url, const char *version, const char *layers,
                              bool query_layers, const char *crs, int swap_axes, double minx, double miny, double maxx,
                              double maxy, int width, int height);
/* A std::string as a new sqlite3_malloc'ed text, or NULL. */
char *to_sqlite_text(const std::string &text);

}  // namespace hv2wms

/* The element children of an element (for files that include libxml/tree.h). */
#define HV2_WMS_FOR_ELEMENTS(child, parent) \
  for (xmlNode *child = (parent)->children; child; child = child->next) \
    if (child->type == XML_ELEMENT_NODE)

#endif
