// Registering a picture as a synthetic face in the video provider's virtual
// library, simulated: a registration takes a while (on the time scale) and
// then the asset's `bp` turns "active", or "failed" for a name the rehearsal
// provider turns down. The state lives on the asset row, so a registration
// finishes on time whether or not anyone asks, and after a restart.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace orv::runs {

// Realistic length of one registration, scaled by the service's time scale.
inline constexpr std::chrono::milliseconds kRegistration{6000};
// A name holding this word (any case) is refused when its registration ends.
inline constexpr const char* kRejectWord = "reject";

// Marks the asset "processing" until `due_ms`.
void begin_registration(db::Connection& db, const std::string& asset_id, int64_t due_ms);

// Ends the asset's registration when it is due (in the caller's write
// transaction); answers the project id when `bp` changed.
std::optional<std::string> settle_registration(db::Connection& db, const std::string& asset_id, int64_t now_ms);

// Whether `text` holds `word`, ignoring ASCII case.
bool holds_word(const std::string& text, const std::string& word);

}  // namespace orv::runs
