// Brush edit over HTTP: the repainted region differs from the original and
// everything outside it keeps the original's pixels; every kind of bad input
// is refused with nothing charged; the charge and a failed edit's refund.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>

#include "db/library.hpp"
#include "harness.hpp"
#include "media/store.hpp"
#include "money/prices.hpp"
#include "sim/image.hpp"
#include "sim/painter.hpp"
#include "sim/region.hpp"
#include "stream_reader.hpp"
#include "util/clock.hpp"

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Exercises the brush edit from the marked picture the app would send to the finished asset, its
// charge and its refund. Rect describes the painted area in original pixels; marked_jpeg tints
// that area and base64 packs the result for the request. EditStudio starts a server with a project
// and seeds it with a picture, a video and a trashed picture, all holding the same JPEG bytes. The
// tests then post edits, wait on the job list, and compare decoded pixels, ledger rows and stored
// files with what was there before.
struct Rect {
  int x0, y0, x1, y1;  // half-open
  // A positive margin grows the rectangle on every side and a negative one shrinks it: for x from
  // 300 to 620, a margin of -8 accepts 308 to 611 and a margin of 12 accepts 288 to 631.
  bool holds(int x, int y, int margin = 0) const {
    return x >= x0 - margin && x < x1 + margin && y >= y0 - margin && y < y1 + margin;
  }
};

std::string base64(const std::string& bytes) {
  // The length libsodium reports includes the closing NUL, which it also writes, so the buffer
  // needs that byte. Three input bytes give a length of 5 and 4 characters of text.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // Drops the NUL, which would otherwise travel inside the JSON string.
  out.resize(out.size() - 1);
  return out;
}

// The picture the app sends: the original at `size` with `r` (in original
// pixels) tinted at 55 %.
std::string marked_jpeg(const sim::Image& original, sim::Size size, Rect r) {
  sim::Image m = sim::downscale(original, size);
  // Scale from original to sent pixels, kept per axis because rounding may make the two differ. At
  // 512 wide sx is 0.5, so sent columns 150 to 309 map back to 300 to 618 and are tinted, while
  // 310 maps to 620 and is not.
  const double sx = static_cast<double>(size.w) / original.w, sy = static_cast<double>(size.h) / original.h;
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      if (!r.holds(static_cast<int>(x / sx), static_cast<int>(y / sy))) continue;
      uint8_t* p = m.row(y) + x * 3;
      // Blends each channel towards the ink colour rather than replacing it, so the picture still
      // shows through the mark.
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::lround(p[c] * (1 - sim::kInkAlpha) + sim::kInkRgb[c] * sim::kInkAlpha));
    }
  return sim::encode_jpeg(m, 92);
}

struct EditStudio {
  TestServer s;
  Account owner;
  std::string org;
  Account mali, niran;
  std::string project, dara;
  // The stored picture and its decoded pixels (what the service edits).
  std::string original_jpeg =
      sim::encode_jpeg(sim::paint({"a woman in a teal coat by a window", 7, "characters", {1024, 576}}), 92);
  // Decoded from the stored JPEG rather than kept from the painter, so the loss of that first
  // encoding does not count as a change made by the edit. It needs original_jpeg to be declared
  // before it.
  sim::Image original = sim::decode_jpeg(original_jpeg);
  std::string picture, clip, trashed;

  explicit EditStudio(double scale)
      : s([&] {
          Config c;
          c.time_scale = scale;
          // Lets a prompt containing rehearse-fail make the provider fail, which the refund test
          // relies on.
          c.rehearse_faults = true;
          return c;
        }()),
        owner(s.register_owner()),
        org(s.add_org("Lumen Pictures", 100000)),
        mali(s.add_user(org, "mali", "manager")),
        niran(s.add_user(org, "niran", "member")) {
    project = s.post("/api/projects", {{"name", "Night Market"}}, mali.token).body["id"];
    dara = s.post("/api/projects/" + project + "/entities", {{"category", "characters"}, {"name", "Dara"}}, mali.token)
               .body["id"];
    picture = add(project, "image", "Dara at the window", false, dara);
    // The bytes are still a JPEG; the kind in meta is what makes this a video to the service.
    clip = add(project, "video", "take", false);
    trashed = add(project, "image", "old", true);
  }

