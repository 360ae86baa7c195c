// The account page of the settings on a real model, against the real orvel-server on
// 127.0.0.1: a code requested, read from the server's outbox and redeemed through the page's
// own fields and buttons, the account shown, sign-out, deletion behind its confirmation, and
// every failure text in the page's error line. Answers the server never gives come from a
// scripted loopback server. Renders in light and dark go to the build folder's screens/.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

#include "Installation.h"
#include "LoopbackBackend.h"
#include "ModelRig.h"
#include "ServerProcess.h"
#include "ui/settings/SignInSettingsPane.h"
#include "unit/Screens.h"

using namespace orvel;
using namespace orvel::test;

namespace {

constexpr int kWaitMs = 30000;

const QString kEmailStep = QStringLiteral("emailStep");
const QString kCodeStep = QStringLiteral("codeStep");
const QString kSignedInStep = QStringLiteral("signedInStep");

// The page on a model of its own, with the account identity the application would give it.
struct PaneRig {
    ModelRig rig;
    std::unique_ptr<AccountIdentity> identity;
    std::unique_ptr<SignInSettingsPane> pane;
    std::unique_ptr<QSignalSpy> busyChanges;

    ~PaneRig() { pane.reset(); }

    bool open(const QUrl& base) {
        identity = QCoro::waitFor(AccountIdentity::load(&rig.cloud.scheduler, &rig.cloud.keychain,
                                                        &rig.cloud.settings,
                                                        rig.cloud.install.get(), base));
        if (!identity) return false;
        busyChanges = std::make_unique<QSignalSpy>(identity.get(), &AccountIdentity::busyChanged);
        rig.account = identity.get();
        rig.start();
        pane = std::make_unique<SignInSettingsPane>(*rig.model);
        pane->resize(760, 640);
        pane->show();
        return QTest::qWaitForWindowExposed(pane.get());
    }

    template <class T = QWidget>
    T* find(const QString& name) const {
        T* widget = pane->findChild<T*>(name);
        if (!widget) qWarning("no widget %s", qPrintable(name));
        return widget;
    }
    QString textOf(const QString& name) const { return find<QLabel>(name)->text(); }
    bool shows(const QString& name) const { return find(name)->isVisible(); }

    // The one step the page shows; empty when it shows none or more than one.
    QString step() const {
        QStringList shown;
        for (const QString& name : {kEmailStep, kCodeStep, kSignedInStep}) {
            if (shows(name)) shown << name;
        }
        return shown.size() == 1 ? shown.first() : QString();
    }
    // The error line's text while it shows; empty otherwise.
    QString error() const {
        return shows(QStringLiteral("signInErrorRow")) ? textOf(QStringLiteral("signInError"))
                                                       : QString();
    }
    QAbstractButton* button(const QString& name) const { return find<QAbstractButton>(name); }

    // Typed over whatever the field held.
    void type(const QString& field, const QString& text) {
        QLineEdit* edit = find<QLineEdit>(field);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void click(const QString& name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    bool waitFor(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, kWaitMs);
    }
    bool idle() const { return !identity->busy(); }
    bool waitUntilIdle() {
        return waitFor([this] { return idle(); });
    }
    bool waitForStep(const QString& name) {
        return waitFor([this, name] { return step() == name && idle(); });
    }

    // The address typed and sent; true once the code step shows.
    bool requestCode(const QString& email) {
        type(QStringLiteral("emailField"), email);
        click(QStringLiteral("sendCodeButton"));
        return waitForStep(kCodeStep);
    }
    bool redeem(const QString& code) {
        type(QStringLiteral("codeField"), code);
        click(QStringLiteral("signInButton"));
        return waitUntilIdle();
    }
    bool signIn(const LoopbackBackend& backend, const QString& email) {
        return requestCode(email) && redeem(backend.mailedCode(email)) &&
               waitForStep(kSignedInStep);
    }
    // "删除账号…", then the confirmation's answer.
    bool answerDelete(const QString& answer) {
        click(QStringLiteral("deleteAccountButton"));
        QMessageBox* box = pane->deleteConfirmation();
        if (!box || !box->isVisible()) return false;
        box->findChild<QPushButton*>(answer)->click();
        return waitFor([this] { return !pane->deleteConfirmation(); });
    }
    void render(const QString& name) {
        for (const bool dark : {false, true}) {
            pane->setPalette(dark ? OrvelColorScheme::dark() : OrvelColorScheme::light());
            QCoreApplication::processEvents();
            const QImage image =
                saveScreen(pane.get(),
                           QStringLiteral("settings-signin-%1-%2.png")
                               .arg(name, dark ? QStringLiteral("dark") : QStringLiteral("light")));
            QVERIFY(!isBlank(image));
        }
        pane->setPalette(QPalette());
    }
};

// Some of the text is drawn in the system red.
bool drawsRed(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 120 && c.blue() < 120) return true;
        }
    }
    return false;
}

