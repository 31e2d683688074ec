// The media store: files under <data>/media, each written to a temporary
// name and renamed when complete, and the media table that maps a served
// name (/media/<name>) to its file, organisation, project and type.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"

namespace orv::media {

// The content type served for a file extension (jpg, png, webp, svg, mp4,
// mov, webm); empty for any other.
std::string content_type(std::string_view ext);

// A served name: one segment of letters, digits, "_", "." and "-", not
// starting with "." and ending in a known extension.
bool valid_name(std::string_view name);

// A file being written. Until commit() it lives under a temporary name and is
// removed when the object goes away, so a failed writer leaves nothing behind.
class PendingFile {
 public:
  PendingFile(std::filesystem::path dir, std::string final_name);
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  PendingFile& operator=(PendingFile&&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  // Renames the finished file into place; answers its name in the folder.
  std::string commit();

 private:
  std::filesystem::path dir_;
  std::string name_;
  std::filesystem::path temp_;
  bool done_ = false;
};

class Store {
 public:
  explicit Store(std::filesystem::path dir);
  const std::filesystem::path& dir() const { return dir_; }

  // A fresh random file name with the extension ("<32 hex>.<ext>").
  static std::string new_name(std::string_view ext);
  PendingFile begin(std::string_view ext) const;
  // Writes the bytes completely, then renames; answers the file name.
  std::string put(std::string_view bytes, std::string_view ext) const;
  // The file's path, or empty when the stored name is not a plain file name.
  std::optional<std::filesystem::path> path_of(std::string_view file) const;

 private:
  std::filesystem::path dir_;
};

// The media folder of a data folder.
std::filesystem::path media_dir(const std::string& data_dir);

// Records a served name for a stored file and answers its media path
// ("/media/<name>"). `name` defaults to the file's own name.
std::string add_media(db::Connection& db, const Store& store, const std::string& file, const std::string& org_id,
                      const std::optional<std::string>& project_id, const std::string& created,
                      const std::optional<std::string>& name = std::nullopt);

}  // namespace orv::media