  std::string add(const std::string& proj, const std::string& kind, const std::string& name, bool removed,
                  std::optional<std::string> eid = std::nullopt) {
    // Goes around the upload route but leaves the same three things behind: the file in the store,
    // its media record, and the asset that points to it. They are made in that order because each
    // step needs the result of the one before.
    auto conn = s.service().context().db.acquire();
    media::Store store(media::media_dir(s.service().context().config.data_dir));
    std::string created = iso_utc(0);
    std::string file = store.put(original_jpeg, "jpg");
    db::NewAsset a;
    a.project_id = proj;
    a.cat = "characters";
    a.eid = eid;
    a.name = name;
    a.removed = removed;
    a.file = a.url = media::add_media(*conn, store, file, org, proj, created);
    a.meta = {{"kind", kind}, {"px", "1024x576"}, {"ar", "16:9"}, {"created", created}};
    return db::add_asset(*conn, a);
  }
  // Leaving out who sends the request as mali, the manager.
  Reply edit(Json body, const Account* who = nullptr) {
    return s.post("/api/projects/" + project + "/edit-image", body, (who ? *who : mali).token);
  }
  // A complete, acceptable request. The refusal cases change one field of it at a time, so the
  // changed field is what gets refused.
  Json body(const std::string& marked) {
    return {{"assetId", picture},    {"prompt", "a red scarf"}, {"markedBase64", base64(marked)},
            {"model", "Seedream 5"}, {"quality", "2K"},         {"refIds", Json::array()}};
  }
  int64_t ledger_rows() {
    auto conn = s.service().context().db.acquire();
    auto q = conn->query("SELECT COUNT(*) FROM ledger WHERE org_id = ?", org);
    return q.step() ? q.i64(0) : -1;
  }
  // A finished job leaves this list and a failed one stays in it, so waiting for an empty list
  // also means waiting for success.
  Json jobs() { return s.get("/api/projects/" + project + "/jobs", mali.token).body; }
  Json library() { return s.get("/api/projects/" + project, mali.token).body; }
};

// In original pixels, 320 wide and 250 high, and well clear of the picture's edges so that there
// is an outside on every side.
const Rect kPainted{300, 150, 620, 400};

