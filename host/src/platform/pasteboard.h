// The system clipboard ("pasteboard"). Every routine runs on the main thread
// and answers through `done` exactly once, on the main thread, possibly after
// it returned (the platform's clipboard protocol is asynchronous).
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace orv {

struct ClipImage {
  std::string bytes;  // PNG or JPEG data
  std::string mime;   // "image/png" or "image/jpeg"
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Clears the clipboard, puts `text` on it as plain text and reads it back:
  // true only when the UTF-8 bytes read back equal `text` (an empty read is false).
  virtual void writeTextVerified(std::string text, std::function<void(bool)> done) = 0;
  // Clears the clipboard and puts `bytes` on it unchanged under the type
  // imageMimeFor(bytes) chooses; true when reading that type back gives data.
  virtual void writeImage(std::string bytes, std::function<void(bool)> done) = 0;
  // The clipboard's image: PNG, else JPEG, else TIFF converted to PNG.
  virtual void readImage(std::function<void(std::optional<ClipImage>)> done) = 0;
};

}  // namespace orv
