#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPixmap>

#include <optional>

#include "learn/Keyword.h"

class QLabel;
class QMenu;
class QPushButton;

namespace orvel {

class ElidingLabel;

// One listed term: its state, the term, the heard forms that become it, where it came from
// and when it changed, and its actions. The kind, protection, edit and ignore buttons show
// while the screen says the tile is hovered; the context menu repeats approve, edit, ignore.
// The list keeps a few of them and binds each to whichever term its row shows, so a tile's
// parts are built once and only their texts and visibility follow the term.
class KeywordTile : public QFrame {
    Q_OBJECT

  public:
    explicit KeywordTile(QWidget* parent);
    KeywordTile(const Keyword& keyword, const std::optional<QString>& roots, QWidget* parent);

    void bind(const Keyword& keyword, const std::optional<QString>& roots);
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
    QPixmap symbol(const QString& name, int role, int pixels);

    Keyword keyword_;
    bool hovered_ = false;
    QLabel* state_ = nullptr;
    ElidingLabel* term_ = nullptr;
    ElidingLabel* roots_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* stamp_ = nullptr;
    QPushButton* approve_ = nullptr;
    QLabel* lock_ = nullptr;
    QPushButton* kind_ = nullptr;
    QPushButton* protect_ = nullptr;
    QList<QPushButton*> hoverButtons_;
    QHash<QString, QPixmap> symbols_;
};

}  // namespace orvel
