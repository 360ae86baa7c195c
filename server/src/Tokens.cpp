/*
 * Turns random bytes from OpenSSL into login codes, credentials and hex ids, and hashes and
 * compares strings. The generators all draw through randomBytes and pass its failure on to the
 * caller. Nothing is kept between calls.
 */
#include "Tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace orvel::server {

namespace {

tl::expected<std::vector<unsigned char>, Failure> randomBytes(std::size_t count) {
    std::vector<unsigned char> bytes(count);
    // Only 1 means success. The size is passed as an int, so count has to fit in one.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return tl::make_unexpected(Failure::error("no random bytes available"));
    }
    return bytes;
}

std::string toHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xAF becomes "af".
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
    }
    return out;
}

}  // namespace

tl::expected<std::string, Failure> Tokens::loginCode(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Bytes of 252 and above are dropped, so that every character is equally likely.
    constexpr unsigned kUsable = 252;
    std::string code;
    code.reserve(length);
    while (code.size() < length) {
        // 252 is 7 * 36, so each character owns seven byte values; with all 256, the first four
        // would own eight. Dropped bytes leave the code short, and the loop draws again until it
        // is full.
        auto random = randomBytes(length);
        if (!random) return tl::make_unexpected(std::move(random.error()));
        for (const unsigned char byte : *random) {
            if (byte < kUsable && code.size() < length) code.push_back(kAlphabet[byte % 36]);
        }
    }
    return code;
}

tl::expected<std::string, Failure> Tokens::newCredential() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto random = randomBytes(32);
    if (!random) return tl::make_unexpected(std::move(random.error()));
    auto& bytes = *random;
    std::string out;
    out.reserve(43);
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        // Used bits are not cleared: they drift off the top of buffer, and the 0x3F mask below
        // picks just the six wanted.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buffer >> bits) & 0x3F]);
        }
    }
    // 32 bytes are 256 bits: 42 groups of six and 4 bits over. Those are shifted left by 2 and
    // give the 43rd character.
    if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3F]);
    // An ordinary memset just before the memory is freed could be optimised away.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return out;
}

tl::expected<std::string, Failure> Tokens::randomHex(std::size_t count) {
    const auto bytes = randomBytes(count);
    if (!bytes) return tl::make_unexpected(bytes.error());
    return toHex(bytes->data(), bytes->size());
}

std::string Tokens::sha256Hex(std::string_view data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
        // Only a broken OpenSSL installation fails to hash; nothing sensible can go on.
        std::fputs("orvel-server: SHA-256 is not available\n", stderr);
        std::abort();
    }
    // The buffer fits OpenSSL's largest digest; length says that 32 bytes were written, hence 64
    // digits.
    return toHex(digest.data(), length);
}

bool Tokens::equalInConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // CRYPTO_memcmp does not stop at the first difference. Empty views are answered first, as
    // their data pointers may be null.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orvel::server