TEST(BrushEdit, RepaintsThePaintedRegionAndKeepsEveryOtherPixel) {
  EditStudio st(0);
  // The app sends the picture at its own size, or smaller for large pictures.
  for (sim::Size sent : {sim::Size{1024, 576}, sim::Size{512, 288}}) {
    SCOPED_TRACE(sent.text());
    Reply r = st.edit(st.body(marked_jpeg(st.original, sent, kPainted)));
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["job"]["count"], 1);
    // The edit request returns before the work is done, so the library is read after the job has
    // gone.
    ASSERT_TRUE(eventually([&] { return st.jobs().empty(); }, 20s)) << st.jobs();
    Json made;
    const Json library = st.library();
    // Both passes create an edit with this name, so on the second pass the first match must be the
    // new one; without the break the older edit would be measured instead.
    for (const auto& a : library["assets"])
      if (a["name"] == "Dara at the window · edit") {
        made = a;
        break;  // newest first
      }
    ASSERT_TRUE(made.is_object()) << library.dump().substr(0, 3000);
    EXPECT_EQ(made["cat"], "characters");
    EXPECT_EQ(made["eid"], st.dara);
    EXPECT_EQ(made["note"], "a red scarf");
    // The result keeps the original's size even on the pass where the marked picture was sent at
    // 512x288.
    EXPECT_EQ(made["meta"]["px"], "1024x576");
    EXPECT_EQ(made["meta"]["model"], "Seedream 5");
    Reply file = st.s.get(made["file"].get<std::string>() + "?t=" + st.mali.token);
    ASSERT_EQ(file.status, 200);
    sim::Image out = sim::decode_jpeg(file.text);
    // Has to hold before the loops below, which index both images with the same coordinates.
    ASSERT_EQ(out.size(), st.original.size());

    double inside = 0, sq_outside = 0;
    int64_t n_in = 0, n_out = 0;
    for (int y = 0; y < out.h; ++y)
      for (int x = 0; x < out.w; ++x)
        for (int c = 0; c < 3; ++c) {
          // The bytes are promoted to int before the subtraction, so a darker result gives a
          // negative difference instead of wrapping round.
          const double d = out.row(y)[x * 3 + c] - st.original.row(y)[x * 3 + c];
          // The band from 8 pixels inside the edge to 12 outside it is counted on neither side,
          // which leaves room for a soft seam and for JPEG blocks that straddle the edge.
          if (kPainted.holds(x, y, -8)) {
            inside += std::abs(d);
            ++n_in;
          } else if (!kPainted.holds(x, y, 12)) {
            sq_outside += d * d;
            ++n_out;
          }
        }
    const double mean_in = inside / n_in;
    // Peak signal to noise ratio over all channel values outside. The 35 dB limit allows a mean
    // squared error of about 20.6, or roughly 4.5 levels out of 255. The small floor avoids
    // dividing by zero when the pixels are identical.
    const double psnr_out = 10 * std::log10(255.0 * 255.0 / std::max(sq_outside / n_out, 1e-9));
    EXPECT_GT(mean_in, 20) << "the painted region was not repainted";
    EXPECT_GE(psnr_out, 35) << "pixels outside the painted region changed";
  }
}

