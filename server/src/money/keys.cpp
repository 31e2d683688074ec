#include "money/keys.hpp"

namespace orv::money {

std::string mask_key(const std::string& key) {
  static const std::string kDots = "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";  // "••••"
  if (key.size() < 9) return kDots;
  return key.substr(0, 4) + kDots + key.substr(key.size() - 4);
}

Json keys_json(db::Connection& db, bool show_masked) {
  Json keys = Json::object();
  for (const char* p : kProviders) keys[p] = {{"connected", false}, {"masked", ""}};
  // Only the stored masked text is read: the sealed key is never opened for an answer.
  auto q = db.query("SELECT provider, masked FROM platform_keys WHERE secret != ''");
  while (q.step()) {
    std::string provider = q.text(0);
    if (!keys.contains(provider)) continue;
    keys[provider] = {{"connected", true}, {"masked", show_masked ? q.text(1) : ""}};
  }
  return keys;
}

}  // namespace orv::money
