#pragma once

#include <QWidget>

#include "ui/kit/OrvelPalette.h"

namespace orvel {

// A rounded rectangle filled with a palette role of the scheme it is drawn in: the history's
// notes panel, the report editor, the result panel and the detail sheet's cards. Its texts take
// their colours from the same scheme (HistoryInk).
class HistoryPanel : public QWidget {
    Q_OBJECT

  public:
    HistoryPanel(PaletteRole fill, double alpha, int radius, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    PaletteRole fill_;
    double alpha_;
    int radius_;
};

}  // namespace orvel
