/*
 * Puts media bytes on disk under random names and records them in the media table for serving. A
 * writer takes a PendingFile from begin(), fills the file at temp_path() and calls commit(); put()
 * does all of this for bytes already in memory. File names handed in by a caller pass valid_name()
 * in path_of() before they are joined to the folder. add_media() comes after the commit, since it
 * needs the finished file under its final name to read the size.
 */
#include "media/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "util/random.hpp"

namespace orv::media {

namespace {

struct Type {
  std::string_view ext;
  std::string_view type;
};
constexpr std::array<Type, 8> kTypes{{{"jpg", "image/jpeg"},
                                      {"jpeg", "image/jpeg"},
                                      {"png", "image/png"},
                                      {"webp", "image/webp"},
                                      {"svg", "image/svg+xml"},
                                      {"mp4", "video/mp4"},
                                      {"mov", "video/quicktime"},
                                      {"webm", "video/webm"}}};

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
}

std::string_view extension(std::string_view name) {
  // The last dot counts, so "a.tar.png" gives "png"; a name without a dot gives an empty
  // extension, which matches no type.
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

}  // namespace

std::string content_type(std::string_view ext) {
  // The comparison is case-sensitive: "JPG" finds nothing, so valid_name() turns down "a.JPG".
  for (const Type& t : kTypes)
    if (t.ext == ext) return std::string(t.type);
  return {};
}

bool valid_name(std::string_view name) {
  // With no slash in the character set and no leading dot, a valid name cannot be ".." or point
  // into another folder, nor match a ".part-" temporary file.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name)
    if (!name_char(c)) return false;
  return !content_type(extension(name)).empty();
}

PendingFile::PendingFile(std::filesystem::path dir, std::string final_name)
    : dir_(std::move(dir)), name_(std::move(final_name)), temp_(dir_ / (".part-" + new_id() + "-" + name_)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : dir_(std::move(other.dir_)), name_(std::move(other.name_)), temp_(std::move(other.temp_)), done_(other.done_) {
  // Without this the moved-from object's destructor would still count itself responsible for a
  // temporary file that now belongs to the new object.
  other.done_ = true;
}

PendingFile::~PendingFile() {
  if (done_) return;
  // The error_code form of remove does not throw, as a destructor must not, and a file that was
  // never created is no error.
  std::error_code ec;
  std::filesystem::remove(temp_, ec);
}

std::string PendingFile::commit() {
  // A failed rename throws while done_ is still false, so the destructor then removes the
  // temporary file.
  std::filesystem::rename(temp_, dir_ / name_);
  done_ = true;
  return name_;
}

Store::Store(std::filesystem::path dir) : dir_(std::move(dir)) {}

std::string Store::new_name(std::string_view ext) { return new_id() + new_id() + "." + std::string(ext); }

PendingFile Store::begin(std::string_view ext) const { return PendingFile(dir_, new_name(ext)); }

std::string Store::put(std::string_view bytes, std::string_view ext) const {
  PendingFile f = begin(ext);
  int fd = ::open(f.temp_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(std::string("cannot write a media file: ") + std::strerror(errno));
  size_t done = 0;
  // write may take fewer bytes than it was given, so each round goes on from `done`; an
  // interrupted call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno before the message is built.
      int err = errno;
      ::close(fd);
      throw std::runtime_error(std::string("cannot write a media file: ") + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  // close can be the first call to report a write error, so its result is checked before the file
  // gets its final name.
  if (::close(fd) != 0) throw std::runtime_error("cannot write a media file");
  return f.commit();
}

std::optional<std::filesystem::path> Store::path_of(std::string_view file) const {
  if (!valid_name(file)) return std::nullopt;
  return dir_ / std::string(file);
}

std::filesystem::path media_dir(const std::string& data_dir) { return std::filesystem::path(data_dir) / "media"; }

std::string add_media(db::Connection& db, const Store& store, const std::string& file, const std::string& org_id,
                      const std::optional<std::string>& project_id, const std::string& created,
                      const std::optional<std::string>& name) {
  auto path = store.path_of(file);
  if (!path) throw std::runtime_error("not a media file name: " + file);
  std::string served = name.value_or(file);
  if (!valid_name(served)) throw std::runtime_error("not a media name: " + served);
  // file_size throws for a missing file, so no row is inserted for one.
  auto size = static_cast<int64_t>(std::filesystem::file_size(*path));
  db.exec("INSERT INTO media (name, org_id, project_id, path, type, size, created) VALUES (?, ?, ?, ?, ?, ?, ?)",
          served, org_id, project_id, file, content_type(extension(file)), size, created);
  return "/media/" + served;
}

}  // namespace orv::media
