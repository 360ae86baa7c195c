#pragma once

#include <QCoreApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/kit/OrvelColorScheme.h"

namespace orvel::test {

// The dashboard's content column at the window's minimum size, light as the dashboard keeps
// its sections.
struct ContentColumnHost : QWidget {
    ContentColumnHost() {
        setPalette(OrvelColorScheme::light());
        setAutoFillBackground(true);
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
        resize(820, 680);
    }
    void take(QWidget* view) {
        layout()->addWidget(view);
        show();
        QCoreApplication::processEvents();
    }
};

}  // namespace orvel::test
