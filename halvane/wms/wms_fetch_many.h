/*
 * Many GetMap or tile images fetched at once on the calling thread: the image cache first, then
 * the servers through one libcurl multi handle that keeps its connections open across calls, so
 * that the requests of every pass of a refresh reuse them. Each server (host and port) has its
 * own queue and at most max_per_host transfers in flight, with no limit over all servers: one
 * that stalls or never accepts holds back no other. A request is handed to libcurl only when a
 * connection of its server is free, so its deadline counts its own transfer, never the wait.
 * Transfers speak http and https only (redirects included), with a connect time-out, a
 * low-speed limit, a size cap and an abort check that ends transfers in flight. They ask for
 * gzip and deflate and inflate the answers themselves, in steps counted as they come out: they
 * take gzip (x-gzip), deflate (zlib-wrapped or raw) and identity, and refuse an image answer in
 * any other content encoding with a reason naming it, as they refuse a stream that is broken,
 * cut short or followed by more bytes (a second gzip member).
 */
#ifndef HALVANE_WMS_FETCH_MANY_H
#define HALVANE_WMS_FETCH_MANY_H

#include "halvane/halvane_export.h"
#include "halvane/wms/wms.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One image to fetch: its full request URL (also the cache key) and the size asked for. */
typedef struct hv2_wms_fetch_item {
  const char *url;
  int width;
  int height;
  void *user;
} hv2_wms_fetch_item;

/* Called on the fetching thread for each item that gave an image of exactly width x height:
 * rgba holds width * height * 4 bytes (R, G, B, A, top row first), malloc'ed, now the
 * callback's. */
typedef void (*hv2_wms_fetch_image_callback)(const hv2_wms_fetch_item *item, unsigned char *rgba, void *context);
/* Non-zero asks to stop: no new transfer starts and those in flight end. */
typedef int (*hv2_wms_fetch_abort_callback)(void *context);

typedef struct hv2_wms_fetch_session hv2_wms_fetch_session;

/* max_per_host: transfers in flight (connections) to one server at most (1 to 16; other values
 * give 4). A status answers the one request it was sent for; what the session remembers of a
 * server is only this. After its first 503 or 429, a server gets its one pause of the session:
 * it is asked again (in the same call or a later one) only after its Retry-After (seconds or a
 * date), at most the request's deadline, or else after 1 s. Every request sent after the pause
 * is asked, and one answered busy again fails, permanent, with its own status; the requests of
 * the server's other layers go on. So a session against a busy server lasts about one pause
 * and one round of fast answers. A server to which no connection could be made (refused, an
 * unknown host, no connection before the connect time-out) fails its requests still to come in
 * the session at once with that reason, and so do its transfers still connecting: a dead
 * server costs one connect time-out. A slow or stalled answer is never such a failure, and a
 * transfer already connected is left to its own answer. */
/* A session serves one call at a time: a fetch call made while another runs on the session
 * (from another thread) fails each of its items with "the fetch session is in use by another
 * call" (not permanent) and returns -1, leaving the running call alone. Options are set and the
 * session destroyed between calls. */
HV2_API hv2_wms_fetch_session *hv2_create_wms_fetch_session(int max_per_host);
HV2_API void hv2_destroy_wms_fetch_session(hv2_wms_fetch_session *session);

/* Called on the fetching thread for each item that gave no image, with the reason (the texts of
 * hv2_get_wms_map_ex and hv2_get_wms_tile_ex, credentials masked; valid during the call) and
 * whether asking again within the same refresh is pointless: 1 after a time-out (connect,
 * low speed or deadline), an answer over its size cap, a refused connection or address, a
 * TLS failure, a refused redirect, an abort, a status other than 408, 429, 502, 503 and 504,
 * or a whole answer that is no image of the size asked for; 0 otherwise (those statuses, a
 * connection that broke, a cache-only miss). A request that times out frees its connection
 * for the next request of its server: each request fails only by its own transfer, or, when the
 * call is aborted, with "the request was aborted" (in flight) or "not sent before the fetch was
 * aborted" (never sent). A service exception report in the answer gives its text as the reason. */
typedef void (*hv2_wms_fetch_failure_callback)(const hv2_wms_fetch_item *item, const char *reason, int permanent,
                                               void *context);

/* The limits of the session's transfers: connect time-out, low-speed rule and deadline
 * (deadline_ms; 0: each image's own, see wms.h), CA file; the abort fields are not used.
 * NULL restores the defaults. */
HV2_API void hv2_set_wms_fetch_session_options(hv2_wms_fetch_session *session, const hv2_wms_request_options *options);

/* What a call holds in memory beside the cache: the answers being received, waiting, being
 * decoded or being stored, the pixels of the decodes under way and those not handed on yet.
 * A transfer whose bytes would pass the cache's limit L (64 MiB without a cache) plus this
 * allowance pauses (a gzip or deflate answer counts its bytes as they are inflated, and keeps
 * at most the rest of what was read undecoded while it waits); one paused transfer at a time,
 * the leader, goes on past it to its end,
 * and a decoder thread starts a decode only when its cost fits: its pixels and the decoder's
 * own working memory (a progressive JPEG's coefficients, ...: docs/limits.md); one decode
 * always may. So a call holds at most L + this allowance + the cap of its largest answer
 * (wms.h: 2 x w x h x 4 + 1 MiB) + the largest decode's cost, whatever the number of servers, and
 * always moves: every answer that comes within its cap and deadline gives its image. A paused
 * transfer's clock stops until it is resumed. The pool has the core count of threads
 * (2 to 16). The answers live in pages of their own, given back to the system as each is
 * done with (whatever the allocator keeps of freed blocks), and they are stored in the cache
 * one at a time on the calling thread; the cache copies an answer before it makes room for
 * it, so with the cache the call's memory is at most 2 L + this allowance + the cap + the
 * decode's cost + the answer being stored (its size), L then the cache's limit or the one
 * larger answer a smaller cache keeps, beside libcurl's, TLS's and the threads' own
 * state (5 to 10 MiB) and the pool of images handed back (hv2_wms_recycle_rgba). */
