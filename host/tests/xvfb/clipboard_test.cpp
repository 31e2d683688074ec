// The clipboard commands on the real GTK clipboard of an X display (run
// under xvfb-run by run_clipboard_tests.sh). A thread of the test plays the
// app's main thread: it runs GTK's main loop, and the commands hand their
// clipboard work to it exactly as in the app. xclip is the other program on
// the clipboard.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <thread>

#include "commands/base64.h"
#include "commands/host_context.h"
#include "platform/linux/gtk_executor.h"
#include "platform/linux/gtk_pasteboard.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "xclip.h"

using namespace orv;
using namespace orv::cmd;
using namespace std::string_literals;

namespace {

// An image of 64 x 48 pixels in the given gdk-pixbuf format.
std::string makeImage(const char* format) {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 48);
  gdk_pixbuf_fill(pb, 0x3366ccff);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, format, nullptr, nullptr);
  // The length is passed explicitly because image bytes contain NULs. If saving fails, the null
  // buffer and zero length give an empty string.
  std::string out(buf ? buf : "", len);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

struct Size {
  int w = 0, h = 0;
};

// Lets gdk-pixbuf recognise the format from the content and returns the decoded size. Bytes it
// cannot decode give 0 x 0, so a comparison with 64 x 48 fails as well.
Size decodedSize(const std::string& bytes) {
  GdkPixbufLoader* l = gdk_pixbuf_loader_new();
  Size s;
  if (gdk_pixbuf_loader_write(l, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(l, nullptr)) {
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(l);
    // The pixbuf belongs to the loader, so its size must be read before the loader is released.
    s = {gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb)};
  } else {
    // A loader has to be closed before its last reference goes, on the failure path too.
    gdk_pixbuf_loader_close(l, nullptr);
  }
  g_object_unref(l);
  return s;
}

// Runs `fn` on the GTK thread and waits for it.
void onGtkThread(std::function<void()> fn) {
  // The job lives in this stack frame and GTK gets only its address. The wait at the end keeps the
  // frame in place until `fn` has run.
  struct Job {
    std::function<void()> fn;
    std::promise<void> done;
  } job{std::move(fn), {}};
  auto finished = job.done.get_future();
  // The null context is the default one, which the loop in main runs on its own thread. That
  // thread owns the context while the loop runs, so the job is queued there instead of running on
  // the caller's thread.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) {
        auto* j = static_cast<Job*>(p);
        j->fn();
        j->done.set_value();
        // Removes the source after one run; otherwise the loop would call the job again after its
        // frame is gone.
        return G_SOURCE_REMOVE;
      },
      &job, nullptr);
  finished.wait();
}

// Offers several types at once from this process (xclip offers one).
struct MultiOffer {
  std::vector<std::pair<std::string, std::string>> items;  // type, bytes
};

void offerMany(MultiOffer* offer) {
  std::vector<GtkTargetEntry> targets;
  for (size_t i = 0; i < offer->items.size(); ++i) {
    // The index goes in as the entry's `info`, which GTK hands back with each request. With TIFF
    // at 0 and PNG at 1, a request for image/png arrives with info 1 and is answered from
    // items[1].
    targets.push_back({offer->items[i].first.data(), 0, static_cast<guint>(i)});
  }
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // GTK keeps the `offer` pointer and calls the first callback when a client asks for data, so the
  // object must live as long as the clipboard is owned. The second callback, for the end of
  // ownership, frees nothing because the offer belongs to the caller.
  gtk_clipboard_set_with_data(
      cb, targets.data(), static_cast<guint>(targets.size()),
      [](GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
        auto& item = static_cast<MultiOffer*>(data)->items[info];
        gtk_selection_data_set(sel, gdk_atom_intern(item.first.c_str(), FALSE), 8,
                               reinterpret_cast<const guchar*>(item.second.data()),
                               static_cast<gint>(item.second.size()));
      },
      [](GtkClipboard*, gpointer) {}, offer);
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    server.routes().Get("/img.webp", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("RIFF\x24\0\0\0WEBPVP8 image"s, "image/webp");
    });
    server.routes().Get("/private.png", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    server.start();
    ctx.serverOrigin = server.origin();
    ctx.executor = &executor;
    ctx.pasteboard = &pasteboard;
    registerCommands(reg, ctx);
  }
  // Records a failed command as a test failure but lets the test go on with the value. Tests that
  // expect an error use reg.call directly.
  Json call(const std::string& name, Json args = Json::object()) {
    Outcome o = reg.call(name, args);
    EXPECT_TRUE(o.ok) << name << ": " << o.error;
    return o.value;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    auto p = tmp.path() / name;
    test::writeAll(p, bytes);
    return p.string();
  }
  // Null when there is no image to paste, otherwise an array: the image as base64, then its MIME
  // type.
  Json pasted() {
    Json v = call("read_clipboard_image");
    return v;
  }

  test::HttpServer server;
  test::TempDir tmp;
  gtk::GtkExecutor executor;
  gtk::GtkPasteboard pasteboard;
  HostContext ctx;
  Registry reg;
};

