// A paginated A4 PDF document drawn with cairo's PDF surface and Pango text:
// headings, label/value lines and tables whose cells are cut with an
// ellipsis. Fonts come from fontconfig, so Thai names and "฿" print through
// the installed faces. Each document has its own font map, so documents can
// be drawn on many threads at once.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace orv::reports {

// Scans the installed fonts once (at start), so the first report is not slowed by it.
void warm_fonts();

struct Column {
  std::string title;
  double width;        // points
  bool right = false;  // right-aligned (figures)
};

class PdfDoc {
 public:
  PdfDoc();
  ~PdfDoc();
  PdfDoc(const PdfDoc&) = delete;
  PdfDoc& operator=(const PdfDoc&) = delete;

  void title(const std::string& text, const std::string& sub);
  void heading(const std::string& text);
  void line(const std::string& text, bool dim = false);
  void gap(double points);
  // A table: the header row, then the rows; a page break repeats the header.
  void table(const std::vector<Column>& cols, const std::vector<std::vector<std::string>>& rows);

  // Ends the document and answers its bytes.
  std::string finish();
  int pages() const { return pages_; }

 private:
  struct Impl;
  void need(double height);
  double text_at(const std::string& text, double x, double y, double width, double size, bool bold, bool dim,
                 bool right);
  void header_row(const std::vector<Column>& cols);
  std::unique_ptr<Impl> impl_;
  double y_ = 0;
  int pages_ = 1;
};

}  // namespace orv::reports
