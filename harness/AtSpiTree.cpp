/*
 * Walks another process's accessibility tree with blocking D-Bus calls. A lookup starts at
 * application(), which picks the root belonging to a process id; the searches then go down from it
 * level by level through children(), asking each node for its state, name or role. Node calls go
 * through call(), which notes a timeout in unanswered_; the searches clear that flag at their
 * start and stop once it is set. Failed reads come back as empty, zero, false or absent values
 * rather than as errors.
 */
#include "AtSpiTree.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>

namespace orvel::test {

namespace {

// Bounds one call, not a whole search: a search over many slow nodes that each answer just in time
// can take far longer.
constexpr int kCallTimeoutMs = 5000;
// Far more than a window of ours holds: a loop in a broken tree ends here.
constexpr int kMaxNodes = 5000;

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kValue = QStringLiteral("org.a11y.atspi.Value");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// The accessibility bus is separate from the session bus, where this service hands out its
// address. A failed call gives an empty string.
QString busAddress() {
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(ask, QDBus::Block, kCallTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toString()
                                                      : QString();
}

// One (so) reference to an object of the tree.
AtSpiTree::Node readNode(const QDBusArgument& arg) {
    AtSpiTree::Node node;
    // The fields must be read in wire order, service before path. children() calls this once per
    // array element, parent() on a single reference.
    arg.beginStructure();
    arg >> node.service >> node.path;
    arg.endStructure();
    return node;
}

}  // namespace

// The random name gives each instance a connection of its own in Qt's process-wide table.
// connectionName_ is declared before bus_, so it is already set when bus_ is opened with it;
// swapping the two members would break that.
AtSpiTree::AtSpiTree()
    : connectionName_(QStringLiteral("at-spi-tree-") + QUuid::createUuid().toString()),
      bus_(QDBusConnection::connectToBus(busAddress(), connectionName_)) {}

AtSpiTree::~AtSpiTree() {
    QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusMessage AtSpiTree::call(const Node& node, const QString& interface, const QString& method,
                             const QVariantList& args) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(node.service, node.path.path(), interface, method);
    message.setArguments(args);
    QDBusMessage reply = bus_.call(message, QDBus::Block, kCallTimeoutMs);
    // Only a missing answer raises the flag. Other errors, such as a node that has vanished
    // meanwhile, leave it alone, so a search goes on with the remaining nodes.
    if (reply.type() == QDBusMessage::ErrorMessage &&
        (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
         reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout"))) {
        unanswered_ = true;
    }
    return reply;
}

QVariant AtSpiTree::property(const Node& node, const QString& name, const QString& interface) {
    const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, name});
    // An invalid QVariant marks the failure; callers test for it with isValid() or canConvert().
    // On success the value arrives wrapped in a D-Bus variant, which is unwrapped here.
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

std::optional<AtSpiTree::Node> AtSpiTree::application(qint64 pid) {
    // Must come first: without a connection, bus_.interface() below is null.
    if (!connected()) return std::nullopt;
    const Node desktop{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(kRootPath)};
    for (const Node& app : children(desktop)) {
        // The bus itself is asked which process owns the connection, so the match does not depend
        // on what the application calls itself.
        const QDBusReply<uint> owner = bus_.interface()->servicePid(app.service);
        if (owner.isValid() && qint64(owner.value()) == pid) return app;
    }
    return std::nullopt;
}

// Qt has no registered type for the array of references, so it is unpacked by hand. A failed call
// and a node without children both give an empty list.
QList<AtSpiTree::Node> AtSpiTree::children(const Node& node) {
    QList<Node> out;
    const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) out.append(readNode(arg));
    arg.endArray();
    return out;
}

std::optional<AtSpiTree::Node> AtSpiTree::parent(const Node& node) {
    const QVariant value = property(node, QStringLiteral("Parent"));
    if (!value.canConvert<QDBusArgument>()) return std::nullopt;
    Node up = readNode(value.value<QDBusArgument>());
    // The protocol has no absent reference: a node without a parent names this null path instead.
    if (up.service.isEmpty() || up.path.path() == QStringLiteral("/org/a11y/atspi/null")) {
        return std::nullopt;
    }
    return up;
}

QString AtSpiTree::name(const Node& node) {
    return property(node, QStringLiteral("Name")).toString();
}

bool AtSpiTree::has(const Node& node, State state) {
    const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetState"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    QList<uint> words;
    reply.arguments().constFirst().value<QDBusArgument>() >> words;
    // The state set arrives as 32-bit words, lowest states first. For showing, 25 / 32 picks word
    // 0 and 25 % 32 picks bit 25; a state numbered 40 would be bit 8 of word 1. A reply too short
    // to hold the word counts as not set.
    const uint word = uint(state) / 32;
    return word < uint(words.size()) && (words[word] & (1u << (uint(state) % 32))) != 0;
}

QRect AtSpiTree::extents(const Node& node) {
    // Coordinates on the screen (0), not in the window.
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.Component"),
                                    QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    arg.beginStructure();
    arg >> x >> y >> width >> height;
    arg.endStructure();
    return {x, y, width, height};
}

// A failed call gives 0, the same number as anyRole, so it equals none of the specific roles.
uint AtSpiTree::role(const Node& node) {
    const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetRole"));
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).toUInt() : 0;
}