// How far the button's capsule stands out from what lies just above it, in lightness: a
// disabled button, which can do nothing, is drawn much fainter than an enabled one.
int capsuleContrast(QWidget* pane, QAbstractButton* button) {
    const QImage image = pane->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    const QPoint origin = button->mapTo(pane, QPoint(0, 0));
    const int side = button->height() / 2;  // the middle of the capsule's round end
    const QColor fill = image.pixelColor((origin + QPoint(side, side)) * ratio);
    const QColor behind = image.pixelColor((origin + QPoint(side, -3)) * ratio);
    return qAbs(fill.lightness() - behind.lightness());
}

bool looksDisabled(QWidget* pane, QAbstractButton* button) {
    return capsuleContrast(pane, button) < 120;
}

QString sessionCount(const LoopbackBackend& backend) {
    return rowsOf(backend.db(), "SELECT count(*) FROM sessions").value(0).value(0);
}

}  // namespace

class TestSignInPane : public QObject {
    Q_OBJECT

  private slots:
    // A fresh installation: the device id, no user id, the e-mail step, no error; the send
    // button waits for something typed, and an address that cannot be is refused at once.
    void aFreshInstallationAsksForTheAddress() {
        PaneRig p;
        QVERIFY(p.open(RecordingHttpServer::refusingUrl()));
        QCOMPARE(p.textOf(QStringLiteral("signInTitle")), QStringLiteral("账号"));
        QCOMPARE(p.textOf(QStringLiteral("deviceId")), p.rig.cloud.install->installId());
        QVERIFY(!p.textOf(QStringLiteral("deviceId")).isEmpty());
        QVERIFY(p.shows(QStringLiteral("noUserId")));
        QCOMPARE(p.textOf(QStringLiteral("noUserId")),
                 QStringLiteral("还没有用户 ID。登录后，邮箱就是用户 ID。"));
        QVERIFY(!p.shows(QStringLiteral("userIdRow")));
        QVERIFY(!p.shows(QStringLiteral("userIdNote")));
        QCOMPARE(p.step(), kEmailStep);
        QCOMPARE(p.error(), QString());
        p.render(QStringLiteral("email"));

        QAbstractButton* send = p.button(QStringLiteral("sendCodeButton"));
        QCOMPARE(send->text(), QStringLiteral("发送登录码"));
        QVERIFY(!send->isEnabled());
        p.type(QStringLiteral("emailField"), QStringLiteral(" \t "));
        QVERIFY(!send->isEnabled());
        // It also looks it, on either background.
        for (const bool dark : {false, true}) {
            p.pane->setPalette(dark ? OrvelColorScheme::dark() : OrvelColorScheme::light());
            QCoreApplication::processEvents();
            QVERIFY2(looksDisabled(p.pane.get(), send),
                     qPrintable(QString::number(capsuleContrast(p.pane.get(), send))));
        }
        p.pane->setPalette(QPalette());
        // Return in the address field sends nothing.
        p.type(QStringLiteral("emailField"), QStringLiteral("abc"));
        QTest::keyClick(p.find<QLineEdit>(QStringLiteral("emailField")), Qt::Key_Return);
        QCOMPARE(p.error(), QString());
        QVERIFY(send->isEnabled());
        QVERIFY(!looksDisabled(p.pane.get(), send));
        p.click(QStringLiteral("sendCodeButton"));
        QCOMPARE(p.error(), QStringLiteral("这个邮箱看着不对，检查一下。"));
        QCOMPARE(p.step(), kEmailStep);
        QCOMPARE(p.busyChanges->count(), 0);
        QCOMPARE(send->text(), QStringLiteral("发送登录码"));
        QCOMPARE(p.find<QLineEdit>(QStringLiteral("emailField"))->text(), QStringLiteral("abc"));
        p.render(QStringLiteral("error"));
        // Red on either background.
        for (const bool dark : {false, true}) {
            p.pane->setPalette(dark ? OrvelColorScheme::dark() : OrvelColorScheme::light());
            QCoreApplication::processEvents();
            QVERIFY(drawsRed(p.find(QStringLiteral("signInError"))->grab().toImage()));
        }
    }

