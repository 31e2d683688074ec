/*
 * Streams each chunk that fetch delivers into a TempFile and renames it over the target only after
 * fetch succeeds.
 */
#include "net/download.h"

#include <sodium.h>

#include "net/temp_file.h"

namespace orv::net {

std::string temporaryNameFor(const std::string& name) {
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  // Two digits per byte plus the closing zero: 8 random bytes make 16 hex digits.
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return "." + name + "." + hex + ".part";
}

Status downloadFile(const std::string& url, int dirFd, const std::string& name, const FetchLimits& limits) {
  // Must come before temporaryNameFor, which draws its random bytes from libsodium.
  if (sodium_init() < 0) return fail("could not start the random number source");
  TempFile temp(dirFd, temporaryNameFor(name));
  if (auto opened = temp.open(0666); !opened.ok) return opened;
  auto got = fetch(
      url, limits, [&temp](const char* data, size_t size, std::string& error) { return temp.write(data, size, error); },
      "download failed");
  if (!got.ok) return got;
  return temp.moveOver(name);
}

}  // namespace orv::net
