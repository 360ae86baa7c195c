#pragma once

#include <QFrame>
#include <QList>

#include <optional>

#include "learn/Keyword.h"

class QHBoxLayout;
class QMenu;
class QPushButton;

namespace orvel {

// One listed term: its state, the term, the heard forms that become it, where it came from
// and when it changed, and its actions. The kind, protection, edit and ignore buttons show
// while the screen says the tile is hovered; the context menu repeats approve, edit, ignore.
class KeywordTile : public QFrame {
    Q_OBJECT

  public:
    KeywordTile(const Keyword& keyword, const std::optional<QString>& roots, QWidget* parent);

    const Keyword& keyword() const { return keyword_; }
    void setHovered(bool on);
    bool isHovered() const { return hovered_; }
    // The context menu's entries, wired to the actions; the caller owns it.
    QMenu* contextMenu(QWidget* parent);

  signals:
    void entered(const QString& term);
    void left(const QString& term);
    void approveRequested(const Keyword& keyword);
    void ignoreRequested(const Keyword& keyword);
    void kindRequested(const Keyword& keyword);
    void protectionRequested(const Keyword& keyword);
    void editRequested(const Keyword& keyword);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    Keyword keyword_;
    bool hovered_ = false;
    QList<QPushButton*> hoverButtons_;
};

}  // namespace orvel
