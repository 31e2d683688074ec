// The model registry: which image and video models exist, their settings and
// their prices. GET /api/models answers it, and every charge is priced from it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/json.hpp"

namespace orv::money {

struct ImageModel {
  std::string name;
  std::string provider;                             // "gemini", "openai" or "seedance"
  std::vector<std::pair<std::string, double>> usd;  // quality -> US dollars per image, in menu order
};

struct VideoModel {
  std::string name;
  std::string provider;
  int min_s, max_s, step_s;
  std::vector<std::pair<std::string, int64_t>> satang_per_s;  // resolution -> satang per second, in order
  // The same when the shot has references attached; empty when the model
  // prices references like any shot.
  std::vector<std::pair<std::string, int64_t>> satang_per_s_refs = {};
};

// Satang charged per prompt-assistant reply, before the margin.
inline constexpr int64_t kPromptSatang = 25;

// The first image model is the default one.
const std::vector<ImageModel>& image_models();
const std::vector<VideoModel>& video_models();
const ImageModel* image_model(const std::string& name);
const VideoModel* video_model(const std::string& name);

// {video, image, prompt} in registry order.
Json registry_json();

}  // namespace orv::money
