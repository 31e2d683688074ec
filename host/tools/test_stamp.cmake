# Writes the build stamp of a test executable: VERSION and the key read from
# KEY_FILE, filled into IN, written to OUT.
file(READ "${KEY_FILE}" STAMP_KEY)
string(STRIP "${STAMP_KEY}" STAMP_KEY)
string(LENGTH "${STAMP_KEY}" len)
if(NOT len EQUAL 44 OR NOT STAMP_KEY MATCHES "^[A-Za-z0-9+/]+=$")
  message(FATAL_ERROR "${KEY_FILE} does not hold a base64 32-byte public key")
endif()
set(STAMP_VERSION "${VERSION}")
configure_file("${IN}" "${OUT}" @ONLY)
