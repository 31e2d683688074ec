/*
 * Writes text and images to the CLIPBOARD selection and reads images from it through chained GTK
 * callbacks. A write sets the content, requests it back and reports success by what returns. A
 * read asks which types are offered, queues those it knows and requests them in turn until one
 * holds an acceptable image. The state of an operation travels as a heap object through GTK's
 * user-data pointer: the callback that receives it takes ownership, then either calls done or
 * passes the object on.
 */
#include "platform/linux/gtk_pasteboard.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/image_kinds.h"

namespace orv::gtk {
namespace {

// Null when there is no default display; callers then report failure through done.
GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
}

// The bytes we offer, kept until GTK says another owner took over.
struct Offer {
  std::string bytes;
  GdkAtom type;
};

// Can run many times for one offer, so it reads the offer and leaves it alive. Format 8 makes the
// length a count of bytes.
void serveOffer(GtkClipboard*, GtkSelectionData* sel, guint, gpointer data) {
  auto* offer = static_cast<Offer*>(data);
  gtk_selection_data_set(sel, offer->type, 8, reinterpret_cast<const guchar*>(offer->bytes.data()),
                         static_cast<gint>(offer->bytes.size()));
}

void dropOffer(GtkClipboard*, gpointer data) { delete static_cast<Offer*>(data); }

// Takes back the object that a request handed to GTK as user data, so an early return from the
// callback cannot leak it.
template <typename T>
std::unique_ptr<T> adopt(gpointer data) {
  return std::unique_ptr<T>(static_cast<T*>(data));
}

struct TextCheck {
  std::string text;
  std::function<void(bool)> done;
};

void onTextBack(GtkClipboard*, const gchar* got, gpointer data) {
  auto check = adopt<TextCheck>(data);
  // Text with a zero byte inside does not match: "a\0b" has size 3, but strlen gives 1. An empty
  // answer reports false too.
  bool same = got && *got && std::strlen(got) == check->text.size() &&
              std::memcmp(got, check->text.data(), check->text.size()) == 0;
  check->done(same);
}

struct ImageCheck {
  std::function<void(bool)> done;
};

void onImageBack(GtkClipboard*, GtkSelectionData* sel, gpointer data) {
  auto check = adopt<ImageCheck>(data);
  // The length is -1 when the request failed. Any non-empty answer counts as success; the bytes
  // are not compared.
  check->done(sel && gtk_selection_data_get_length(sel) > 0);
}

// TIFF (a screenshot from some programs) re-encoded as PNG by gdk-pixbuf.
std::optional<std::string> tiffToPng(const guchar* data, gsize size) {
  GError* err = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("tiff", &err);
  if (!loader) {
    g_clear_error(&err);
    return std::nullopt;
  }
  std::optional<std::string> out;
  bool loaded = gdk_pixbuf_loader_write(loader, data, size, &err);
  // The loader must be closed even after a failed write. That write may already have set err, and
  // GLib does not allow a set error to be passed again, hence the null.
  loaded = gdk_pixbuf_loader_close(loader, loaded ? &err : nullptr) && loaded;
  g_clear_error(&err);
  // The pixbuf belongs to the loader, so the loader is released after the PNG is encoded.
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  gchar* png = nullptr;
  gsize len = 0;
  if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &png, &len, "png", &err, nullptr) && len > 0) {
    out = std::string(png, len);
  }
  g_clear_error(&err);
  g_free(png);
  g_object_unref(loader);
  return out;
}

// Reading: ask for the offered image types in order of preference and take
// the first whose data really is an image we accept. The data's own
// signature decides what it is: some programs answer every requested type
// with the same bytes, whatever its name.
struct ImageRead {
  std::vector<GdkAtom> candidates;
  size_t next = 0;
  std::function<void(std::optional<ClipImage>)> done;
};

void tryNext(std::unique_ptr<ImageRead> read);

void onImageData(GtkClipboard*, GtkSelectionData* sel, gpointer data) {
  auto read = adopt<ImageRead>(data);
  gint len = sel ? gtk_selection_data_get_length(sel) : -1;
  if (len > 0) {
    const guchar* raw = gtk_selection_data_get_data(sel);
    std::string_view bytes(reinterpret_cast<const char*>(raw), static_cast<size_t>(len));
    switch (sniffImage(bytes)) {
      case ImageKind::Png:
        return read->done(ClipImage{std::string(bytes), "image/png"});
      case ImageKind::Jpeg:
        return read->done(ClipImage{std::string(bytes), "image/jpeg"});
      case ImageKind::Tiff:
        if (auto png = tiffToPng(raw, static_cast<gsize>(len))) return read->done(ClipImage{*png, "image/png"});
        break;
      default:
        break;
    }
  }
  tryNext(std::move(read));
}

// Sends one request and returns; onImageData comes back here when the data is unusable. Because
// next advances before the request, the chain ends after at most candidates.size() requests.
void tryNext(std::unique_ptr<ImageRead> read) {
  if (read->next >= read->candidates.size()) return read->done(std::nullopt);
  GdkAtom type = read->candidates[read->next++];
  GtkClipboard* cb = clipboard();
  if (!cb) return read->done(std::nullopt);
  gtk_clipboard_request_contents(cb, type, onImageData, read.release());
}

void onTargets(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
  auto read = adopt<ImageRead>(data);
  // The outer loop sets the preference: a program listing TIFF, then PNG gives the candidates PNG,
  // TIFF. With no matching target the list stays empty and tryNext answers with nothing.
  for (const char* name : {"image/png", "image/jpeg", "image/tiff"}) {
    GdkAtom want = gdk_atom_intern_static_string(name);
    for (gint i = 0; i < count; ++i) {
      if (atoms[i] == want) {
        read->candidates.push_back(want);
        break;
      }
    }
  }
  tryNext(std::move(read));
}

}  // namespace

void GtkPasteboard::writeTextVerified(std::string text, std::function<void(bool)> done) {
  GtkClipboard* cb = clipboard();
  if (!cb) return done(false);
  gtk_clipboard_clear(cb);
  // GTK copies the text here, so it can be moved into the check afterwards.
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_request_text(cb, onTextBack, new TextCheck{std::move(text), std::move(done)});
}

void GtkPasteboard::writeImage(std::string bytes, std::function<void(bool)> done) {
  GtkClipboard* cb = clipboard();
  if (!cb) return done(false);
  std::string mime = imageMimeFor(bytes);
  GdkAtom type = gdk_atom_intern(mime.c_str(), FALSE);
  GtkTargetEntry target{const_cast<gchar*>(mime.c_str()), 0, 0};
  // Belongs to GTK once the set call succeeds; dropOffer then frees it when the clipboard changes
  // hands.
  auto* offer = new Offer{std::move(bytes), type};
  gtk_clipboard_clear(cb);
  if (!gtk_clipboard_set_with_data(cb, &target, 1, serveOffer, dropOffer, offer)) {
    delete offer;  // GTK ignores the callbacks when it refuses
    return done(false);
  }
  gtk_clipboard_request_contents(cb, type, onImageBack, new ImageCheck{std::move(done)});
}

void GtkPasteboard::readImage(std::function<void(std::optional<ClipImage>)> done) {
  GtkClipboard* cb = clipboard();
  if (!cb) return done(std::nullopt);
  gtk_clipboard_request_targets(cb, onTargets, new ImageRead{{}, 0, std::move(done)});
}

}  // namespace orv::gtk
