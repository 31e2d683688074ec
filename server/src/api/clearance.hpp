// Video reference clearance, as generation needs it: the rehearsal
// provider's person filter refuses a reference that shows a real person
// until that picture is registered as a synthetic face.
#pragma once
#include <vector>

#include "api/generation.hpp"

namespace orv::api {

// Throws the 422 real-person refusal (with `realPerson` {assetId, kind}) for
// the first reference the filter flags: an asset whose name holds "person"
// and whose `bp` is not "active", or a generated clip with such a name.
void refuse_real_person(http::Call& c, const std::vector<gen::Reference>& refs);

}  // namespace orv::api