    // Signed out, the installation still bound to a user: that user id and its note, and the
    // e-mail step.
    void aBoundInstallationShowsItsUser() {
        PaneRig p;
        p.rig.services.standards = {true, QStringLiteral("bound@example.org")};
        QVERIFY(p.open(RecordingHttpServer::refusingUrl()));
        QVERIFY(!p.shows(QStringLiteral("noUserId")));
        QVERIFY(p.shows(QStringLiteral("userIdRow")));
        QCOMPARE(p.textOf(QStringLiteral("userId")), QStringLiteral("bound@example.org"));
        QCOMPARE(p.textOf(QStringLiteral("userIdNote")),
                 QStringLiteral("这台机器钉在这个用户上。删号也不清，邮箱留下做别名。"));
        QCOMPARE(p.step(), kEmailStep);
        // The ids can be selected and copied.
        for (const QString& name : {QStringLiteral("deviceId"), QStringLiteral("userId")}) {
            QVERIFY(p.find<QLabel>(name)->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    // The whole way through the page's own controls: a code requested and redeemed, the
    // account, sign-out, and deletion once cancelled and once confirmed.
    void signsInOutAndDeletesTheAccount() {
        LoopbackBackend backend;
        QVERIFY(backend.start(QStringLiteral("flow")));
        PaneRig p;
        QVERIFY(p.open(backend.base()));
        const QString email = QStringLiteral("zhou.min@example.org");

        p.type(QStringLiteral("emailField"), QStringLiteral("  Zhou.Min@Example.ORG"));
        p.click(QStringLiteral("sendCodeButton"));
        // While the request runs: the busy label, and no second press.
        QCOMPARE(p.button(QStringLiteral("sendCodeButton"))->text(), QStringLiteral("发送中…"));
        QVERIFY(!p.button(QStringLiteral("sendCodeButton"))->isEnabled());
        QVERIFY(p.waitForStep(kCodeStep));
        QCOMPARE(p.error(), QString());
        QCOMPARE(p.textOf(QStringLiteral("codeInstruction")),
                 QStringLiteral("登录码已发出。打开邮箱，把 8 位码粘进来。"));
        const QString code = backend.mailedCode(email);
        QCOMPARE(code.size(), 8);
        p.render(QStringLiteral("code"));

        // Return in the empty field changes nothing; the button needs one character.
        QAbstractButton* signIn = p.button(QStringLiteral("signInButton"));
        QVERIFY(!signIn->isEnabled());
        QVERIFY(looksDisabled(p.pane.get(), signIn));
        QTest::keyClick(p.find<QLineEdit>(QStringLiteral("codeField")), Qt::Key_Return);
        QCOMPARE(p.busyChanges->count(), 2);
        QCOMPARE(p.step(), kCodeStep);
        p.type(QStringLiteral("codeField"), QStringLiteral("x"));
        QVERIFY(signIn->isEnabled());
        QVERIFY(!looksDisabled(p.pane.get(), signIn));

        // Typed in lower case with a dash and a space; the operation cleans it.
        p.type(QStringLiteral("codeField"),
               code.left(4).toLower() + QStringLiteral("- ") + code.mid(4).toLower());
        p.click(QStringLiteral("signInButton"));
        QCOMPARE(signIn->text(), QStringLiteral("登录中…"));
        QVERIFY(!signIn->isEnabled());
        QVERIFY(p.waitForStep(kSignedInStep));
        QCOMPARE(p.error(), QString());
        QCOMPARE(p.textOf(QStringLiteral("accountEmail")), email);
        QCOMPARE(p.textOf(QStringLiteral("userId")), email);
        QVERIFY(p.shows(QStringLiteral("userIdNote")));
        QVERIFY(!p.shows(QStringLiteral("noUserId")));
        QVERIFY(p.find<QLabel>(QStringLiteral("accountEmail"))->textInteractionFlags() &
                Qt::TextSelectableByMouse);
        QVERIFY(p.button(QStringLiteral("deleteAccountButton"))->isEnabled());
        QCOMPARE(sessionCount(backend), QStringLiteral("1"));
        p.render(QStringLiteral("signed-in"));

        // Sign-out shows the e-mail step at once, with the address typed before.
        p.click(QStringLiteral("signOutButton"));
        QCOMPARE(p.step(), kEmailStep);
        QCOMPARE(p.find<QLineEdit>(QStringLiteral("emailField"))->text(),
                 QStringLiteral("  Zhou.Min@Example.ORG"));
        QVERIFY(p.waitFor([&] { return sessionCount(backend) == QStringLiteral("0"); }));

        // Signed in again, and a second installation on the same account.
        QVERIFY(p.requestCode(email));
        QVERIFY(p.redeem(backend.mailedCode(email)));
        QVERIFY(p.waitForStep(kSignedInStep));
        Installation other;
        QVERIFY(other.load(backend.base()));
        QVERIFY(!other.signIn(backend, email).isEmpty());
        QCOMPARE(sessionCount(backend), QStringLiteral("2"));

        // The confirmation, its texts, and "取消": nothing is sent.
        p.click(QStringLiteral("deleteAccountButton"));
        QMessageBox* box = p.pane->deleteConfirmation();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), QStringLiteral("删除账号和云端数据？"));
        QCOMPARE(box->informativeText(),
                 QStringLiteral("会清掉登录会话、云端词库和云端历史。用户 ID（邮箱）留下做别名，"
                                "这台机器仍钉在这个人上。不会删除这台电脑的历史、词库或录音。"));
        const QList<QAbstractButton*> answers = box->buttons();
        QCOMPARE(answers.size(), 2);
        QCOMPARE(
            box->buttonRole(box->findChild<QPushButton*>(QStringLiteral("confirmDeleteButton"))),
            QMessageBox::DestructiveRole);
        QCOMPARE(
            box->buttonRole(box->findChild<QPushButton*>(QStringLiteral("cancelDeleteButton"))),
            QMessageBox::RejectRole);
        saveScreen(box, QStringLiteral("settings-signin-delete-confirmation.png"));
        box->findChild<QPushButton*>(QStringLiteral("cancelDeleteButton"))->click();
        QVERIFY(p.waitFor([&] { return !p.pane->deleteConfirmation(); }));
        QCOMPARE(p.step(), kSignedInStep);
        QCOMPARE(p.busyChanges->count(), 8);
        QCOMPARE(sessionCount(backend), QStringLiteral("2"));

        // "删除账号": the account and every session of it go; the page asks for an address.
        QVERIFY(p.answerDelete(QStringLiteral("confirmDeleteButton")));
        QVERIFY(p.waitForStep(kEmailStep));
        QCOMPARE(p.error(), QString());
        // Every session of the account went, the other installation's too.
        QCOMPARE(sessionCount(backend), QStringLiteral("0"));
        QCoro::waitFor(AccountClient::refresh(other.account.get()));
        QVERIFY(!other.account->isSignedIn());
    }

    // "换个邮箱" while a sign-in runs goes back at once with the error cleared; the sign-in
    // still lands.
    void anotherAddressWhileSigningIn() {
        PaneRig p;
        RecordingHttpServer& scripted = p.rig.cloud.server;
        scripted.enqueue({200, "{}"});
        scripted.enqueue({.status = 200,
                          .body = R"({"session":"sess-1","account":{"email":"wu@example.org"}})",
                          .held = true});
        scripted.setDefaultReply({200, R"({"account":{"email":"wu@example.org"}})"});
        QVERIFY(p.open(scripted.url()));
        QVERIFY(p.requestCode(QStringLiteral("wu@example.org")));
        p.type(QStringLiteral("codeField"), QStringLiteral("abcd1234"));
        p.click(QStringLiteral("signInButton"));
        QVERIFY(p.waitFor([&] { return scripted.heldCount() == 1; }));
        p.identity->setLastError(QStringLiteral("earlier"));
        QCOMPARE(p.error(), QStringLiteral("earlier"));
        p.click(QStringLiteral("changeEmailButton"));
        QCOMPARE(p.step(), kEmailStep);
        QCOMPARE(p.error(), QString());
        QCOMPARE(p.button(QStringLiteral("sendCodeButton"))->text(), QStringLiteral("发送中…"));
        scripted.releaseAll();
        QVERIFY(p.waitForStep(kSignedInStep));
        QCOMPARE(p.textOf(QStringLiteral("accountEmail")), QStringLiteral("wu@example.org"));
        // The code field still holds what was typed.
        p.identity->setAwaitingCode(true);
        QCOMPARE(p.find<QLineEdit>(QStringLiteral("codeField"))->text(),
                 QStringLiteral("abcd1234"));
    }

    // Each failure of a code request, a sign-in or a deletion: its text in the error line,
    // under the step it leaves the page on.
    void eachFailureShowsItsText_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("step");
        QTest::newRow("throttled")
            << "throttled"
            << "刚才已经发过一封了，去邮箱找那个码。15 分钟内最多 3 封。" << kCodeStep;
        QTest::newRow("too often") << "too often"
                                   << "要得太频繁了，等几分钟再试。" << kEmailStep;
        QTest::newRow("mail not sent")
            << "mail not sent"
            << "邮件没发出去（不是你的问题），过一会儿再试。" << kEmailStep;
        QTest::newRow("request refused") << "request refused"
                                         << "发不出去（503），稍后再试。" << kEmailStep;
        QTest::newRow("request offline") << "request offline"
                                         << "网络不通，登录码没发出去。" << kEmailStep;
        QTest::newRow("wrong code") << "wrong code"
                                    << "码不对，检查一下再试。" << kCodeStep;
        QTest::newRow("expired") << "expired"
                                 << "这个码过期了，重新要一封。" << kCodeStep;
        QTest::newRow("used") << "used"
                              << "这个码用过了，重新要一封。" << kCodeStep;
        QTest::newRow("locked") << "locked"
                                << "试错太多次，这个码作废了，重新要一封。" << kCodeStep;
        QTest::newRow("redeem refused") << "redeem refused"
                                        << "登录失败（403）。" << kCodeStep;
        QTest::newRow("keychain refuses") << "keychain refuses"
                                          << "登录凭证没能写入钥匙串，请重试。" << kCodeStep;
        QTest::newRow("redeem offline") << "redeem offline"
                                        << "网络不通，没能登录。" << kCodeStep;
        QTest::newRow("delete refused") << "delete refused"
                                        << "账号没能删除（500），稍后再试。" << kSignedInStep;
        QTest::newRow("delete offline") << "delete offline"
                                        << "网络不通，账号没有删除。" << kSignedInStep;
        QTest::newRow("session gone")
            << "session gone" << AccountClient::signInAgainToDeleteText() << kEmailStep;
    }
    void eachFailureShowsItsText() {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, step);
        const QString email = QStringLiteral("li.na@example.org");

