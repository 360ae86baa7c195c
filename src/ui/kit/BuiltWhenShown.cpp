/*
 * Runs the factory on the first show event and puts the widget it returns into a layout without
 * margins.
 */
#include "BuiltWhenShown.h"

#include <QVBoxLayout>

namespace orvel {

BuiltWhenShown::BuiltWhenShown(Factory make, QWidget* parent)
    : QWidget(parent), make_(std::move(make)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void BuiltWhenShown::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows stop here, as does an empty factory.
    if (content_ || !make_) return;
    content_ = make_(this);
    make_ = nullptr;
    layout()->addWidget(content_);
}

}  // namespace orvel
