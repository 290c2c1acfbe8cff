#pragma once

#include <string>
#include <string_view>

namespace sim {

// Salted PBKDF2-HMAC-SHA256, stored as "pbkdf2-sha256$ITER$SALT$HASH" (salt and hash base64).
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

// A new bearer token (256 random bits, hex) and the digest under which the server keeps it:
// the token itself is never stored.
std::string newToken();
std::string sha256Hex(std::string_view data);
std::string randomHex(size_t bytes);

std::string base64Encode(std::string_view bytes);
// Empty optional-like signal: returns false on malformed input.
bool base64Decode(std::string_view text, std::string& out);

} // namespace sim
