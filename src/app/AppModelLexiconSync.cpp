#include "AppModel.h"
#include "store/AccountIdentity.h"
#include "sync/LexiconSyncClient.h"

// The dictionary synchronisation with the account: one exchange sends this device's syncable
// terms and aliases and brings back the account's whole dictionary, merged entry by entry
// where it is at least as new as the local one.

namespace orvel {
namespace {

QString progressDetail() {
    return QStringLiteral("正在把词库跟账号对齐…");
}

QString finishedDetail() {
    return QStringLiteral("已跟这个邮箱对齐。另一台电脑也要登录并打开，才会合并。");
}

}  // namespace

void AppModel::refreshLexiconSyncLine() {
    if (signedIn() && !lexiconSyncDetail_.isEmpty()) {
        setLexiconSyncLine(lexiconSyncDetail_);
    } else {
        setLexiconSyncLine(signedIn() ? accountLine() : standaloneLine());
    }
}

void AppModel::scheduleLexiconSync() {
    refreshLexiconSyncLine();
    armSync(lexiconSyncTask_, Duration(500), &AppModel::runLexiconSync);
}

QCoro::Task<void> AppModel::runLexiconSync() {
    QPointer<AppModel> self(this);
    if (!signedIn()) {
        refreshLexiconSyncLine();
        co_return;
    }
    lexiconSyncDetail_ = progressDetail();
    refreshLexiconSyncLine();

    auto sending = LexiconSyncClient::pushLexicon(ports_.account, lexicon_->syncExport(),
                                                  aliases_->syncExport());
    const auto reply = co_await std::move(sending);
    if (!self) co_return;
    if (!reply) {
        // A failed run changes nothing local.
        lexiconSyncDetail_ = describe(reply.error());
        refreshLexiconSyncLine();
        co_return;
    }
    LexiconSyncClient::merge(*reply, *lexicon_, *aliases_);
    refreshLexicon();
    setAliasList(aliases_->all());
    refreshUsage();
    lexiconSyncDetail_ = finishedDetail();
    refreshLexiconSyncLine();
}

}  // namespace orvel
