#include "ProcessingDetailView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/history/PlainLabel.h"
#include "ui/history/ProcessingDetailRules.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"

namespace orvel {

namespace {

using namespace ProcessingDetailRules;

QLabel* text(QWidget* parent, const QString& value, const QFont& font, double alpha = 1.0,
             const QString& name = {}) {
    return plainLabel(parent, value, font, alpha, name);
}

QFrame* card(QWidget* parent, const QString& name, const char* fill, int radius, int padding,
             int spacing) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, QLatin1String(fill))
                             .arg(radius));
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(spacing);
    return frame;
}

QWidget* stageCard(QWidget* parent, const QString& name, const QString& eyebrow,
                   const QString& title, const QString& body) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(text(box, eyebrow, OrvelTypography::metadataMedium(), 0.45));
    stack->addWidget(text(box, title, OrvelTypography::sectionTitle()));
    QFrame* well = card(box, name + QStringLiteral("Text"), "rgba(0,0,0,10)", 10, 12, 0);
    QLabel* content = text(well, body, OrvelTypography::body(), 1.0, name + QStringLiteral("Body"));
    content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    well->layout()->addWidget(content);
    stack->addWidget(well);
    return box;
}

QWidget* actionRow(QWidget* parent, const ActionRow& row, const QString& name) {
    auto* line = new QWidget(parent);
    line->setObjectName(name);
    line->setProperty("icon", row.icon);
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(9);
    h->addWidget(
        text(line, row.text, OrvelTypography::supporting(), 1.0, name + QStringLiteral("Text")), 1);
    return line;
}

}  // namespace

ProcessingDetailView::ProcessingDetailView(const Dictation& item,
                                           std::optional<DictationReview> review,
                                           std::optional<double> duration, QWidget* parent)
    : QScrollArea(parent) {
    setObjectName(QStringLiteral("processingDetail"));
    setPalette(OrvelColorScheme::light());
    setAutoFillBackground(true);
    setFixedWidth(700);
    setMinimumHeight(560);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);

    auto* content = new QWidget(this);
    content->setPalette(OrvelColorScheme::light());
    content->setAutoFillBackground(true);
    QPalette white = content->palette();
    white.setColor(QPalette::Window, Qt::white);
    content->setPalette(white);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(26, 26, 26, 26);
    stack->setSpacing(18);

    // Header: title, subtitle, stage times; the close button.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(text(content, QStringLiteral("口述处理详情"), OrvelTypography::sheetTitle()));
    titles->addWidget(text(content, subtitle(item, duration), OrvelTypography::supporting(), 0.6,
                           QStringLiteral("detailSubtitle")));
    if (item.stageTiming.hasStored()) {
        QFrame* times =
            card(content, QStringLiteral("stageTimingCard"), "rgba(0,0,0,10)", 12, 14, 8);
        times->layout()->addWidget(
            text(times, QStringLiteral("各步耗时"), OrvelTypography::sectionTitle()));
        int i = 0;
        for (const StageRow& row : stageRows(item.stageTiming)) {
            auto* line = new QHBoxLayout;
            line->addWidget(text(times, row.label, OrvelTypography::body()));
            line->addStretch();
            const QFont digits = OrvelTypography::body();
            line->addWidget(text(times, row.value.value_or(QStringLiteral("没走")), digits,
                                 row.value ? 1.0 : 0.35, QStringLiteral("stageValue%1").arg(i++)));
            static_cast<QVBoxLayout*>(times->layout())->addLayout(line);
        }
        titles->addWidget(times);
    }
    header->addLayout(titles, 1);
    auto* close = new QToolButton(content);
    close->setObjectName(QStringLiteral("detailClose"));
    close->setText(QStringLiteral("✕"));
    close->setFixedSize(30, 30);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 15px; background: rgba(0,0,0,15); }"));
    connect(close, &QAbstractButton::clicked, this, &ProcessingDetailView::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    stack->addLayout(header);

    const std::optional<QString> raw = trimmedText(item.rawText);
    stack->addWidget(stageCard(
        content, QStringLiteral("firstStage"), QStringLiteral("第一步"),
        QStringLiteral("原始语音识别"),
        raw.value_or(QStringLiteral("这条旧记录没有保存 STT 原始稿，不能从最终结果倒推。"))));

    QFrame* actions = card(content, QStringLiteral("actionCard"), "rgba(0,0,0,10)", 12, 14, 10);
    actions->layout()->addWidget(
        text(actions, QStringLiteral("处理动作"), OrvelTypography::sectionTitle()));
    if (auto row = normalizationRow(item))
        actions->layout()->addWidget(actionRow(actions, *row, QStringLiteral("normalizationRow")));
    actions->layout()->addWidget(actionRow(actions, stateRow(item), QStringLiteral("stateRow")));
    if (auto row = traceRow(item))
        actions->layout()->addWidget(actionRow(actions, *row, QStringLiteral("traceRow")));
    stack->addWidget(actions);

    stack->addWidget(stageCard(content, QStringLiteral("secondStage"), QStringLiteral("第二步"),
                               secondStageTitle(item),
                               trimmedText(item.processedText).value_or(item.text)));
    if (hasUserCorrection(item, review)) {
        QFrame* corrected =
            card(content, QStringLiteral("correctionCard"), "rgba(52,199,89,20)", 12, 14, 8);
        corrected->layout()->addWidget(text(corrected, QStringLiteral("用户后来又做了纠正"),
                                            OrvelTypography::supportingSemibold()));
        if (auto line = correctionLine(review))
            corrected->layout()->addWidget(
                text(corrected, *line, OrvelTypography::supporting(), 0.6));
        stack->addWidget(corrected);
        stack->addWidget(stageCard(content, QStringLiteral("finalStage"), QStringLiteral("最终"),
                                   QStringLiteral("历史记录中的结果"), item.text));
    }
    stack->addWidget(text(content,
                          QStringLiteral("🔒 这份历史处理轨迹只写入本机，不同步到 Orvel 账号。"),
                          OrvelTypography::supporting(), 0.6));
    stack->addStretch();
    setWidget(content);
}

}  // namespace orvel
