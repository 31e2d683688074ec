/*
 * Draws text from top to bottom on PDF pages, with y_ as the cursor that the drawing methods move
 * down by the height Pango measured. need() starts a new page when the next block would cross the
 * bottom limit. cairo hands the PDF data to append(), which collects it in Impl::bytes. finish()
 * destroys the drawing context and moves the bytes out, so it must be the last call that touches
 * the document.
 */
#include "reports/pdf_doc.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace orv::reports {

namespace {

constexpr double kPageW = 595;  // A4 in points
constexpr double kPageH = 842;
constexpr double kMargin = 44;
// 842 - 48 = 794, the lowest point that need() lets a block reach.
constexpr double kBottom = kPageH - 48;
constexpr const char* kFamily = "DejaVu Sans, Noto Sans, Loma, Sans";

// cairo calls this for each chunk of output. The closure is the address of Impl::bytes, which
// stays put because Impl lives on the heap.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void warm_fonts() {
  static std::once_flag once;
  std::call_once(once, [] {
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoFontFamily** families = nullptr;
    int n = 0;
    // Listing the families makes fontconfig load its font data, which it keeps for the process, so
    // this map can be thrown away. Only the array is freed; the families belong to the map.
    pango_font_map_list_families(map, &families, &n);
    g_free(families);
    g_object_unref(map);
  });
}

struct PdfDoc::Impl {
  std::string bytes;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoFontMap* fonts = nullptr;
  PangoContext* context = nullptr;

  // Destroying a surface that was not finished still writes through append(). That works because
  // `bytes` is a member and outlives this destructor's body.
  ~Impl() {
    if (context) g_object_unref(context);
    if (fonts) g_object_unref(fonts);
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
  }
};

PdfDoc::PdfDoc() : impl_(std::make_unique<Impl>()) {
  impl_->surface = cairo_pdf_surface_create_for_stream(append, &impl_->bytes, kPageW, kPageH);
  impl_->cr = cairo_create(impl_->surface);
  // cairo_create returns a context in an error state instead of null, so this one check also
  // covers a surface that could not be made.
  if (cairo_status(impl_->cr) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot start the PDF document");
  impl_->fonts = pango_cairo_font_map_new();
  impl_->context = pango_font_map_create_context(impl_->fonts);
  pango_cairo_update_context(impl_->cr, impl_->context);
  y_ = kMargin;
}

PdfDoc::~PdfDoc() = default;

// Draws at the given place and returns the height used; it leaves y_ alone, so that table cells
// can share one row.
double PdfDoc::text_at(const std::string& text, double x, double y, double width, double size, bool bold, bool dim,
                       bool right) {
  PangoLayout* layout = pango_layout_new(impl_->context);
  PangoFontDescription* font = pango_font_description_from_string(kFamily);
  // Pango takes integers in units of 1/PANGO_SCALE, which is 1024: a size of 9.5 becomes 9728.
  pango_font_description_set_size(font, static_cast<int>(size * PANGO_SCALE));
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_alignment(layout, right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  double grey = dim ? 0.45 : 0.1;
  cairo_set_source_rgb(impl_->cr, grey, grey, grey + 0.02);
  cairo_move_to(impl_->cr, x, y);
  pango_cairo_show_layout(impl_->cr, layout);
  int w = 0;
  int h = 0;
  pango_layout_get_size(layout, &w, &h);
  g_object_unref(layout);
  return double(h) / PANGO_SCALE;
}

void PdfDoc::need(double height) {
  // With y_ at 780, need(16) would reach 796, past 794, so the block moves to a new page.
  if (y_ + height <= kBottom) return;
  cairo_show_page(impl_->cr);
  ++pages_;
  y_ = kMargin;
}

void PdfDoc::title(const std::string& text, const std::string& sub) {
  y_ += text_at(text, kMargin, y_, kPageW - 2 * kMargin, 18, true, false, false) + 2;
  y_ += text_at(sub, kMargin, y_, kPageW - 2 * kMargin, 9, false, true, false) + 10;
  cairo_set_source_rgb(impl_->cr, 0.8, 0.8, 0.82);
  cairo_rectangle(impl_->cr, kMargin, y_, kPageW - 2 * kMargin, 0.8);
  cairo_fill(impl_->cr);
  y_ += 12;
}

void PdfDoc::heading(const std::string& text) {
  // Keeps a heading from starting in the last 40 points of a page, cut off from what follows.
  need(40);
  y_ += 6;
  y_ += text_at(text, kMargin, y_, kPageW - 2 * kMargin, 12, true, false, false) + 4;
}

void PdfDoc::line(const std::string& text, bool dim) {
  need(16);
  y_ += text_at(text, kMargin, y_, kPageW - 2 * kMargin, 9.5, false, dim, false) + 2;
}

// No page check here: the next call to need() makes the break if the gap ran past the bottom.
void PdfDoc::gap(double points) { y_ += points; }

void PdfDoc::header_row(const std::vector<Column>& cols) {
  double x = kMargin;
  double h = 0;
  for (const auto& c : cols) {
    // The text is 6 points narrower than its column, which leaves a gutter, and the tallest cell
    // sets the row's height.
    h = std::max(h, text_at(c.title, x, y_, c.width - 6, 7.5, true, true, c.right));
    x += c.width;
  }
  y_ += h + 3;
}

void PdfDoc::table(const std::vector<Column>& cols, const std::vector<std::vector<std::string>>& rows) {
  need(30);
  header_row(cols);
  for (const auto& row : rows) {
    if (y_ + 14 > kBottom) {
      // A whole page height never fits below the top margin, so this call always breaks the page.
      need(kPageH);
      header_row(cols);
    }
    double x = kMargin;
    double h = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
      // A row shorter than the header gets empty cells; cells beyond the last column are ignored.
      const std::string& cell = i < row.size() ? row[i] : std::string();
      h = std::max(h, text_at(cell, x, y_, cols[i].width - 6, 8.5, false, false, cols[i].right));
      x += cols[i].width;
    }
    y_ += h + 1.5;
  }
  y_ += 6;
}

std::string PdfDoc::finish() {
  cairo_destroy(impl_->cr);
  // Cleared so that ~Impl() does not destroy the context a second time.
  impl_->cr = nullptr;
  // Finishing writes out the last page and the end of the PDF, so `bytes` is complete, and the
  // status final, only after this.
  cairo_surface_finish(impl_->surface);
  if (cairo_surface_status(impl_->surface) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot finish the PDF document");
  return std::move(impl_->bytes);
}

}  // namespace orv::reports
