#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace orvel::test {

// Another process's widgets as its accessibility bridge shows them on the test desktop's
// accessibility bus: names, roles, states and places on the screen, so that a test can find a
// control by what a user reads on it and click it with the real pointer. Plain D-Bus calls:
// nothing of libatspi, which the platform's reader owns in this process.
class AtSpiTree {
  public:
    // The few roles and states the tests look for (numbers of the accessibility protocol).
    enum Role : uint { anyRole = 0, label = 29, progressBar = 42, pushButton = 43 };
    enum State : uint { editable = 7, enabled = 8, focused = 12, showing = 25 };

    struct Node {
        QString service;
        QDBusObjectPath path;
    };

    AtSpiTree();
    ~AtSpiTree();
    AtSpiTree(const AtSpiTree&) = delete;
    AtSpiTree& operator=(const AtSpiTree&) = delete;

    bool connected() const { return bus_.isConnected(); }

    // The root of the application that process pid registered, once it has.
    std::optional<Node> application(qint64 pid);
    // The first node below root (breadth first: windows before what they hold) that is on screen,
    // has the role (any when anyRole) and whose name passes the test.
    std::optional<Node> findShowing(const Node& root, Role role,
                                    const std::function<bool(const QString&)>& name);
    std::optional<Node> findShowing(const Node& root, Role role, const QString& name);
    // The first node below root (breadth first) that is on screen and passes the test.
    std::optional<Node> findShowingNode(const Node& root,
                                        const std::function<bool(const Node&)>& accept);

    QList<Node> children(const Node& node);
    std::optional<Node> parent(const Node& node);
    QString name(const Node& node);
    bool has(const Node& node, State state);
    // Where the node is on the screen; empty when it does not say.
    QRect extents(const Node& node);
    uint role(const Node& node);
    // What a progress bar shows of what maximum; absent when the node has no value.
    std::optional<double> currentValue(const Node& node);
    std::optional<double> maximumValue(const Node& node);
    // Puts the text into an editable field, as the user's typing would; false when refused.
    bool setText(const Node& node, const QString& text);

  private:
    QDBusMessage call(const Node& node, const QString& interface, const QString& method,
                      const QVariantList& args = {});
    QVariant property(const Node& node, const QString& name,
                      const QString& interface = QStringLiteral("org.a11y.atspi.Accessible"));

    QString connectionName_;
    bool unanswered_ = false;  // a call timed out since the search began
    QDBusConnection bus_;
};

}  // namespace orvel::test