#define HV2_WMS_FETCH_HELD_ALLOWANCE 67108864

/* Fetches the items: each from the cache when it is there, else (unless cache_only) from the
 * server, storing in the cache every answer that decodes. Each answer is capped by what its
 * image can need (wms.h), and the servers still sending share HV2_WMS_MAX_RESPONSE_BYTES
 * equally, a share never less than the cap of the answer asking (one answer within its cap is
 * never refused by it, however many servers send): a server that has sent nothing in the call
 * (stalled, never accepting) or has ended takes no part, and an answer's bytes leave its
 * server's share when its transfer ends.
 * Answers are decoded on the call's pool of threads while the transfers go on, every server's
 * in turn; the callbacks still run on the calling thread, and an abort is seen within 100 ms:
 * the decodes under way give up and no image is handed on after it. Memory the call freed is
 * given back to the system when it returns.
 * Returns how many items gave an image, or -1 when nothing could start or the call broke off
 * (no memory, or a failure of the library's own, which the message handler is told as
 * "<function name>: <reason>"). An item that fails gives no image callback;
 * hv2_wms_fetch_many_ex reports its reason. */
HV2_API int hv2_wms_fetch_many(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                               const hv2_wms_fetch_item *items, int count, int cache_only,
                               hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_abort_callback aborted,
                               void *context);
HV2_API int hv2_wms_fetch_many_ex(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                                  const hv2_wms_fetch_item *items, int count, int cache_only,
                                  hv2_wms_fetch_image_callback on_image, hv2_wms_fetch_failure_callback on_failure,
                                  hv2_wms_fetch_abort_callback aborted, void *context);

/* ---- decoded images for drawing ----
 * An image decoded to premultiplied 32-bit ARGB in the machine's byte order (cairo's ARGB32),
 * width * height words, top row first. It is shared and never changes: the image cache keeps
 * such a copy beside each entry's bytes (the bytes stay the cache of record), so that a view
 * drawn again from the cache decodes nothing. The copies count with the bytes (and the raw
 * documents) against the cache's size limit; when room is needed the least recently used
 * entry gives up its copy first and then its bytes, so the images of the view drawn last keep
 * their copies longest. A copy belongs to the one entry it was decoded from and goes with it. */
typedef struct hv2_wms_argb hv2_wms_argb;
HV2_API const uint32_t *hv2_get_wms_argb_pixels(const hv2_wms_argb *image);
HV2_API int hv2_get_wms_argb_width(const hv2_wms_argb *image);
HV2_API int hv2_get_wms_argb_height(const hv2_wms_argb *image);
/* 1 when every pixel is fully opaque (drawing it is a plain copy). */
HV2_API int hv2_is_wms_argb_opaque(const hv2_wms_argb *image);
/* A number no other image of the process has had or will have (0 for NULL): the same id means
 * the same pixels, even after the image was freed. */
HV2_API unsigned long long hv2_get_wms_argb_id(const hv2_wms_argb *image);
/* References: each retain needs its release; the last one frees the image. NULL is accepted. */
HV2_API void hv2_retain_wms_argb(hv2_wms_argb *image);
HV2_API void hv2_release_wms_argb(hv2_wms_argb *image);
/* Bytes of decoded copies the cache holds (beside hv2_get_wms_cache_current_size's). */
HV2_API long long hv2_get_wms_cache_decoded_size(hv2_wms_cache *cache);

/* Called on the fetching thread for each item that gave an image of exactly width x height;
 * the reference to `image` is now the callback's. */
typedef void (*hv2_wms_fetch_argb_callback)(const hv2_wms_fetch_item *item, hv2_wms_argb *image, void *context);
/* hv2_wms_fetch_many_ex handing the images over decoded for drawing: a cached entry's decoded
 * copy when it has one of the size asked for, else its bytes (or the server's answer) decoded
 * straight to premultiplied ARGB, the copy kept with the entry when the budget allows. */
HV2_API int hv2_wms_fetch_many_argb(hv2_wms_fetch_session *session, hv2_wms_cache *cache, const char *proxy,
                                    const hv2_wms_fetch_item *items, int count, int cache_only,
                                    hv2_wms_fetch_argb_callback on_image, hv2_wms_fetch_failure_callback on_failure,
                                    hv2_wms_fetch_abort_callback aborted, void *context);

/* Hands an image the fetcher (or hv2_get_wms_map / hv2_get_wms_tile) gave back for reuse
 * instead of free: later decodes take their pixels from such blocks rather than from memory
 * mapped afresh (a process-wide pool of at most 96 MiB; beyond it the block is freed). NULL
 * is accepted. */
HV2_API void hv2_wms_recycle_rgba(void *rgba);

/* Bytes the session has received over the network so far (bodies). */
HV2_API long long hv2_get_wms_fetch_session_received(const hv2_wms_fetch_session *session);

/* Connections the session has opened so far, for every transfer whether it ended, failed or
 * was aborted (each reused one counts once). */
HV2_API long hv2_get_wms_fetch_session_connections(const hv2_wms_fetch_session *session);

#ifdef __cplusplus
}
#endif

#endif
