/*
 * Supplies tests with a server and with what to send it: HTTP clients, registered installs, audio
 * and multipart bodies. The server runs on a thread of its own and is bound before that thread
 * starts, so its port is known once the constructor returns. Destruction stops it, joins the
 * thread and only then frees the server and removes a folder it made itself. A speech upload is
 * built by appending parts to one body, with the closing boundary last.
 */
#include "TestRequests.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "DataDirectory.h"
#include "Tokens.h"

namespace orvel::server::test {

std::filesystem::path makeTempDir(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in the string's own buffer, so afterwards the pattern is the name
    // of the new folder.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

InProcessServer::InProcessServer(ServerConfig config, std::filesystem::path keepDataDir) {
    if (keepDataDir.empty()) {
        dataDir_ = makeTempDir("orvel-server-test");
        ownsDataDir_ = true;
    } else {
        dataDir_ = std::move(keepDataDir);
        // Only a folder named by the caller is prepared here, and it is kept on destruction
        // because ownsDataDir_ stays false.
        if (auto problem = DataDirectory::prepare(dataDir_)) throw std::runtime_error(*problem);
    }
    config.host = "127.0.0.1";
    config.port = 0;
    config.dataDir = dataDir_;
    auto created = Server::create(config);
    if (!created) throw std::runtime_error(created.error().message);
    server_ = std::move(*created);
    port_ = server_->bind();
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // Started last: an exception thrown above leaves no running thread behind, and destroying a
    // joinable std::thread would end the process.
    thread_ = std::thread([this] { server_->run(); });
}

InProcessServer::~InProcessServer() {
    server_->stop();
    // run() uses the server, so it has to return before the server is freed.
    thread_.join();
    server_.reset();
    if (ownsDataDir_) {
        // With an error code, a folder that cannot be removed does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dataDir_, ec);
    }
}

httplib::Client InProcessServer::client() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
}

httplib::Client keepAliveClient(int port, std::chrono::seconds readTimeout) {
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(readTimeout);
    return client;
}

httplib::Client patientClient(int port, std::chrono::seconds timeout) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(timeout);
    client.set_write_timeout(timeout);
    return client;
}

std::string randomInstallId() {
    const std::string hex = Tokens::randomHex(16).value_or(std::string(32, '0'));
    // Cuts the 32 digits into groups of 8, 4, 4, 4 and 12, 36 characters with the dashes.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string registerInstall(httplib::Client& client) {
    const auto res =
        client.Post("/api/install/register",
                    nlohmann::json{{"install_id", randomInstallId()}}.dump(), "application/json");
    if (!res || res->status != 200) return {};
    // Parsing without exceptions turns malformed JSON into a discarded value, which the object
    // test below rejects.
    const auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object() || !body.contains("credential") || !body["credential"].is_string()) {
        return {};
    }
    return body["credential"].get<std::string>();
}

std::string tonePcm(std::size_t bytes) {
    std::string pcm(bytes, '\0');
    // Two bytes per sample; with an odd size the last byte stays zero.
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        // i / 2 is the sample's number, and 16000 samples make a second, so the wave repeats about
        // every 36 samples. Its peak of 2000 fits well within 16 bits.
        const auto sample = static_cast<std::int16_t>(
            2000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i / 2) / 16000.0));
        // Goes through the unsigned type so that the shift moves plain bits: -2 becomes 0xFFFE and
        // is stored as FE, then FF.
        const auto bits = static_cast<std::uint16_t>(sample);
        pcm[i] = static_cast<char>(bits & 0xFF);
        pcm[i + 1] = static_cast<char>(bits >> 8);
    }
    return pcm;
}

std::string wavOf(const std::string& pcm) {
    const auto le32 = [](std::uint32_t v) {
        return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF),
                           char((v >> 24) & 0xFF)};
    };
    const auto le16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    const auto size = static_cast<std::uint32_t>(pcm.size());
    // The first size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of
    // the data chunk's head make 36, plus the samples. One second is 16000 samples of 2 bytes, so
    // 32000 bytes of PCM give 32036 there and a file of 32044 bytes.
    return "RIFF" + le32(36 + size) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(16000) +
           le32(32000) + le16(2) + le16(16) + "data" + le32(size) + pcm;
}

Multipart& Multipart::part(const std::string& headers, const std::string& content) {
    // The delimiter of every part after the first begins with the line break that ends the
    // content before it.
    if (!body.empty()) body += "\r\n";
    // The empty line after the headers separates them from the content, which is added unchanged.
    body += "--" + boundary + "\r\n" + headers + "\r\n\r\n" + content;
    return *this;
}

Multipart& Multipart::field(const std::string& name, const std::string& value) {
    return part("Content-Disposition: form-data; name=\"" + name + "\"", value);
}

Multipart& Multipart::file(const std::string& wav, const std::string& fileName,
                           const std::string& type) {
    return part("Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName +
                    "\"\r\nContent-Type: " + type,
                wav);
}

Multipart& Multipart::close() {
    // Nothing may be appended after this, as the two trailing dashes mark the end of the whole
    // body.
    body += "\r\n--" + boundary + "--\r\n";
    return *this;
}

Multipart speechUpload(const std::string& wav, const std::vector<std::string>& keyterms) {
    Multipart upload;
    upload.field("model", "grok-voice-transcribe-2.0");
    // Each term becomes a field of its own under the same name, in the order given; with no terms
    // there is none.
    for (const auto& term : keyterms) upload.field("keyterm", term);
    upload.file(wav).close();
    return upload;
}

}  // namespace orvel::server::test
