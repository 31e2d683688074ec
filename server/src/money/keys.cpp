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
  auto q = db.query("SELECT provider, secret FROM platform_keys");
  while (q.step()) {
    std::string provider = q.text(0);
    std::string secret = q.text(1);
    if (!keys.contains(provider) || secret.empty()) continue;
    keys[provider] = {{"connected", true}, {"masked", show_masked ? mask_key(secret) : ""}};
  }
  return keys;
}

}  // namespace orv::money
