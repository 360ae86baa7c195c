#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "DictionaryRules.h"
#include "WordSheet.h"
#include "learn/Keyword.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class QWheelEvent;

namespace orvel {

class AppModel;
class AliasSection;
class ChipButton;
class DocumentsBlock;
class KeywordListModel;
class KeywordListView;
class KeywordTile;
class WordSheet;

// The dictionary section: the terms of one script or the e-mail whitelist, narrowed by a
// state pill and a search, in a list of its own that builds tiles only for the rows in view;
// below it the alias card and the documents block. The list is at most a page tall less a
// strip, so the card below always shows that there is more. The word sheet adds and edits
// terms. Keeps only view state; every change the model publishes shows at once.
class DictionaryView : public QWidget {
    Q_OBJECT

  public:
    // What of the alias card shows below a list taller than the page.
    static constexpr int belowListPeek = 96;
    // Between the list and the alias card.
    static constexpr int aliasCardInset = 20;
    // Room at the page's end, and around a line scrolled into view, for a one-line status
    // floating over the bottom of the section.
    static constexpr int statusRoom = 40;

    DictionaryView(AppModel& model, QWidget* parent = nullptr);

    const DictionaryRules::View& view() const { return view_; }
    const QList<Keyword>& visibleKeywords() const;
    // The tiles bound to listed terms now: those in view.
    QList<KeywordTile*> tiles() const;
    KeywordListView* list() const { return list_; }
    // The tile of a listed term, scrolled into view; none when the term is not listed.
    KeywordTile* tileFor(const QString& term);
    const std::optional<QString>& hoveredTerm() const { return hoveredTerm_; }
    WordSheet* sheet() const { return sheet_; }
    DocumentsBlock* documents() const { return documents_; }
    AliasSection* aliases() const { return aliases_; }

    void selectScript(KeywordScript script);
    void selectEmails();
    void selectFilter(DictionaryRules::Filter filter);
    void toggleSearch();
    // The word sheet: for a new term with nothing, for a listed term with it.
    void openEditor(std::optional<Keyword> editing);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildChips();
    void refreshHeader();
    void refreshList();
    void showRows();
    void fitList();
    // Scrolls the page by a wheel turned over a list within it; false when the page is at its
    // end that way, and the list is to scroll.
    bool pageTakesWheel(QWheelEvent* wheel);
    void wireTile(KeywordTile* tile);
    void setHovered(std::optional<QString> term);
    void reveal(QWidget* part);
    void saveSheet(const QString& text, const QString& kind);
    void closeSheet();

    AppModel& model_;
    DictionaryRules::View view_;
    bool showSearch_ = false;
    std::optional<QString> hoveredTerm_;
    QPointer<WordSheet> sheet_;

    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QList<std::pair<KeywordScript, ChipButton*>> scriptChips_;
    ChipButton* emailChip_ = nullptr;
    QList<std::pair<DictionaryRules::Filter, ChipButton*>> pills_;
    QLineEdit* search_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* empty_ = nullptr;
    KeywordListModel* listModel_ = nullptr;
    KeywordListView* list_ = nullptr;
    AliasSection* aliases_ = nullptr;
    DocumentsBlock* documents_ = nullptr;
};

}  // namespace orvel