std::optional<double> AtSpiTree::currentValue(const Node& node) {
    const QVariant value = property(node, QStringLiteral("CurrentValue"), kValue);
    if (!value.isValid()) return std::nullopt;
    return value.toDouble();
}

std::optional<double> AtSpiTree::maximumValue(const Node& node) {
    const QVariant value = property(node, QStringLiteral("MaximumValue"), kValue);
    if (!value.isValid()) return std::nullopt;
    return value.toDouble();
}

bool AtSpiTree::setText(const Node& node, const QString& text) {
    const QDBusMessage reply = call(node, QStringLiteral("org.a11y.atspi.EditableText"),
                                    QStringLiteral("SetTextContents"), {text});
    // Two things must hold: the call was answered, and the answer itself is true.
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// The root itself is never tested, only what lies below it. A timeout inside accept also ends the
// search if accept makes its calls through this same tree.
std::optional<AtSpiTree::Node> AtSpiTree::findShowingNode(
    const Node& root, const std::function<bool(const Node&)>& accept) {
    unanswered_ = false;
    QList<Node> pending = children(root);
    int visited = 0;
    // An application that does not answer (its main thread stuck) is not searched node by node.
    while (!pending.isEmpty() && visited++ < kMaxNodes && !unanswered_) {
        const Node node = pending.takeFirst();
        // Skipping before children() drops the whole subtree, which saves its calls.
        if (!has(node, showing)) continue;
        if (accept(node)) return node;
        pending += children(node);
    }
    return std::nullopt;
}

std::optional<AtSpiTree::Node> AtSpiTree::findShowing(
    const Node& root, Role role, const std::function<bool(const QString&)>& accept) {
    // The application's own node is not on screen itself; below it, nothing under a node
    // that is not on screen is.
    unanswered_ = false;
    QList<Node> pending = children(root);
    int visited = 0;
    // An application that does not answer (its main thread stuck) is not searched node by node.
    while (!pending.isEmpty() && visited++ < kMaxNodes && !unanswered_) {
        const Node node = pending.takeFirst();
        if (!has(node, showing)) continue;
        // The name is tested first, so the role is asked only of nodes whose name passes. One with
        // the wrong role is not the end of its branch: its children still join the queue, so a
        // button inside a label of the same name is found.
        if (accept(name(node))) {
            const QDBusMessage reply = call(node, kAccessible, QStringLiteral("GetRole"));
            if (role == anyRole || (reply.type() == QDBusMessage::ReplyMessage &&
                                    reply.arguments().value(0).toUInt() == uint(role))) {
                return node;
            }
        }
        pending += children(node);
    }
    return std::nullopt;
}

std::optional<AtSpiTree::Node> AtSpiTree::findShowing(const Node& root, Role role,
                                                      const QString& wanted) {
    // The match is exact and case-sensitive. Capturing wanted by reference is fine because the
    // search finishes before this returns.
    return findShowing(root, role, [&wanted](const QString& n) { return n == wanted; });
}

}  // namespace orvel::test
