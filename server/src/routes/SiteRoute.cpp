/*
 * Answers with the current version number and the privacy page, each with a fallback. The version
 * comes from latestVersion_ if set, then from latest.json in the data directory, then from the
 * version built into the server. The files are read anew on each request that needs them, so an
 * edit takes effect without a restart. A broken file is treated differently by the two: the
 * version fails with 503, the privacy page falls back.
 */
#include "SiteRoute.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "Log.h"
#include "ServerConfig.h"
#include "http/JsonInput.h"
#include "http/JsonReply.h"

namespace orvel::server {

namespace {

constexpr std::uintmax_t kMaxPageBytes = 1024 * 1024;

// Sent when the data directory has no readable privacy.html, so the page exists on a bare
// installation too.
constexpr const char* kBuiltInPrivacy = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Orvel 隐私说明</title>
</head>
<body>
<h1>Orvel 隐私说明</h1>
<p>Orvel 在你的电脑上录音、识别并输入文字。使用托管服务时，本服务器只接收完成这些功能所需的数据：</p>
<ul>
<li><strong>语音识别</strong>：你说话的录音被转发给语音识别服务，识别结果返回给你。本服务器不保存录音和识别文字。</li>
<li><strong>整理与校对</strong>：需要整理或校对的文字被转发给语言模型服务。本服务器不保存这些文字。</li>
<li><strong>安装凭证</strong>：每个安装有一个随机编号和一个凭证。服务器只保存凭证的散列值。</li>
<li><strong>结果统计</strong>：只有计数和时长，例如录音毫秒数、输出字数，从不包含你说的内容。</li>
<li><strong>问题反馈</strong>：只有你主动发送反馈时，服务器才保存你附上的文字和处理记录，用于改进识别。</li>
</ul>
<p>服务器的访问日志只记录请求方法、路径、状态和耗时，不记录凭证和内容。</p>
</body>
</html>
)";

std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code form reports a missing file without throwing. The size is tested before the
    // content is loaded into memory; an empty file gives an empty string, not nullopt.
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxPageBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace

void SiteRoute::latest(const HttpRequest&, HttpResponse& res) const {
    // Set before any return, so the 503 below carries it as well and no cache holds on to it.
    res.setHeader("Cache-Control", "no-cache, no-store");
    std::string version = latestVersion_;
    if (version.empty()) {
        const auto path = dataDir_ / "latest.json";
        if (std::filesystem::exists(path)) {
            const auto content = readSmallFile(path);
            const auto manifest = content ? parseJsonObject(*content) : std::nullopt;
            const std::string* fileVersion =
                manifest ? stringMember(*manifest, "version") : nullptr;
            // A manifest that exists but is unusable is not replaced by the built-in version,
            // which could announce the wrong release; only an absent file leads there.
            if (!fileVersion || !ServerConfig::isDottedVersion(*fileVersion)) {
                logLine("latest.json: " + path.string() + " has no dotted \"version\"");
                return replyError(res, 503, "update manifest unavailable");
            }
            version = *fileVersion;
        } else {
            version = ORVEL_SERVER_VERSION;
        }
    }
    replyJson(res, 200, nlohmann::json{{"version", version}});
}

void SiteRoute::privacy(const HttpRequest&, HttpResponse& res) const {
    const auto path = dataDir_ / "privacy.html";
    std::optional<std::string> page;
    if (std::filesystem::exists(path)) {
        page = readSmallFile(path);
        if (!page) logLine("privacy.html: cannot read " + path.string());
    }
    res.status = 200;
    // The status is 200 either way; an unreadable or oversized file shows only in the log.
    res.setContent(page ? *page : std::string(kBuiltInPrivacy), "text/html; charset=utf-8");
}

}  // namespace orvel::server
