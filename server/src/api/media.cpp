// Media serving: GET and HEAD /media/{name}. Authorised by the `t` query token
// of any member of the file's organisation; byte ranges, validators and long
// private caching (a name's content never changes); CORS for the canvases and
// players that read media across origins. Files are streamed from disk
// in reads of up to 1 MiB.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>

#include "api/areas.hpp"
#include "api/media_send.hpp"
#include "media/store.hpp"

namespace orv::api {

namespace {

std::string http_date(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<time_t> parse_http_date(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end != '\0') return std::nullopt;
  return timegm(&tm);
}

// Bytes read from disk per write to the socket.
constexpr size_t kChunk = 1024 * 1024;

// An open file and its read buffer, shared by the content provider for as
// long as it streams.
struct OpenFile {
  int fd = -1;
  std::unique_ptr<char[]> buf;
  size_t cap = 0;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

bool etag_matches(const std::string& header, const std::string& etag) {
  if (header == "*") return true;
  size_t at = header.find(etag);
  return at != std::string::npos;
}

// cpp-httplib cuts the ranges it parsed out of the provided content but
// neither refuses ranges past the end nor clamps an end beyond the file (it
// would then promise more bytes than it can send). The ranges are brought
// into the file here; answers false when one cannot be satisfied.
bool fit_ranges(httplib::Ranges& ranges, ssize_t size) {
  for (auto& [first, last] : ranges) {
    if (first < 0) {  // suffix form "-N": the last N bytes
      if (last <= 0) return false;
      last = std::min(last, size);
      continue;
    }
    if (first >= size || (last >= 0 && last < first)) return false;
    if (last < 0 || last >= size) last = size - 1;
  }
  return true;
}

}  // namespace

void send_media(http::Call& c, const std::string& name, const std::optional<std::string>& org_id) {
  if (!media::valid_name(name)) not_found();
  auto q = c.db.query("SELECT org_id, path, type FROM media WHERE name = ?", name);
  if (!q.step() || (org_id && q.text(0) != *org_id)) not_found();
  media::Store store(media::media_dir(c.ctx.config.data_dir));
  auto path = store.path_of(q.text(1));
  if (!path) not_found();
  std::string type = q.text(2);

  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) not_found();
  auto file = std::make_shared<OpenFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) not_found();
  auto size = static_cast<size_t>(st.st_size);

  std::string etag = "\"" + name + "-" + std::to_string(size) + "\"";
  std::string modified = http_date(st.st_mtime);
  httplib::Response& res = c.res;
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", modified);
  res.set_header("Cache-Control", "private, max-age=31536000, immutable");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Accept-Ranges", "bytes");
  res.set_header("Access-Control-Expose-Headers", "Content-Length, Content-Range, Content-Type, ETag");
  c.answered = true;

  bool fresh = false;
  if (c.req.has_header("If-None-Match")) {
    fresh = etag_matches(c.req.get_header_value("If-None-Match"), etag);
  } else if (c.req.has_header("If-Modified-Since")) {
    auto since = parse_http_date(c.req.get_header_value("If-Modified-Since"));
    fresh = since && *since >= st.st_mtime;
  }
  // The request's parsed ranges belong to this request alone; the library
  // reads them when it writes the answer.
  auto& ranges = const_cast<httplib::Ranges&>(c.req.ranges);
  if (fresh) {
    ranges.clear();
    res.status = 304;
    return;
  }
  if (!fit_ranges(ranges, static_cast<ssize_t>(size))) {
    ranges.clear();
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    http::write_error(res, 416, "That range is not available");
    return;
  }

  // Status left unset: cpp-httplib answers 200, or 206 for a Range request,
  // and cuts the ranges out of the provided content itself.
  res.set_content_provider(size, type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
    // The buffer fits the first piece asked for: a short range needs no
    // megabyte, a whole file gets large reads.
    if (!file->buf) {
      file->cap = std::min(length, kChunk);
      file->buf = std::make_unique_for_overwrite<char[]>(file->cap);
    }
    size_t want = std::min(length, file->cap);
    ssize_t n = ::pread(file->fd, file->buf.get(), want, static_cast<off_t>(offset));
    if (n <= 0) return false;
    return sink.write(file->buf.get(), static_cast<size_t>(n));
  });
}

namespace {

Json serve(http::Call& c) {
  send_media(c, c.arg(1), c.me().org_id);
  return nullptr;
}

}  // namespace

void add_media(http::Router& r) {
  // Letters, digits, "_", "." and "-", one segment, not starting with ".".
  r.get("/media/([A-Za-z0-9_-][A-Za-z0-9_.-]{0,127})",
        {.access = http::Access::Member, .token_in_query = true, .byte_ranges = true}, serve);
}

}  // namespace orv::api
