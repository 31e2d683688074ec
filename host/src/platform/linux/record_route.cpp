/*
 * Serves the recorder's addresses inside the app's URI scheme: a POST to
 * /__rec/<id>/<number>?t=<ms> delivers a frame, and a GET of /__rec/<id>/take.webm reads the
 * recording. Requests are checked step by step and refused with an HTTP status at the first
 * failure. Accepted work goes to the recorder, and its answer returns to the main thread through
 * invokeOn. An extra reference keeps the request alive across that trip and is dropped after the
 * answer, or at once if the recorder refuses the work. A new page load tells the recorder that the
 * page is gone.
 */
#include "platform/linux/record_route.h"

#include <gio/gunixinputstream.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "app/identity.h"
#include "commands/registry.h"
#include "media/recorder.h"
#include "platform/linux/main_context.h"

namespace orv::gtk {
namespace {

// The closing slash is part of the match, so "/__recx" is not a recorder path.
constexpr std::string_view kPrefix = "/__rec/";

// A length of -1 tells WebKit that the size is unknown. The response takes over the headers, while
// the caller keeps its own reference to body and must drop it.
void finish(WebKitURISchemeRequest* request, int status, const char* type, GInputStream* body, gint64 length) {
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(body, length);
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, type);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type);
  soup_message_headers_append(h, "Cache-Control", "no-store");
  soup_message_headers_append(h, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
}

// A JSON answer `{"error": text}` (or `{}` when accepted).
void answer(WebKitURISchemeRequest* request, int status, const std::string& error) {
  std::string body = error.empty() ? "{}" : cmd::Json{{"error", error}}.dump();
  // Copies the text, since WebKit may read the stream after this function has returned.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  finish(request, status, "application/json", stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Hands the answer made on the recorder's thread back to the main thread,
// and with it the reference the caller took on the request.
void answerLater(WebKitURISchemeRequest* request, int status, std::string error) {
  invokeOn(nullptr, [request, status, error = std::move(error)] {
    answer(request, status, error);
    g_object_unref(request);
  });
}

// Exactly 32 lowercase hex digits. isxdigit also accepts "A" to "F", so isupper turns those away.
// The casts matter because a negative char is undefined behaviour in these functions.
bool isId(std::string_view s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One to nine digits: 999999999 passes, 1000000000 does not. An empty leaf fails here, which gives
// a path without a second part its 404.
bool isSeq(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// The frame's stamp from the query's `t` (milliseconds), or NaN.
double stampOf(const char* uri) {
  // Stays NaN on every failure below, and the caller's isfinite check turns that into a 400.
  double t = NAN;
  GUri* u = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!u) return t;
  const char* query = g_uri_get_query(u);
  if (query) {
    GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (params) {
      if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, "t"))) {
        char* end = nullptr;
        double parsed = g_ascii_strtod(v, &end);
        // The whole value must be a number: "12.5" is taken, while "12ms" stops at the "m" and ""
        // consumes nothing, so both leave NaN. g_ascii_strtod expects a decimal point in any
        // locale.
        if (end && *end == '\0' && end != v) t = parsed;
      }
      g_hash_table_unref(params);
    }
  }
  g_uri_unref(u);
  return t;
}

// The body, or nothing when it is over `limit` bytes.
std::optional<std::string> readBody(WebKitURISchemeRequest* request, std::size_t limit) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // A declared length over the limit is refused before anything is read. Bodies without one are
  // caught by the count in the loop.
  if (headers && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      static_cast<std::size_t>(soup_message_headers_get_content_length(headers)) > limit) {
    return std::nullopt;
  }
  std::string out;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  // A missing body gives an empty string, not nothing, so it is not reported as too large.
  if (!in) return out;
  // The body is already in this process's memory; reading it does not wait.
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Checked after each piece, so out exceeds the limit by at most one buffer of 65536 bytes
    // before the read is abandoned.
    if (out.size() > limit) {
      g_object_unref(in);
      return std::nullopt;
    }
  }
  g_object_unref(in);
  return out;
}

