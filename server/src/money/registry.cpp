/*
 * Holds the fixed tables of models and prices, looks models up by name and lists them as JSON. The
 * lookups return pointers into static vectors that are built on first use and never changed, so a
 * caller may keep them without owning them.
 */
#include "money/registry.hpp"

namespace orv::money {

// The order of prices matters: image_satang() falls back to a model's first one for an unknown
// quality.
const std::vector<ImageModel>& image_models() {
  static const std::vector<ImageModel> kModels = {
      {"Seedream 5", "seedance", {{"2K", 0.045}, {"2.8K", 0.09}}},
      {"Nano Banana 2", "gemini", {{"1K", 0.067}, {"2K", 0.101}, {"4K", 0.151}}},
      {"GPT Image", "openai", {{"Med", 0.063}, {"High", 0.25}}},
  };
  return kModels;
}

const std::vector<VideoModel>& video_models() {
  // Filled by position: 4, 30 and 1 are the shortest, longest and step length in seconds, then
  // come the plain rates and the rates with references.
  static const std::vector<VideoModel> kModels = {
      {"Seedance 2.5",
       "seedance",
       4,
       30,
       1,
       {{"480p", 337}, {"720p", 766}, {"1080p", 1724}, {"4K", 6897}},
       {{"480p", 421}, {"720p", 958}, {"1080p", 2155}, {"4K", 8621}}},
  };
  return kModels;
}

const ImageModel* image_model(const std::string& name) {
  for (const auto& m : image_models())
    if (m.name == name) return &m;
  return nullptr;
}

const VideoModel* video_model(const std::string& name) {
  for (const auto& m : video_models())
    if (m.name == name) return &m;
  return nullptr;
}

Json registry_json() {
  Json video = Json::object();
  for (const auto& m : video_models()) {
    Json res = Json::array();
    Json rates = Json::object();
    for (const auto& [r, sat] : m.satang_per_s) {
      res.push_back(r);
      rates[r] = sat;
    }
    video[m.name] = {
        {"dur", {{"min", m.min_s}, {"max", m.max_s}, {"step", m.step_s}}}, {"res", res}, {"satangPerSec", rates}};
    // A model without reference rates gets no "satangPerSecRefs" at all, so readers must treat it
    // as optional.
    if (!m.satang_per_s_refs.empty()) {
      Json refs = Json::object();
      for (const auto& [r, sat] : m.satang_per_s_refs) refs[r] = sat;
      video[m.name]["satangPerSecRefs"] = refs;
    }
  }
  Json image = Json::object();
  for (const auto& m : image_models()) {
    Json q = Json::array();
    Json usd = Json::object();
    for (const auto& [quality, price] : m.usd) {
      q.push_back(quality);
      usd[quality] = price;
    }
    image[m.name] = {{"q", q}, {"usd", usd}};
  }
  return {{"video", video}, {"image", image}, {"prompt", kPromptSatang}};
}

}  // namespace orv::money
