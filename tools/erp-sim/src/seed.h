#pragma once

#include "db.h"
#include "util.h"

#include <cstdint>
#include <string>

namespace sim {

// Small deterministic generator: the same seed gives the same business on every platform
// (std:: distributions are not portable, so the arithmetic here is our own).
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    int64_t between(int64_t lo, int64_t hi) { return lo + int64_t(next() % uint64_t(hi - lo + 1)); }
    bool chance(double p) { return unit() < p; }
    template <class C> auto& pick(C& c) { return c[size_t(next() % c.size())]; }
    template <class T, size_t N> T& pick(T (&a)[N]) { return a[size_t(next() % N)]; }

private:
    uint64_t m_state;
};

// Guatemalan NIT check digit (modulo 11; 10 is written K).
char nitCheckDigit(const std::string& digits);

// Products the central branch (location 1) sells by default: more than one 1000-product page.
inline constexpr int kDefaultCentralCatalog = 1200;

// Fills an empty database (schema already created) with the demo business, its dates counted
// back from `day`; the central branch sells `centralCatalog` products (at least what the demo
// itself puts there). Runs inside the caller's transaction.
void generateDemo(Db& db, uint64_t seed, const LocalDate& day, int centralCatalog = kDefaultCentralCatalog);

// The roles' permission lists, also used by the sign-in answer.
std::string allPermissionsJson();

} // namespace sim
