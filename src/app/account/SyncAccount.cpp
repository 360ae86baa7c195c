/*
 * Answers each question from the account identity at the moment of the call and keeps no copy, so
 * a changed session or backend shows at the next call; a null identity reads as signed out.
 */
#include "app/account/SyncAccount.h"

#include "store/AccountIdentity.h"

namespace orvel {

bool SyncAccount::signedIn() const {
    return identity_ && identity_->isSignedIn();
}

std::optional<QString> SyncAccount::session() const {
    if (!identity_) return std::nullopt;
    const std::optional<QString>& session = identity_->session();
    if (!session || session->isEmpty()) return std::nullopt;
    return session;
}

QUrl SyncAccount::base() const {
    return identity_ ? identity_->base() : QUrl();
}

QString SyncAccount::accountLine() {
    return QStringLiteral("这个邮箱备份全部数据。另一台登录同一邮箱，会拉下词库、历史和录音。");
}

QString SyncAccount::standaloneLine() {
    return QStringLiteral("这台电脑极致单机。词库、历史、录音都不进 Orvel 云端。");
}

}  // namespace orvel