TEST_F(Clipboard, TextRoundTripsAsUtf8) {
  const std::string thai = "สวัสดีครับ ทดสอบการคัดลอก";
  EXPECT_EQ(call("copy_text", {{"text", thai}}), true);
  EXPECT_EQ(test::xclipRead("UTF8_STRING"), thai);
  EXPECT_EQ(call("copy_text", {{"text", "plain"}}), true);
  EXPECT_EQ(test::xclipRead("UTF8_STRING"), "plain");
  EXPECT_EQ(call("copy_text", {{"text", ""}}), false);  // nothing read back
}

// The type offered follows from the leading bytes, and nothing is decoded or rejected. RIFF alone
// is not enough for WebP: the WAVE case has the same first eight bytes and falls back to
// image/png, as plain text does. The `s` suffix keeps the embedded NULs in the literals.
TEST_F(Clipboard, ImageBytesGoOnUnchangedUnderTheirType) {
  struct Case {
    std::string bytes;
    const char* type;
  } cases[] = {
      {makeImage("png"), "image/png"},
      {makeImage("jpeg"), "image/jpeg"},
      {"GIF89a\x40\0\x30\0\x80\0\0"s, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 \x18\0\0\0"s, "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt \x10\0\0\0"s, "image/png"},
      {"hello world"s, "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(call("copy_image_bytes", {{"b64", encodeBase64(c.bytes)}}), true);
    std::string targets = test::xclipRead("TARGETS");
    EXPECT_NE(targets.find(c.type), std::string::npos) << targets;
    EXPECT_EQ(test::xclipRead(c.type), c.bytes);
    EXPECT_EQ(test::xclipRead(c.type), c.bytes);  // still served on a second request
  }
}

TEST_F(Clipboard, CopyImageFetchesThenCopies) {
  EXPECT_EQ(call("copy_image", {{"url", server.url("/img.webp?t=abc")}}), true);
  EXPECT_EQ(test::xclipRead("image/webp"), "RIFF\x24\0\0\0WEBPVP8 image"s);
}

TEST_F(Clipboard, FailuresLeaveTheClipboardUntouched) {
  test::XclipOffer other("UTF8_STRING", file("keep.txt", "keep me"));
  // The XclipOffer constructor stops waiting after 100 tries even if the target never showed up,
  // so the test first makes sure the process is running.
  ASSERT_TRUE(other.alive());

  Outcome denied = reg.call("copy_image", {{"url", server.url("/private.png?t=abc")}});
  ASSERT_FALSE(denied.ok);
  EXPECT_EQ(denied.error, "could not fetch the image (403 Forbidden)");
  EXPECT_EQ(call("copy_image_bytes", {{"b64", "not base64 at all"}}), false);
  // Ten base64 characters carry 7 whole bytes and need two `=` to complete the last group of four;
  // this text has one.
  EXPECT_EQ(call("copy_image_bytes", {{"b64", "iVBORw0KGg="}}), false);  // padding not canonical

  EXPECT_TRUE(other.alive());  // still the owner: nobody took the clipboard
  EXPECT_EQ(test::xclipRead("UTF8_STRING"), "keep me");
}

// TIFF is listed first, so taking the first image type offered would fail here. Equal bytes also
// show that the PNG was not encoded again.
TEST_F(Clipboard, PasteTakesPngBeforeTiffUnchanged) {
  std::string png = makeImage("png");
  static MultiOffer offer;  // served until the clipboard changes hands
  offer.items = {{"image/tiff", makeImage("tiff")}, {"image/png", png}};
  // GTK calls belong on the thread that runs its loop. The lambda needs no capture because `offer`
  // is static.
  onGtkThread([] { offerMany(&offer); });
  Json v = pasted();
  ASSERT_TRUE(v.is_array()) << v;
  EXPECT_EQ(v[1], "image/png");
  EXPECT_EQ(decodeBase64(v[0].get<std::string>()), png);
}

TEST_F(Clipboard, PasteConvertsTiffAndTrustsSignaturesNotTypeNames) {
  std::string tiff = makeImage("tiff");
  std::string jpeg = makeImage("jpeg");
  ASSERT_TRUE(tiff.starts_with("II*"s) || tiff.starts_with("MM"s));
  struct Case {
    const char* type;
    std::string bytes;
    const char* mime;
  } cases[] = {
      {"image/tiff", tiff, "image/png"},  // TIFF only: converted
      {"image/png", tiff, "image/png"},   // TIFF under the PNG name: still converted
      {"image/png", jpeg, "image/jpeg"},  // JPEG under the PNG name: said to be JPEG
      {"image/jpeg", jpeg, "image/jpeg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " -> " + c.mime);
    // Destroyed at the end of each round, which stops xclip before the next round overwrites the
    // same file and offers it.
    test::XclipOffer other(c.type, file("offer", c.bytes));
    Json v = pasted();
    ASSERT_TRUE(v.is_array()) << v;
    EXPECT_EQ(v[1], c.mime);
    auto bytes = decodeBase64(v[0].get<std::string>());
    ASSERT_TRUE(bytes);
    // The MIME type alone would not show that a TIFF was converted, so the PNG signature is
    // checked in the bytes themselves.
    if (std::string(c.mime) == "image/png") {
      EXPECT_TRUE(bytes->starts_with("\x89PNG"));
    }
    Size s = decodedSize(*bytes);
    EXPECT_EQ(s.w, 64);
    EXPECT_EQ(s.h, 48);
  }
}

// Pasting is stricter than copying: text that copy_image_bytes accepts as image/png comes back as
// null here. The inner scopes end the first offer before the second starts.
TEST_F(Clipboard, PasteWithoutAnImageIsNull) {
  {
    test::XclipOffer text("UTF8_STRING", file("t.txt", "just text"));
    EXPECT_EQ(pasted(), nullptr);
  }
  {
    test::XclipOffer junk("image/png", file("junk", "not an image at all"));
    EXPECT_EQ(pasted(), nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // This thread runs the tests; another one is the app's main thread.
  std::promise<bool> ready;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // GTK is initialised on the same thread that runs the loop. The result goes through the promise
  // before the loop starts, since g_main_loop_run does not return until quit.
  std::thread gtkThread([&] {
    bool ok = gtk_init_check(nullptr, nullptr);
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop);
  });
  // Without a display the thread skips the loop and ends, so the join returns at once.
  if (!ready.get_future().get()) {
    std::fprintf(stderr, "no X display: run under xvfb-run\n");
    gtkThread.join();
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  // Quitting makes g_main_loop_run return on the other thread; the loop is released only after the
  // join, when that thread no longer uses it.
  g_main_loop_quit(loop);
  gtkThread.join();
  g_main_loop_unref(loop);
  return rc;
}
