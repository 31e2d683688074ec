// Uploads into a project's library, drafts and the translation of Thai
// prompts, over HTTP against the service.
#include <gtest/gtest.h>
#include <sodium.h>
#include <webp/encode.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "harness.hpp"
#include "sim/clip.hpp"
#include "sim/image.hpp"

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// The encoded length includes a closing zero byte, which the resize drops: 3 bytes in give 4
// characters out.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Red follows the column and green the row, so the picture has detail and is not one flat colour.
// Both wrap at 256: column 300 gets red 44.
sim::Image picture(int w, int h) {
  sim::Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.row(y) + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 90;
    }
  return img;
}

std::string webp_of(const sim::Image& img) {
  uint8_t* out = nullptr;
  // The stride is three bytes a pixel without padding. The library allocates the output, so it is
  // copied into the string and then given back with WebPFree.
  size_t n = WebPEncodeRGB(img.rgb.data(), img.w, img.h, img.w * 3, 80, &out);
  std::string bytes(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return bytes;
}

// A server with two organisations, each with a user, a project and a character. Members are
// initialised in the order they are declared and later ones use earlier ones, so they cannot be
// reordered freely: the projects need the accounts' tokens, and the characters need the project
// ids.
struct Library {
  // The configuration is filled in by a function called on the spot, because time_scale has to be
  // set before the server is constructed.
  TestServer s{[] {
    Config c;
    c.time_scale = 0.01;
    return c;
  }()};
  Account owner = s.register_owner("Ostrand Films", "owner");
  Account other = s.add_user(s.add_org("Northwind"), "dao", "member");
  std::string project = s.post("/api/projects", {{"name", "Pilot"}}, owner.token).body["id"];
  std::string other_project = s.post("/api/projects", {{"name", "Theirs"}}, other.token).body["id"];
  std::string lina =
      s.post("/api/projects/" + project + "/entities", {{"category", "characters"}, {"name", "Lina"}}, owner.token)
          .body["id"];
  // Belongs to the other organisation's project. Tests use it as an id that exists but must look
  // unknown to the owner.
  std::string foreign =
      s.post("/api/projects/" + other_project + "/entities", {{"category", "characters"}, {"name", "Kim"}}, other.token)
          .body["id"];
  // The process id keeps test programs that run side by side apart. Two Library objects in one
  // process would share the folder, and the first to go would delete it for both.
  fs::path dir = fs::temp_directory_path() / ("orv-uploads-" + std::to_string(::getpid()));

  Library() { fs::create_directories(dir); }
  ~Library() { fs::remove_all(dir); }

  // The encoder writes to a path, so the clip goes through a file and is read back as bytes. The
  // format is chosen by f, not by the ending of the name.
  std::string clip(const std::string& name, double seconds, sim::ClipFormat f) {
    fs::path p = dir / name;
    sim::encode_clip({"upload", 3, "stills", {320, 180}, seconds, false, f}, p);
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  Reply upload(const Json& body) { return s.post("/api/projects/" + project + "/assets", body, owner.token); }
  Json project_json() { return s.get("/api/projects/" + project, owner.token).body; }
  // Reads the whole project afresh on each call, so it sees what is stored now. An unknown id
  // gives null, which callers can tell by is_object().
  Json asset(const std::string& id) {
    Json all = project_json();
    for (const auto& a : all["assets"])
      if (a["id"] == id) return a;
    return nullptr;
  }
};

TEST(Uploads, PicturesAndClipsAreStoredFromWhatTheBytesAre) {
  Library lib;
  const std::string jpeg = sim::encode_jpeg(picture(640, 360));
  const std::string png = sim::encode_png(picture(300, 200));
  const std::string webp = webp_of(picture(200, 100));
  const std::string mov = lib.clip("c.mov", 2, sim::ClipFormat::Mov);
  const std::string mp4 = lib.clip("c.mp4", 2, sim::ClipFormat::Mp4);
  // px and preview are what the service should find out or make for itself; the body does not
  // state them.
  struct Case {
    const char* what;
    Json body;
    const char* kind;
    const char* px;
    bool preview;
  } cases[] = {
      {"JPEG",
       {{"name", "shot"}, {"category", "stills"}, {"base64", b64(jpeg)}, {"mime", "image/jpeg"}},
       "image",
       "640x360",
       false},
      {"PNG under an entity",
       {{"name", "face"},
        {"category", "characters"},
        {"entityId", lib.lina},
        {"base64", b64(png)},
        {"mime", "image/png"}},
       "image",
       "300x200",
       false},
      {"WebP without a stated type",
       {{"name", "wp"}, {"category", "other"}, {"base64", b64(webp)}},
       "image",
       "200x100",
       false},
      {"data-URL form",
       {{"name", "du"},
        {"category", "other"},
        {"base64", "data:image/jpeg;base64," + b64(jpeg)},
        {"mime", "image/jpeg"}},
       "image",
       "640x360",
       false},
      {"QuickTime clip",
       {{"name", "take"}, {"category", "other"}, {"base64", b64(mov)}, {"mime", "video/quicktime"}, {"duration", 2}},
       "video",
       "320x180",
       true},
      {"MP4 clip with a poster",
       {{"name", "mp"},
        {"category", "other"},
        {"base64", b64(mp4)},
        {"mime", "video/mp4"},
        {"posterBase64", b64(jpeg)}},
       "video",
       "320x180",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = lib.upload(c.body);
    // Must stop the test on failure, as the next line reads the id from this answer.
    ASSERT_EQ(r.status, 200) << r.text;
    Json a = lib.asset(r.body["id"].get<std::string>());
    ASSERT_TRUE(a.is_object()) << r.text;
    EXPECT_EQ(a["name"], c.body["name"]);
    EXPECT_EQ(a["cat"], c.body["category"]);
    EXPECT_EQ(a["url"], r.body["url"]);
    EXPECT_EQ(a["meta"]["kind"], c.kind);
    EXPECT_EQ(a["meta"]["px"], c.px);
    EXPECT_EQ(a["meta"]["by"], "owner");
    EXPECT_FALSE(a["meta"].contains("model"));
    EXPECT_TRUE(a["meta"]["created"].is_string());
    // Without an entity in the request the field is expected to be null.
    EXPECT_EQ(a["eid"], c.body.contains("entityId") ? c.body["entityId"] : Json(nullptr));
    EXPECT_TRUE(a["thumb"].is_string());
    // Compares in both directions: the QuickTime clip must have a preview, and the pictures and
    // the MP4 clip must not.
    EXPECT_EQ(a["preview"].is_string(), c.preview);
    if (std::string(c.kind) == "video") {
      // The MP4 case sends no duration, so the value has to come from the clip itself. The
      // tolerance leaves room for rounding.
      EXPECT_NEAR(a["meta"]["dur"].get<double>(), 2.0, 0.1);
      // The poster is a JPEG picture of the clip's proportions or the sent one.
      Reply poster = lib.s.get(a["url"].get<std::string>(), lib.owner.token);
      ASSERT_EQ(poster.status, 200);
      // These three bytes open a JPEG file. For clips, url leads to the poster and not to the
      // video.
      EXPECT_EQ(poster.text.substr(0, 3), "\xFF\xD8\xFF");
    }
    if (c.preview) {
      Reply pv = lib.s.get(a["preview"].get<std::string>(), lib.owner.token);
      ASSERT_EQ(pv.status, 200);
      // An MP4 file opens with a four-byte box size followed by the box type, so "ftyp" is at
      // offset 4.
      EXPECT_EQ(pv.text.substr(4, 4), "ftyp") << "a playable MP4";
    }
  }
}

TEST(Uploads, BadInputIsRefusedWithASentenceAndStoresNothing) {
  Library lib;
  const std::string jpeg = sim::encode_jpeg(picture(320, 200));
  const std::string png = sim::encode_png(picture(64, 64));
  const std::string mp4 = lib.clip("t.mp4", 2, sim::ClipFormat::Mp4);
  // One second over the 30 s cap that the message names.
  const std::string long_clip = lib.clip("long.mp4", 31, sim::ClipFormat::Mp4);
  // Builds the common request; cases about category, entity or name write out their own JSON.
  auto body = [](const std::string& b, const char* mime) {
    Json j = {{"name", "f"}, {"category", "other"}, {"base64", b}};
    if (mime) j["mime"] = mime;
    return j;
  };
  // says is a piece of the expected sentence. The truncated picture keeps its first half, so it is
  // still recognised as a JPEG and has to fail as damaged, not as an unknown format.
  struct Case {
    const char* what;
    Json body;
    int status;
    const char* says;
  } cases[] = {
      {"invalid Base64", body("not*base64!", "image/jpeg"), 400, "not valid Base64"},
      {"neither picture nor clip", body(b64("plain text, not a picture"), "image/png"), 400, "not a JPEG, PNG or WebP"},
      {"a JPEG sent as PNG", body(b64(jpeg), "image/png"), 400, "not what it claims"},
      {"a picture sent as a clip", body(b64(png), "video/mp4"), 400, "not what it claims"},
      {"a truncated picture", body(b64(jpeg.substr(0, jpeg.size() / 2)), "image/jpeg"), 400, "damaged or incomplete"},
      {"a truncated clip", body(b64(mp4.substr(0, mp4.size() / 3)), "video/mp4"), 400, "could not be read"},
      {"a 31 s clip", body(b64(long_clip), "video/mp4"), 400, "reference video is capped at 30 s"},
      {"an unknown category", {{"name", "f"}, {"category", "music"}, {"base64", b64(png)}}, 400, "Unknown category"},
      {"an entity of another project",
       {{"name", "f"}, {"category", "characters"}, {"entityId", lib.foreign}, {"base64", b64(png)}},
       404,
       "No such entity"},
      {"no name", {{"category", "other"}, {"base64", b64(png)}}, 400, "name"},
  };
  // Taken before the cases and compared after them, so a refused upload that still left an asset
  // would show.
  const size_t before = lib.project_json()["assets"].size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = lib.upload(c.body);
    EXPECT_EQ(r.status, c.status) << r.text;
    // Must stop the test, because reading a non-string as a string on the next line would throw.
    ASSERT_TRUE(r.body["error"].is_string()) << r.text;
    EXPECT_NE(r.body["error"].get<std::string>().find(c.says), std::string::npos) << r.body["error"];
  }
  EXPECT_EQ(lib.project_json()["assets"].size(), before);
  // Another organisation's project is not there at all.
  Reply r = lib.s.post("/api/projects/" + lib.other_project + "/assets", body(b64(png), "image/png"), lib.owner.token);
  EXPECT_EQ(r.status, 404);
}

TEST(Uploads, BodyLimitsAndAClientThatStopsWaiting) {
  Library lib;
  const std::string png = sim::encode_png(picture(64, 64));
  // A 140 MB body is read (the rest of it is a field the service ignores).
  Json big = {{"name", "big"}, {"category", "other"}, {"base64", b64(png)}, {"mime", "image/png"}};
  // The padding is 140000000 bytes, while the picture is a mere 64 by 64: what is tried here is
  // the size of the body, not of the file.
  big["pad"] = std::string(140u * 1000 * 1000, 'a');
  Reply r = lib.upload(big);
  EXPECT_EQ(r.status, 200) << r.text.substr(0, 200);
  // Lets go of the padding before the rest of the test runs.
  big = nullptr;
  // 200 MB is refused from its stated length, in JSON.
  std::string head = "POST /api/projects/" + lib.project +
                     "/assets HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(lib.s.port()) +
                     "\r\nAuthorization: Bearer " + lib.owner.token +
                     "\r\nContent-Type: application/json\r\nContent-Length: 209715200\r\n\r\n";
  // No body is sent after the head, so the answer can rest on nothing but the stated 209715200
  // bytes, which is 200 times 1048576.
  std::string answer = lib.s.raw(head);
  EXPECT_EQ(raw_status(answer), 413) << answer;
  EXPECT_NE(answer.find("\"error\""), std::string::npos);

  // The client writes the whole upload and hangs up at once: the clip is filed under its name anyway.
  const std::string mov = lib.clip("gone.mov", 3, sim::ClipFormat::Mov);
  std::string body =
      Json{{"name", "walked away"}, {"category", "other"}, {"base64", b64(mov)}, {"mime", "video/quicktime"}}.dump();
  // Content-Length matches the body, so the service has the complete upload even though the client
  // waits for just 20 ms.
  std::string gone = lib.s.raw(
      "POST /api/projects/" + lib.project + "/assets HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(lib.s.port()) +
          "\r\nAuthorization: Bearer " + lib.owner.token +
          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
      std::chrono::milliseconds(20));
  bool found = false;
  // Filing may finish after the client has gone, so the project is polled: up to 300 tries with 50
  // ms between them, about 15 s plus the requests. It stops as soon as the name appears.
  for (int i = 0; i < 300 && !found; ++i) {
    Json all = lib.project_json();
    for (const auto& a : all["assets"]) found = found || a["name"] == "walked away";
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(found) << "the client saw: " << gone;
}

TEST(Drafts, SavedNamedListedAndDeleted) {
  Library lib;
  const std::string base = "/api/projects/" + lib.project + "/drafts";
  // Longer than 40 characters, to show where a draft's name is cut.
  const std::string long_prompt = "A fisherman mends his nets at dawn while gulls circle the harbour";
  Reply a = lib.s.post(base,
                       {{"category", "stills"},
                        {"prompt", long_prompt},
                        {"model", "Seedream 5"},
                        {"quality", "2K"},
                        {"aspect", "16:9"},
                        {"refIds", {"x1", "x2"}}},
                       lib.owner.token);
  ASSERT_EQ(a.status, 200) << a.text;
  Reply b =
      lib.s.post(base, {{"category", "characters"}, {"entityId", lib.lina}, {"prompt", "ดวงตา"}}, lib.owner.token);
  ASSERT_EQ(b.status, 200) << b.text;
  Json drafts = lib.project_json()["drafts"];
  ASSERT_EQ(drafts.size(), 2u);
  // Drafts are matched by id, so the test does not depend on the order in which they are listed.
  Json first = drafts[1]["id"] == a.body["id"] ? drafts[1] : drafts[0];
  Json second = drafts[1]["id"] == a.body["id"] ? drafts[0] : drafts[1];
  // The first 40 characters end exactly after "while". The text is plain ASCII, so bytes and
  // characters are the same here.
  EXPECT_EQ(first["name"], long_prompt.substr(0, 40));
  EXPECT_EQ(first["refs"], Json({"x1", "x2"}));
  EXPECT_EQ(first["by"], "owner");
  EXPECT_EQ(first["quality"], "2K");
  // A draft under an entity takes the entity's name, not the start of its prompt.
  EXPECT_EQ(second["name"], "Lina");
  EXPECT_EQ(second["eid"], lib.lina);

  // Covers a prompt of spaces, an unknown category, references given as a string and not a list,
  // and an entity of the other project, which counts as not found.
  struct Bad {
    Json body;
    int status;
  } bad[] = {
      {{{"category", "stills"}, {"prompt", "  "}}, 400},
      {{{"category", "music"}, {"prompt", "x"}}, 400},
      {{{"category", "stills"}, {"prompt", "x"}, {"refIds", "x1"}}, 400},
      {{{"category", "stills"}, {"prompt", "x"}, {"entityId", lib.foreign}}, 404},
  };
  for (const auto& c : bad) {
    Reply r = lib.s.post(base, c.body, lib.owner.token);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    EXPECT_TRUE(r.body["error"].is_string());
  }
  // The other organisation's user goes first. The owner's delete succeeding afterwards shows that
  // this attempt did not remove the draft.
  EXPECT_EQ(lib.s.del("/api/drafts/" + a.body["id"].get<std::string>(), lib.other.token).status, 404);
  EXPECT_EQ(lib.s.del("/api/drafts/" + a.body["id"].get<std::string>(), lib.owner.token).status, 200);
  EXPECT_EQ(lib.project_json()["drafts"].size(), 1u);
}

TEST(Translate, ThaiBecomesEnglishAndEverythingElseStays) {
  Library lib;
  // Mentions, digits, punctuation, line breaks and English text must come through unchanged. Thai
  // that is not known becomes one placeholder, and the known words around it are still translated,
  // as in the case with "one" and "cat".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ผู้หญิงยืนริมทะเล", "woman standing by sea"},
      {"@Lina เดินในตลาดกลางคืน", "@Lina walking in market night"},
      {"ภาพ 2 คน, ฝนตก", "shot 2 person, raining"},
      {"บรรทัดหนึ่ง\nแมว", "(untranslated words) one\ncat"},
      {"A wide shot of the harbour at 5am.", "A wide shot of the harbour at 5am."},
      {"กขฃ", "(untranslated words)"},
  };
  for (const auto& c : cases) {
    Reply r = lib.s.post("/api/translate", {{"text", c.in}}, lib.owner.token);
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["text"], c.out) << c.in;
    // The same text always gives the same answer.
    EXPECT_EQ(lib.s.post("/api/translate", {{"text", c.in}}, lib.owner.token).body["text"], r.body["text"]);
  }
  // A number is refused and not turned into text.
  EXPECT_EQ(lib.s.post("/api/translate", {{"text", 5}}, lib.owner.token).status, 400);
}

}  // namespace
}  // namespace orv::test
