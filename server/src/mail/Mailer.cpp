/*
 * Builds the sign-in mail as one string: headers, an empty line, then the body, with nothing sent
 * from here. The subject is always a base64 encoded word because it holds non-ASCII text, while
 * the body follows the encoding the caller chose.
 */
#include "Mailer.h"

#include <ctime>

#include "store/AccountRecords.h"

namespace orvel::server {

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Going through unsigned char keeps a byte above 0x7F, common in UTF-8 text, from being
        // sign-extended over its neighbours' bits.
        const unsigned v = (unsigned(static_cast<unsigned char>(bytes[i])) << 16) |
                           (unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                           unsigned(static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One byte left gives two characters and "==", two give three and "=", so the length stays a
    // multiple of 4: 4 bytes become 8 characters.
    if (rest > 0) {
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Folds base64 text into lines of 76 characters.
std::string folded(const std::string& text) {
    std::string out;
    // The last line may be shorter and still gets its CRLF.
    for (std::size_t i = 0; i < text.size(); i += 76) {
        out += text.substr(i, 76);
        out += "\r\n";
    }
    return out;
}

}  // namespace

std::string Mailer::loginMessage(std::string_view from, std::string_view to, std::string_view code,
                                 std::string_view messageId, BodyEncoding encoding) {
    // The minutes are worked out from kLoginCodeLifetime, so the text follows that constant.
    const std::string body = std::string("你好！\r\n\r\n你的 Orvel 登录验证码是：\r\n\r\n    ") +
                             std::string(code) + "\r\n\r\n验证码在 " +
                             std::to_string(kLoginCodeLifetime / 60) +
                             " 分钟内有效，只能使用一次。\r\n"
                             "如果你没有申请登录 Orvel，请忽略这封邮件。\r\n";
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r fills a local struct, where gmtime would share one buffer between threads sending
    // at once.
    gmtime_r(&now, &utc);
    // The fixed +0000 is right because the fields are UTC. Day and month names come from the C
    // locale setting, and mail dates need the English ones.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    std::string message;
    message += "Date: " + std::string(date) + "\r\n";
    message += "From: " + std::string(from) + "\r\n";
    message += "To: " + std::string(to) + "\r\n";
    message += "Message-ID: <" + std::string(messageId) + ">\r\n";
    message += "Subject: =?UTF-8?B?" + base64("Orvel 登录验证码") + "?=\r\n";
    message += "MIME-Version: 1.0\r\n";
    message += "Content-Type: text/plain; charset=UTF-8\r\n";
    // Content-Transfer-Encoding has to be the last header, since its second CRLF makes the empty
    // line that starts the body.
    if (encoding == BodyEncoding::eightBit) {
        message += "Content-Transfer-Encoding: 8bit\r\n\r\n";
        message += body;
    } else {
        message += "Content-Transfer-Encoding: base64\r\n\r\n";
        message += folded(base64(body));
    }
    return message;
}

}  // namespace orvel::server
