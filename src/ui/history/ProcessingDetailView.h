#pragma once

#include <QScrollArea>

#include <optional>

#include "store/Dictation.h"
#include "store/DictationReview.h"

namespace orvel {

// How one stored dictation was processed: when and how it was made, each stage's time, what
// recognition heard, what processing did and why, what came out, and the user's later
// correction. Read-only; always light, 700 wide. The close button asks its sheet to close.
class ProcessingDetailView : public QScrollArea {
    Q_OBJECT

  public:
    ProcessingDetailView(const Dictation& item, std::optional<DictationReview> review,
                         std::optional<double> duration, QWidget* parent = nullptr);

  signals:
    void closeRequested();
};

}  // namespace orvel