        QProcessEnvironment env = orvel::server::test::cleanEnvironment();
        if (how == "mail not sent") {
            // A relay that refuses every connection.
            env.insert(QStringLiteral("ORVEL_SMTP_URL"),
                       QStringLiteral("smtp://127.0.0.1:%1")
                           .arg(RecordingHttpServer::refusingUrl().port()));
            env.insert(QStringLiteral("ORVEL_MAIL_FROM"), QStringLiteral("orvel@example.org"));
        }
        if (how == "too often") env.insert(QStringLiteral("ORVEL_LOGIN_EMAIL_RATE_PER_HOUR"), "1");
        LoopbackBackend backend;
        QVERIFY(backend.start(QStringLiteral("server"), env));

        PaneRig p;
        RecordingHttpServer& scripted = p.rig.cloud.server;
        QUrl base = backend.base();
        if (how == "request offline") base = RecordingHttpServer::refusingUrl();
        if (how == "request refused") {
            scripted.setDefaultReply({503, R"({"error":"down"})"});
            base = scripted.url();
        }
        if (how == "redeem refused") {
            scripted.enqueue({200, "{}"});
            scripted.setDefaultReply({403, R"({"error":"x"})"});
            base = scripted.url();
        }
        if (how == "delete refused") {
            // The stored sign-in, confirmed by the refresh when the page shows.
            p.rig.cloud.storeSession("sess-1");
            scripted.enqueue({200, R"({"account":{"email":"li.na@example.org"}})"});
            scripted.setDefaultReply({500, R"({"error":"db"})"});
            base = scripted.url();
        }
        QVERIFY(p.open(base));

