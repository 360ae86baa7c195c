#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "store/Dictation.h"

namespace orvel {

// The History screen's transient state that its rows read and write: one value of each for the
// whole screen, starting empty whenever the screen is made.
class HistoryViewState : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    QString draftNote;                     // the open report editor's text
    std::optional<qint64> hoveringDelete;  // the row whose delete control is under the pointer
    std::optional<qint64> customTermItem;  // the row whose custom-term editor is open
    QString customTermDraft;               // the custom-term field's text

    // "自定义词": opens the editor on this row with an empty field, or closes it here.
    void toggleCustomTerms(qint64 id) {
        if (customTermItem == id) {
            customTermItem.reset();
        } else {
            customTermItem = id;
            customTermDraft.clear();
        }
        emit changed();
    }
    void setHoveringDelete(qint64 id, bool inside) {
        if (inside)
            hoveringDelete = id;
        else if (hoveringDelete == id)
            hoveringDelete.reset();
        else
            return;
        emit changed();
    }

  signals:
    // A row's editor or hover changed: the rows redraw.
    void changed();
    // A row asks for the processing detail of its dictation.
    void detailRequested(const orvel::Dictation& item);
};

}  // namespace orvel
