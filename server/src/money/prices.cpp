/*
 * Works out costs in whole satang from the registry's tables, adds the markup and shapes amounts
 * for answers. Image prices are converted from dollars at the given rate, while video rates are
 * already in satang.
 */
#include "money/prices.hpp"

#include <cmath>

#include "money/registry.hpp"
#include "util/clock.hpp"

namespace orv::money {

int64_t image_satang(const std::string& model, const std::string& quality, double thb_per_usd) {
  const ImageModel* m = image_model(model);
  if (!m || m->usd.empty()) return 0;
  double usd = m->usd.front().second;
  for (const auto& [q, price] : m->usd)
    if (q == quality) usd = price;
  // "GPT Image" at "High" and a rate of 36 gives 0.25 x 36 x 100 = 900 satang.
  return std::llround(usd * thb_per_usd * 100);
}

int64_t video_satang(const std::string& model, const std::string& resolution, int seconds, bool with_refs) {
  const VideoModel* m = video_model(model);
  if (!m || m->satang_per_s.empty()) return 0;
  int64_t rate = m->satang_per_s.back().second;
  const auto& table = with_refs && !m->satang_per_s_refs.empty() ? m->satang_per_s_refs : m->satang_per_s;
  for (const auto& [r, sat] : table)
    if (r == resolution) rate = sat;
  // Five seconds of "Seedance 2.5" at "720p" cost 766 x 5 = 3830 satang, or 958 x 5 = 4790 with
  // references.
  return rate * seconds;
}

int64_t with_markup(int64_t satang, double markup) { return std::llround(static_cast<double>(satang) * markup); }

double baht(int64_t satang) { return static_cast<double>(satang) / 100.0; }

Json fx_json(double rate, int64_t now_ms) {
  return {{"rate", rate}, {"day", bangkok_day(now_ms)}, {"source", "Stand-in rate"}, {"live", false}};
}

}  // namespace orv::money
