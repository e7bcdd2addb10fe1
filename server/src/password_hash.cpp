/*
 * Makes and checks argon2id password hashes through the argon2 library, and counts the
 * computations of both kinds in one process-wide counter. The encoded text carries its own salt
 * and cost settings, so verifyPassword needs nothing but that text and the password.
 */
#include "password_hash.h"

#include "crypto.h"

#include <argon2.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace vellora::server {

namespace {

// The OWASP minimum for argon2id: 19 MiB, two passes, one lane.
constexpr std::uint32_t kTimeCost = 2;
constexpr std::uint32_t kMemoryKiB = 19 * 1024;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kHashLength = 32;

// Relaxed order is enough, since the counter guards no other data.
std::atomic<std::uint64_t> s_hashes{0};

} // namespace

std::string hashPassword(std::string_view password)
{
    s_hashes.fetch_add(1, std::memory_order_relaxed);
    const std::string salt = randomBytes(kSaltLength);
    std::vector<char> encoded(argon2_encodedlen(kTimeCost, kMemoryKiB, kLanes, kSaltLength, kHashLength, Argon2_id) + 1,
                              '\0');
    const int result = argon2id_hash_encoded(kTimeCost, kMemoryKiB, kLanes, password.data(), password.size(),
                                             salt.data(), salt.size(), kHashLength, encoded.data(), encoded.size());
    if (result != ARGON2_OK)
        throw std::runtime_error(std::string("argon2 failed: ") + argon2_error_message(result));
    // Copies up to the terminating zero, which leaves out unused bytes at the end of the buffer.
    return std::string(encoded.data());
}

bool verifyPassword(std::string_view encoded, std::string_view password)
{
    // Accounts made through a sign-in provider store an empty hash. No password matches it, and no
    // hash is computed or counted.
    if (encoded.empty())
        return false;
    s_hashes.fetch_add(1, std::memory_order_relaxed);
    // The library expects a zero-terminated string, which a string_view does not promise.
    const std::string terminated(encoded);
    return argon2id_verify(terminated.c_str(), password.data(), password.size()) == ARGON2_OK;
}

std::uint64_t passwordHashCount()
{
    return s_hashes.load(std::memory_order_relaxed);
}

} // namespace vellora::server