        if (how == "delete refused") {
            QVERIFY(p.waitForStep(kSignedInStep));
        } else if (how.startsWith(QLatin1String("delete")) || how == "session gone") {
            QVERIFY(p.signIn(backend, email));
        } else if (how == "throttled" || how == "too often") {
            for (int i = 0; i < (how == "throttled" ? 3 : 1); ++i) {
                QVERIFY(p.requestCode(email));
                QCOMPARE(p.error(), QString());
                p.click(QStringLiteral("changeEmailButton"));
            }
        } else if (!how.startsWith(QLatin1String("request")) && how != "mail not sent") {
            QVERIFY(p.requestCode(email));
        }

        QString code = backend.mailedCode(email);
        if (how == "wrong code") code = code == "AAAAAAAA" ? "BBBBBBBB" : "AAAAAAAA";
        if (how == "expired") {
            QVERIFY(execOn(backend.db(), "UPDATE login_codes SET expires_at = 1"));
        }
        if (how == "used") {
            Installation other;
            QVERIFY(other.load(backend.base()));
            QCoro::waitFor(AccountClient::redeem(other.account.get(), code));
            QVERIFY(other.account->isSignedIn());
        }
        if (how == "locked") {
            for (int i = 0; i < 5; ++i) QVERIFY(p.redeem(QStringLiteral("ZZZZZZZ%1").arg(i)));
        }
        if (how == "redeem refused") code = QStringLiteral("ABCDEFGH");
        if (how == "keychain refuses") p.rig.cloud.keychain.setUnavailable(true);
        if (how == "redeem offline" || how == "delete offline") {
            backend.server().process().kill();
            QVERIFY(backend.server().process().waitForFinished(kWaitMs));
        }
        if (how == "session gone") QVERIFY(execOn(backend.db(), "DELETE FROM sessions"));

        if (how.startsWith(QLatin1String("delete")) || how == "session gone") {
            QVERIFY(p.answerDelete(QStringLiteral("confirmDeleteButton")));
        } else if (p.step() == kCodeStep) {
            QVERIFY(p.redeem(code));
        } else {
            p.type(QStringLiteral("emailField"), email);
            p.click(QStringLiteral("sendCodeButton"));
        }
        QVERIFY(p.waitFor([&] { return p.idle() && !p.error().isEmpty(); }));
        QCOMPARE(p.error(), text);
        QCOMPARE(p.step(), step);
    }
};

int main(int argc, char** argv) {
    // Widgets drawn offscreen, with or without the test desktop.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestSignInPane test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSignInPane.moc"