// Opens the file in the recorder's intake work and builds the response on the main thread. The
// reference taken first must be dropped once: after the answer, or below when the work is not
// accepted.
void serveTake(WebKitURISchemeRequest* request, media::Recorder& rec, const std::string& id) {
  g_object_ref(request);
  bool taken = rec.onIntake([request, &rec, id] {
    auto fd = rec.takeFile(id);
    struct stat st {};
    // If the size cannot be read, -1 lets the file be served with an unknown length.
    if (fd.ok && fstat(fd.value, &st) != 0) st.st_size = -1;
    invokeOn(nullptr, [request, fd, size = static_cast<gint64>(st.st_size)] {
      if (!fd.ok) {
        answer(request, 404, fd.error);
      } else {
        // TRUE makes the stream own the descriptor and close it when the last reference to the
        // stream goes, so nothing here closes it.
        GInputStream* stream = g_unix_input_stream_new(fd.value, TRUE);
        finish(request, 200, "video/webm", stream, size);
        g_object_unref(stream);
      }
      g_object_unref(request);
    });
  });
  if (!taken) {
    answer(request, 503, "the recorder is ending");
    g_object_unref(request);
  }
}

void onLoad(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* shell = static_cast<LinuxShell*>(data);
  if (event == WEBKIT_LOAD_STARTED && shell->services && shell->services->recorder) {
    shell->services->recorder->pageGone();
  }
}

}  // namespace

// Must hold before serveRecordRequest is called: that function cuts off the seven prefix
// characters unchecked, and substr throws on a shorter path.
bool isRecordPath(const char* path) { return path && std::string_view(path).starts_with(kPrefix); }

// The recorder answers only the app's own page in the app's view, and only
// for a recording id the page got through the signed channel (the ids are
// random and never shown elsewhere), so a frame of another origin cannot
// reach a recording. Everything refused changes nothing.
void serveRecordRequest(WebKitURISchemeRequest* request, LinuxShell& shell) {
  media::Recorder* rec = shell.services ? shell.services->recorder : nullptr;
  if (!rec) return answer(request, 404, "recording is not available here");
  if (webkit_uri_scheme_request_get_web_view(request) != shell.view ||
      !identity::isAppUri(webkit_web_view_get_uri(shell.view))) {
    return answer(request, 403, "recordings are served only to the app");
  }
  std::string_view rest = std::string_view(webkit_uri_scheme_request_get_path(request)).substr(kPrefix.size());
  // For "<id>/12" the slash is at 32 and the leaf is "12". Without a slash, the whole rest becomes
  // the id and the leaf is empty.
  auto slash = rest.find('/');
  std::string id(rest.substr(0, slash));
  std::string_view leaf = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  if (!isId(id)) return answer(request, 404, "no recording with this id");
  std::string method = webkit_uri_scheme_request_get_http_method(request);

  if (leaf == "take.webm") {
    if (method != "GET") return answer(request, 405, "a take is read with GET");
    return serveTake(request, *rec, id);
  }
  if (!isSeq(leaf)) return answer(request, 404, "no such recorder path");
  if (method != "POST") return answer(request, 405, "frames are sent with POST");
  // Asked before the body is read, so a frame for a recording that is not open costs no copy.
  if (!rec->isOpen(id)) return answer(request, 404, "no open recording with this id");
  double stamp = stampOf(webkit_uri_scheme_request_get_uri(request));
  if (!std::isfinite(stamp)) return answer(request, 400, "the frame's stamp is not a time");
  auto body = readBody(request, rec->bodyLimit());
  if (!body) return answer(request, 413, "the frame is larger than the limit");

  // Taken before submitFrame, because the callback may run, and answerLater's step drop its
  // reference, before that call returns.
  g_object_ref(request);
  bool taken = rec->submitFrame(id, stamp, std::move(*body),
                                [request](const media::FrameAnswer& a) { answerLater(request, a.status, a.error); });
  if (!taken) {
    answer(request, 503, "the recorder is ending");
    g_object_unref(request);
  }
}

// The view must already exist, and shell must outlive it, as the handler keeps its address.
void watchRecordings(LinuxShell& shell) { g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoad), &shell); }

}  // namespace orv::gtk
