// Prices in satang: providers bill in US dollars, converted at the day's
// rate; organisations pay the provider cost times their markup (1.10, or 1
// for the platform owner's own organisation).
#pragma once
#include <cstdint>
#include <string>

#include "http/json.hpp"

namespace orv::money {

// round(usd price of the model's quality (else its first) x rate x 100);
// 0 for an unknown model.
int64_t image_satang(const std::string& model, const std::string& quality, double thb_per_usd);
// seconds x the per-second rate of the resolution (an unknown one takes the
// last rate); with references attached, the model's reference rate when it
// has one.
int64_t video_satang(const std::string& model, const std::string& resolution, int seconds, bool with_refs = false);
int64_t with_markup(int64_t satang, double markup);

// Satang as the baht number of an answer (120.5 for 12050).
double baht(int64_t satang);

// The exchange rate the service quotes with: {rate, day, source, live}.
Json fx_json(double rate, int64_t now_ms);

}  // namespace orv::money
