// Uploads into a project's library: a picture or a clip sent as Base64 in a
// JSON body.
//   POST /api/projects/{id}/assets
// The file's type comes from its bytes; a stated `mime` that disagrees is
// refused. Pictures (JPEG, PNG, WebP) are decoded, measured and given a
// thumbnail; clips (MP4, QuickTime, WebM) are probed (clips longer than
// 30.5 s are refused), converted to a playable MP4 preview when the web views
// need one, and given a poster (the sent one, else a frame of the clip). All
// of this runs before the write transaction, which only records the files and
// the asset, so the upload is filed under its name even when the client has
// stopped waiting.
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "api/areas.hpp"
#include "api/base64.hpp"
#include "auth/rules.hpp"
#include "db/library.hpp"
#include "events/notices.hpp"
#include "http/fields.hpp"
#include "media/store.hpp"
#include "sim/clip.hpp"
#include "sim/image.hpp"
#include "sim/probe.hpp"
#include "util/clock.hpp"

namespace orv::api {

namespace {

constexpr std::array<std::string_view, 6> kImageCategories = {"characters", "locations", "props",
                                                              "envs",       "stills",    "other"};
constexpr size_t kMaxName = 200;
// The body may carry a 100 MB clip as Base64 plus its poster.
constexpr size_t kMaxUploadBody = 150u << 20;

struct Kind {
  std::string_view type;  // media type
  std::string_view ext;
  bool clip = false;
};

// What the bytes are, from their signature.
std::optional<Kind> sniff(std::string_view b) {
  auto starts = [&](std::string_view sig, size_t at = 0) {
    return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
  };
  if (starts("\xFF\xD8\xFF")) return Kind{"image/jpeg", "jpg", false};
  if (starts("\x89PNG\r\n\x1A\n")) return Kind{"image/png", "png", false};
  if (starts("RIFF") && starts("WEBP", 8)) return Kind{"image/webp", "webp", false};
  if (starts("ftyp", 4)) {
    if (starts("qt  ", 8)) return Kind{"video/quicktime", "mov", true};
    return Kind{"video/mp4", "mp4", true};
  }
  if (starts("\x1A\x45\xDF\xA3")) return Kind{"video/webm", "webm", true};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.rfind("data:", 0) == 0) {
    size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.substr(0, comma).find(";base64") == std::string_view::npos)
      return std::nullopt;
    text.remove_prefix(comma + 1);
  }
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), " \r\n\t",
                        &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

namespace {

// The Base64 text of the body, read in place (it can be over 100 MB).
const std::string& upload_text(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) bad_request(std::string("Send the file as text in ") + name);
  return it->get_ref<const std::string&>();
}

// The stored files of one upload, before they are recorded.
struct Prepared {
  std::string file, url_file;
  std::optional<std::string> thumb, preview;
  sim::Size size;
  double seconds = 0;
  bool clip = false;
};

// A JPEG ends with its end-of-image marker (a few bytes of padding allowed);
// the decoder would accept a cut-off file and fill the rest with grey.
bool jpeg_complete(std::string_view b) {
  std::string_view tail = b.substr(b.size() > 1024 ? b.size() - 1024 : 0);
  return tail.find("\xFF\xD9") != std::string_view::npos;
}

Prepared prepare_picture(const media::Store& store, const std::string& bytes, const Kind& k, const std::string& name) {
  sim::Image img;
  if (k.type == "image/jpeg" && !jpeg_complete(bytes))
    bad_request(name + " could not be read — the picture is damaged or incomplete");
  try {
    img = k.type == "image/jpeg"  ? sim::decode_jpeg(bytes)
          : k.type == "image/png" ? sim::decode_png(bytes)
                                  : sim::decode_webp(bytes);
  } catch (const sim::EngineError&) {
    bad_request(name + " could not be read — the picture is damaged or incomplete");
  }
  Prepared p;
  p.size = img.size();
  p.thumb = store.put(sim::thumbnail_jpeg(img), "jpg");
  p.file = store.put(bytes, k.ext);
  p.url_file = p.file;
  return p;
}

