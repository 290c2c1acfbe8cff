/*
 * Hashes and checks passwords, makes random tokens and digests, and turns bytes into hex or base64
 * text and back. hashPassword draws a fresh salt, derives a key from it and packs method,
 * iteration count, salt and key into one string; verifyPassword splits that string and derives
 * again from the stored values. The functions share no changing state, so they may be called in
 * any order. A failing OpenSSL call throws, while a malformed stored hash or bad base64 text gives
 * false.
 */
#include "security.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace sim {

namespace {

// Enough to make a stolen database costly to crack while keeping the many test sign-ins quick.
constexpr int kIterations = 20000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return out;
}

std::string pbkdf2(std::string_view password, std::string_view salt, int iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()), iterations,
                          EVP_sha256(), int(kHashBytes), reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

std::string hex(std::string_view bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Runs one step past the end so that the last part is pushed too. Empty input therefore gives
    // one empty part, and "a$$b" gives three with an empty middle.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

} // namespace

std::string hashPassword(std::string_view password) {
    const std::string salt = randomBytes(kSaltBytes);
    return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + base64Encode(salt) + "$" +
           base64Encode(pbkdf2(password, salt, kIterations));
}

bool verifyPassword(std::string_view password, std::string_view stored) {
    const auto parts = split(stored, '$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    int iterations = 0;
    try {
        iterations = std::stoi(std::string(parts[1]));
    } catch (...) {
        return false;
    }
    std::string salt, expected;
    // The length check must come before the comparison below, which reads kHashBytes from both
    // strings whatever their size.
    if (iterations <= 0 || !base64Decode(parts[2], salt) || !base64Decode(parts[3], expected) ||
        expected.size() != kHashBytes)
        return false;
    // Uses the stored iteration count, not kIterations, so hashes made before a change of that
    // constant still verify.
    const std::string actual = pbkdf2(password, salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how
    // much of the hash matched.
    return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

std::string randomHex(size_t bytes) {
    return hex(randomBytes(bytes));
}

std::string newToken() {
    return randomHex(32);
}

std::string sha256Hex(std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::string base64Encode(std::string_view bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes becomes four characters: a 16-byte salt gives 18 / 3 * 4
    // = 24.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out.push_back(table[(n >> 18) & 63]);
        out.push_back(table[(n >> 12) & 63]);
        out.push_back(table[(n >> 6) & 63]);
        out.push_back(table[n & 63]);
    }
    // One or two bytes are left over. One gives two characters and "==", two give three characters
    // and "=".
    if (i < bytes.size()) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= uint8_t(bytes[i + 1]) << 8;
        out.push_back(table[(n >> 18) & 63]);
        out.push_back(table[(n >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

bool base64Decode(std::string_view text, std::string& out) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        // Both the standard and the URL-safe alphabet are accepted, even mixed.
        if (c == '+' || c == '-')
            return 62;
        if (c == '/' || c == '_')
            return 63;
        return -1;
    };
    out.clear();
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding)
            return false; // data after padding
        const int v = value(c);
        if (v < 0)
            return false;
        // Old bits fall off the top of acc, which does no harm: at most 12 bits are pending at a
        // time.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((acc >> bits) & 0xFF));
        }
    }
    // Padding may be left out altogether, but more than two signs is malformed.
    return padding <= 2;
}

} // namespace sim
