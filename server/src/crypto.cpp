/*
 * Wraps OpenSSL's random generator, HMAC, SHA-256 and comparison, and adds text encodings and a
 * checksum computed here. Binary results travel in std::string as raw bytes, zeros included, so a
 * digest needs toHex or a base64 function before it can be shown as text. Random text and ids all
 * draw on randomBytes, so a failing generator reaches their callers as its exception. The only
 * state kept between calls is the per-thread pool of newOrderedRecordId.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <stdexcept>

namespace vellora::server {

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // RAND_bytes reports success only as 1, so every other result throws rather than handing out
    // the zero-filled string.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no randomness available");
    return bytes;
}

// `alphabet` must hold 1 to 256 characters: an empty one divides by zero, and a longer one makes
// the limit 0, so no byte would ever be accepted.
std::string randomText(std::string_view alphabet, std::size_t length)
{
    // Rejection sampling keeps every character equally likely.
    const unsigned limit = 256 - (256 % alphabet.size());
    std::string text;
    text.reserve(length);
    while (text.size() < length) {
        // For 36 characters the limit is 252: bytes 252 to 255 are dropped, since they would give
        // the first four characters an eighth chance against seven for the others.
        for (const char byte : randomBytes(length * 2)) {
            const auto value = static_cast<unsigned char>(byte);
            if (value >= limit)
                continue;
            text.push_back(alphabet[value % alphabet.size()]);
            if (text.size() == length)
                break;
        }
    }
    return text;
}

std::string newRecordId()
{
    return randomText("abcdefghijklmnopqrstuvwxyz0123456789", 15);
}

std::string newOrderedRecordId(std::int64_t nowMs)
{
    // Digits come before letters, as in ASCII, so comparing ids as text compares their times.
    static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    constexpr std::size_t kStampLength = 8; // 36^8 ms reach past the year 2058
    std::string id(kStampLength, '0');
    auto value = static_cast<std::uint64_t>(std::max<std::int64_t>(nowMs, 0));
    // Fills from the right and leaves leading zeros, which keep the width fixed: 37 ms becomes
    // "00000011".
    for (std::size_t i = kStampLength; i-- > 0 && value > 0; value /= kDigits.size())
        id[i] = kDigits[value % kDigits.size()];
    // Random bytes are drawn a block at a time: one draw per id costs more than the rest of a create.
    thread_local std::string pool;
    thread_local std::size_t used = 0;
    const unsigned limit = 256 - (256 % kDigits.size());
    while (id.size() < 15) {
        // Also true on a thread's first call, when both are zero. Should the draw throw, the pool
        // stays used up and the next call draws again.
        if (used == pool.size()) {
            pool = randomBytes(1024);
            used = 0;
        }
        const auto byte = static_cast<unsigned char>(pool[used++]);
        if (byte < limit)
            id.push_back(kDigits[byte % kDigits.size()]);
    }
    return id;
}

// Gives the 32 raw bytes of the digest, not hex.
std::string hmacSha256(std::string_view key, std::string_view message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest, &length))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string sha256(std::string_view data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), data.size(), digest);
    return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        // Where char is signed, a byte from 0x80 up would otherwise shift to a negative index.
        const auto value = static_cast<unsigned char>(byte);
        hex.push_back(digits[value >> 4]);
        hex.push_back(digits[value & 0x0F]);
    }
    return hex;
}

std::string base64UrlEncode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16)
                                | (static_cast<unsigned char>(bytes[i + 1]) << 8)
                                | static_cast<unsigned char>(bytes[i + 2]);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    // One byte left over gives two characters, two give three, and no padding is added: the single
    // byte 0xFF becomes "_w".
    if (i + 1 == bytes.size()) {
        const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t n =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
    }
    return out;
}

std::string base64Encode(std::string_view bytes)
{
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. The length it returns
    // leaves the NUL out, so the resize cuts it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                        reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// On false, `out` may hold the bytes decoded before the refusal.
bool base64UrlDecode(std::string_view text, std::string &out)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    out.clear();
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '-')
            value = 62;
        else if (c == '_')
            value = 63;
        else
            return false;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // `bits` counts the low bits of `buffer` not yet given out; older ones just shift off the
        // top. For "_w" the 12 bits 4080 give 4080 >> 4 = 255.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // A lone last character carries 6 bits, too few for a byte, so no encoding has that length.
    return text.size() % 4 != 1;
}

// A difference in length returns at once; for equal lengths the time does not tell where the
// contents differ.
bool constantTimeEquals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::uint32_t crc32(std::string_view data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
        // which replaces a branch. Empty input gives 0.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace vellora::server
