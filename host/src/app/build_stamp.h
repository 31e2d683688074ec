// The build's version and update key. They live in their own source file,
// generated per executable, so test builds of other versions or keys link
// the same libraries instead of compiling the app again.
#pragma once

namespace orv::stamp {

const char* version();    // "major.minor.patch"
const char* updateKey();  // base64 of the 32-byte public key that signs updates

}  // namespace orv::stamp
