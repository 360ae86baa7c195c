#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Server.h"
#include "ServerConfig.h"

namespace orvel::server::test {

// A Server running in this process on 127.0.0.1 with a fresh data folder, for tests and the
// load tool. Stopped and its folder removed on destruction.
class InProcessServer {
  public:
    // `config` is used as given, except that the port is chosen by the system and the data
    // folder is a new temporary one unless `keepDataDir` names one.
    explicit InProcessServer(ServerConfig config, std::filesystem::path keepDataDir = {});
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    int port() const { return port_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    httplib::Client client() const;

  private:
    std::filesystem::path dataDir_;
    bool ownsDataDir_ = false;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = -1;
};

// A client of 127.0.0.1:`port` that keeps one connection open from request to request, as a load
// generator's thread uses it.
httplib::Client keepAliveClient(int port, std::chrono::seconds readTimeout);

// A client of 127.0.0.1:`port` that waits `timeout` for each read and each write, for large
// uploads and downloads on a busy server.
httplib::Client patientClient(int port, std::chrono::seconds timeout);

// A fresh temporary folder path (created, mode 0700).
std::filesystem::path makeTempDir(const char* prefix);

// Registers a random install over HTTP and returns its credential; empty on failure.
std::string registerInstall(httplib::Client& client);

// A random lower-case UUID.
std::string randomInstallId();

// `bytes` of PCM (a quiet 440 Hz tone) and the WAV file the application makes of it.
std::string tonePcm(std::size_t bytes);
std::string wavOf(const std::string& pcm);

// Multipart pieces exactly as the application writes them.
struct Multipart {
    std::string boundary = "Orvel-6F1E0C3A-7B2D-4E59-9A10-3C8D5E7F9B21";
    std::string body;

    std::string contentType() const { return "multipart/form-data; boundary=" + boundary; }
    Multipart& part(const std::string& headers, const std::string& content);
    Multipart& field(const std::string& name, const std::string& value);
    Multipart& file(const std::string& wav, const std::string& fileName = "speech.wav",
                    const std::string& type = "audio/wav");
    Multipart& close();
};

// The upload of a dictation: model, keyterms, file, closing boundary.
Multipart speechUpload(const std::string& wav, const std::vector<std::string>& keyterms = {});

}  // namespace orvel::server::test
