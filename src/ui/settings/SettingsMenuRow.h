#pragma once

#include <QList>
#include <QMenu>
#include <QPointer>

#include "ui/settings/SettingsRowButton.h"

class QLabel;

namespace orvel {

// A settings row that picks one of several values from a menu. The row changes nothing itself:
// a chosen item is announced through chosen(), and the screen sets the selection and the label
// back from its model.
class SettingsMenuRow : public SettingsRowButton {
    Q_OBJECT

  public:
    struct Option {
        QString value;
        QString label;
    };

    SettingsMenuRow(const QString& title, const QString& detail, QWidget* parent = nullptr);

    void setOptions(QList<Option> options);
    void setSelection(const QString& value);
    void setTrailingLabel(const QString& label);
    QString selection() const { return selection_; }
    // The label as the row shows it.
    QString shownLabel() const;
    // The menu a click opens: one item per option, the selected one checked. Built anew each
    // time so it lists the options as they are now.
    QMenu* buildMenu();
    // The menu opened last; none before the first click.
    QMenu* menu() const { return menu_; }

    // A label longer than 18 characters shows its first 16 and an ellipsis.
    static QString shorten(const QString& label);

  signals:
    void chosen(const QString& value);

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void openMenu();
    void retone();

    QLabel* trailingLabel_ = nullptr;
    QLabel* chevron_ = nullptr;
    QList<Option> options_;
    QString selection_;
    QPointer<QMenu> menu_;
};

}  // namespace orvel