Prepared prepare_clip(const media::Store& store, const std::string& bytes, const Kind& k, const std::string& name,
                      const std::optional<std::string>& poster_b64) {
  media::PendingFile pending = store.begin(k.ext);
  {
    std::FILE* f = std::fopen(pending.temp_path().c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write an upload");
    size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
    bool ok = n == bytes.size() && std::fclose(f) == 0;
    if (!ok) throw std::runtime_error("cannot write an upload");
  }
  sim::ClipInfo info;
  try {
    info = sim::probe_clip(pending.temp_path());
  } catch (const sim::EngineError& e) {
    std::string why = e.what();
    if (why.find("longer than 30") != std::string::npos)
      bad_request(name + " is longer than 30 seconds — reference video is capped at 30 s");
    bad_request(name + " could not be read — " + why);
  }
  Prepared p;
  p.clip = true;
  p.size = info.size;
  p.seconds = info.seconds;
  if (info.needs_preview) {
    media::PendingFile out = store.begin("mp4");
    try {
      sim::convert_clip(pending.temp_path(), out.temp_path());
    } catch (const sim::EngineError& e) {
      bad_request(name + " could not be converted — " + std::string(e.what()));
    }
    p.preview = out.commit();
  }
  std::optional<sim::Image> still;
  if (poster_b64) {
    auto jpeg = decode_base64(*poster_b64);
    try {
      if (jpeg && sniff(*jpeg) && sniff(*jpeg)->type == "image/jpeg") still = sim::decode_jpeg(*jpeg);
    } catch (const sim::EngineError&) {
      still.reset();  // a broken poster is replaced by one made here
    }
  }
  if (!still) still = sim::grab_frame(pending.temp_path(), std::min(1.0, info.seconds / 2));
  p.url_file = store.put(sim::encode_jpeg(*still), "jpg");
  p.thumb = store.put(sim::thumbnail_jpeg(*still), "jpg");
  p.file = pending.commit();
  return p;
}

Json upload(http::Call& c) {
  const Identity& me = c.me();
  const std::string project_id = c.arg(1);
  if (!db::project_exists(c.db, project_id, me.org_id)) not_found("No such project");
  std::string name = fields::text(c.body, "name");
  rules::check_name(name, kMaxName, "Name the file first", "File names are at most 200 characters");
  std::string category = fields::text(c.body, "category");
  if (std::find(kImageCategories.begin(), kImageCategories.end(), category) == kImageCategories.end())
    bad_request("Unknown category — use characters, locations, props, envs, stills or other");
  std::optional<std::string> eid = fields::opt_text(c.body, "entityId");
  if (eid) {
    auto q = c.db.query(
        "SELECT project_id FROM entities e JOIN projects p ON p.id = e.project_id WHERE e.id = ? AND "
        "p.org_id = ?",
        *eid, me.org_id);
    if (!q.step()) not_found("No such entity");
    if (q.text(0) != project_id) bad_request("That entity belongs to another project");
  }
  std::optional<std::string> mime = fields::opt_text(c.body, "mime");
  std::optional<std::string> poster = fields::opt_text(c.body, "posterBase64");

  std::optional<std::string> bytes = decode_base64(upload_text(c.body, "base64"));
  // The parsed body is no longer needed: its copy of the data goes now.
  c.body["base64"] = nullptr;
  if (!bytes) bad_request(name + " did not arrive whole — the data is not valid Base64");
  auto kind = sniff(*bytes);
  if (!kind) bad_request(name + " is not a JPEG, PNG or WebP picture or an MP4, MOV or WebM clip");
  if (mime) {
    bool said_clip = mime->rfind("video/", 0) == 0;
    bool agrees = kind->clip ? said_clip : *mime == kind->type;
    if (!agrees)
      bad_request(name + " is not what it claims to be — it was sent as " + *mime + " but holds " +
                  std::string(kind->type));
  }

  media::Store store(media::media_dir(c.ctx.config.data_dir));
  Prepared p =
      kind->clip ? prepare_clip(store, *bytes, *kind, name, poster) : prepare_picture(store, *bytes, *kind, name);
  bytes.reset();

  db::Transaction tx(c.db, db::Transaction::Kind::Write);
  std::string created = iso_utc(c.now());
  auto serve = [&](const std::string& f) {
    return media::add_media(c.db, store, f, me.org_id, project_id, created,
                            media::Store::new_name(f.substr(f.rfind('.') + 1)));
  };
  db::NewAsset a;
  a.project_id = project_id;
  a.cat = category;
  a.eid = eid;
  a.name = name;
  a.file = serve(p.file);
  a.url = p.url_file == p.file ? a.file : serve(p.url_file);
  if (p.thumb) a.thumb = serve(*p.thumb);
  if (p.preview) a.preview = serve(*p.preview);
  a.meta = {{"kind", p.clip ? "video" : "image"}, {"px", p.size.text()}, {"created", created}, {"by", me.nick}};
  if (p.clip) a.meta["dur"] = std::round(p.seconds * 100) / 100;
  a.created_by = me.user_id;
  std::string id = db::add_asset(c.db, a);
  tx.commit();
  c.notify(me.org_id, events::project_notice(project_id, "assets"));
  return {{"id", id}, {"url", a.url}};
}

}  // namespace

void add_uploads(http::Router& r) {
  using http::Access;
  r.post(std::string("/api/projects/") + http::kId + "/assets",
         {.access = Access::Member, .own_tx = true, .max_body = kMaxUploadBody}, upload);
}

}  // namespace orv::api
