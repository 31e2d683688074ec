// The clipboard on GTK 3 (the CLIPBOARD selection). Everything goes through
// GTK's asynchronous requests, so the main loop never waits inside a nested
// loop for another program to answer. What we put on the clipboard is
// served by this process for as long as it lives (or until another program
// takes the clipboard): there may be no clipboard manager to keep it.
#pragma once
#include "platform/pasteboard.h"

namespace orv::gtk {

class GtkPasteboard final : public Pasteboard {
 public:
  void writeTextVerified(std::string text, std::function<void(bool)> done) override;
  void writeImage(std::string bytes, std::function<void(bool)> done) override;
  void readImage(std::function<void(std::optional<ClipImage>)> done) override;
};

}  // namespace orv::gtk