TEST(BrushEdit, BadInputIsRefusedAndChargesNothing) {
  EditStudio st(100);
  std::string other_project = st.s.post("/api/projects", {{"name", "Other"}}, st.mali.token).body["id"];
  std::string elsewhere = st.add(other_project, "image", "elsewhere", false);
  std::string foreign_org = st.s.add_org("Harbour Games", 1000);
  Account tao = st.s.add_user(foreign_org, "tao", "manager");
  std::string foreign_project = st.s.post("/api/projects", {{"name", "Theirs"}}, tao.token).body["id"];

  const std::string good = sim::encode_jpeg(sim::downscale(st.original, {512, 288}), 90);
  sim::Image square(600, 600);
  // 2600 by 1462 keeps the 16:9 shape, so it passes the proportions check and is refused for its
  // size alone.
  sim::Image huge = sim::paint({"x", 1, "other", {2600, 1462}});
  struct Case {
    Json patch;
    int status;
    std::string says;
  };
  // A null in a patch removes the field instead of sending null. The list of four references mixes
  // unusable ids on purpose: the answer must be about the count, so that check comes before the
  // ids are looked up. The JPEG cut to a third still starts like one, so it gets past the format
  // check and fails in decoding.
  const std::vector<Case> cases = {
      {{{"assetId", st.clip}}, 400, "Only pictures"},
      {{{"assetId", st.trashed}}, 400, "Trash"},
      {{{"assetId", elsewhere}}, 404, "No such image"},
      {{{"assetId", "0123456789abcdef"}}, 404, "No such image"},
      {{{"assetId", nullptr}}, 400, "assetId"},
      {{{"prompt", " ab "}}, 400, "Describe what should appear there"},
      {{{"markedBase64", nullptr}}, 400, "missing"},
      {{{"markedBase64", "not base64 at all!"}}, 400, "not valid Base64"},
      {{{"markedBase64", base64(sim::encode_png(sim::downscale(st.original, {512, 288})))}}, 400, "must be a JPEG"},
      {{{"markedBase64", base64(good.substr(0, good.size() / 3))}}, 400, "cannot be read"},
      {{{"markedBase64", base64(sim::encode_jpeg(square))}}, 400, "proportions"},
      {{{"markedBase64", base64(sim::encode_jpeg(huge))}}, 400, "2560"},
      {{{"refIds", Json::array({st.picture})}}, 400, "on its own"},
      {{{"refIds", Json::array({st.clip, st.trashed, "a", "b"})}}, 400, "at most 3"},
      {{{"refIds", Json::array({elsewhere})}}, 400, "not in this project"},
      {{{"model", "Paintbox 9"}}, 400, "Unknown image model"},
      {{{"quality", "9K"}}, 400, "offers the qualities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch.dump().substr(0, 100));
    Json body = st.body(good);
    for (auto it = c.patch.begin(); it != c.patch.end(); ++it) {
      if (it->is_null()) body.erase(it.key());
      else body[it.key()] = *it;
    }
    Reply r = st.edit(body);
    EXPECT_EQ(r.status, c.status) << r.text;
    ASSERT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_NE(r.body["error"].get<std::string>().find(c.says), std::string::npos) << r.body["error"];
  }
  // Another organisation's project, and its picture through ours.
  Json foreign = st.body(good);
  // The two calls cover both directions: our manager in their project, and their manager in ours.
  // Both are 404, as if the project did not exist.
  EXPECT_EQ(st.s.post("/api/projects/" + foreign_project + "/edit-image", foreign, st.mali.token).status, 404);
  EXPECT_EQ(st.s.post("/api/projects/" + st.project + "/edit-image", foreign, tao.token).status, 404);
  EXPECT_EQ(st.ledger_rows(), 0);
  EXPECT_TRUE(st.jobs().empty());
  // Nothing was left behind in the media folder but the pictures themselves.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(media::media_dir(st.s.service().context().config.data_dir)))
    ++files;
  // Three files come from the constructor and one from the picture in the other project; a fifth
  // would be a marked image kept after a refusal.
  EXPECT_EQ(files, 4u);
}

TEST(BrushEdit, ChargesOneImageAndRefundsAFailedEdit) {
  EditStudio st(0.01);
  const std::string marked = marked_jpeg(st.original, {1024, 576}, kPainted);
  Reply ok = st.edit(st.body(marked), &st.niran);
  ASSERT_EQ(ok.status, 200) << ok.text;
  // Computed from the same price table and exchange rate as the service, then raised by the
  // organisation's 1.10 markup, so a price change does not break the test.
  const int64_t price =
      money::with_markup(money::image_satang("Seedream 5", "2K", st.s.service().context().config.fx_rate), 1.10);
  EXPECT_EQ(ok.body["costTHB"], money::baht(price));
  EXPECT_EQ(ok.body["spentTHB"], money::baht(price));
  Json rows = st.s.get("/api/ledger", st.mali.token).body;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["action"], "Brush edit");
  EXPECT_EQ(rows[0]["category"], "characters");
  EXPECT_EQ(rows[0]["qty"], 1);
  EXPECT_EQ(rows[0]["provider"], "seedance");
  // The first job must be gone before the next edit, because the wait below expects the failed job
  // to be alone in the list.
  ASSERT_TRUE(eventually([&] { return st.jobs().empty(); }, 20s));

  Json failing = st.body(marked);
  failing["prompt"] = "a scarf rehearse-fail";
  Reply bad = st.edit(failing, &st.niran);
  // The failing edit is accepted and charged like any other; it fails later, while it runs, which
  // is why a refund is needed.
  ASSERT_EQ(bad.status, 200) << bad.text;
  ASSERT_TRUE(eventually([&] {
    Json l = st.jobs();
    return l.size() == 1 && l[0]["status"] == "failed";
  }));
  rows = st.s.get("/api/ledger", st.mali.token).body;
  // Two charges and one refund, newest first. The ledger is read once, so the refund has to be in
  // place by the time the job shows as failed.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["action"], "Refund · failed images");
  EXPECT_EQ(rows[0]["costTHB"], -money::baht(price));
  Json me = st.s.get("/api/me", st.niran.token).body;
  // Price plus price minus price leaves one price: the refund lowers the spent figure as well as
  // adding a row.
  EXPECT_EQ(me["org"]["spentTHB"], money::baht(price));
}

}  // namespace
}  // namespace orv::test
