/*
 * Lays out the documents-folder row and the word-list import in one column, and mirrors the state
 * of the model's DictionaryOperations into them. Clicks go to the operations; what comes back
 * arrives through their change signals, which call refresh() for the folder row and
 * refreshImport() for the import, and both read the state afresh. An import runs as a coroutine
 * that holds the widget only weakly, so the block may be closed while it goes on.
 */
#include "DocumentsBlock.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "DictionaryStyle.h"
#include "app/AppModel.h"
#include "learn/DictionaryLimit.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/OutlinePillButtonStyle.h"

namespace orvel {

using TextTone = DictionaryStyle::Tone;

DocumentsBlock::DocumentsBlock(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("documentsBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(10);

    folderLine_ = DictionaryStyle::label(QStringLiteral("folderLine"), QString(),
                                         OrvelTypography::supporting(), TextTone::secondary, this);
    folderLine_->setWordWrap(true);
    column->addWidget(folderLine_);

    auto* buttons = new QHBoxLayout;
    auto* pick = new QPushButton(QStringLiteral("选择文档目录"), this);
    pick->setObjectName(QStringLiteral("pickFolderButton"));
    reindex_ = new QPushButton(QStringLiteral("重新抽词"), this);
    reindex_->setObjectName(QStringLiteral("reindexButton"));
    clear_ = new QPushButton(QStringLiteral("清除"), this);
    clear_->setObjectName(QStringLiteral("clearFolderButton"));
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("indexingIndicator"));
    // An empty range makes QProgressBar show a busy indicator instead of a share done.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setFixedSize(60, 8);
    buttons->addWidget(pick);
    buttons->addWidget(reindex_);
    buttons->addWidget(clear_);
    buttons->addWidget(busy_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* importBlock = new QVBoxLayout;
    importBlock->setContentsMargins(0, 6, 0, 0);
    importBlock->setSpacing(8);
    auto* importRow = new QHBoxLayout;
    importRow->setSpacing(10);
    importButton_ = new OutlinePillButtonStyle(QStringLiteral("导入词表…"), this);
    importButton_->setObjectName(QStringLiteral("importButton"));
    QLabel* limit = DictionaryStyle::label(
        QStringLiteral("importLimit"), DictionaryOperations::wordListLimitText(),
        OrvelTypography::supporting(), TextTone::secondary, this);
    ironclad_ = new QCheckBox(QStringLiteral("导入为铁律词"), this);
    ironclad_->setObjectName(QStringLiteral("importIronclad"));
    ironclad_->setFont(OrvelTypography::supporting());
    importRow->addWidget(importButton_);
    importRow->addWidget(limit);
    importRow->addWidget(ironclad_);
    importRow->addStretch(1);
    importBlock->addLayout(importRow);

    // While an import runs: how far it is, and its cancel.
    importing_ = new QWidget(this);
    importing_->setObjectName(QStringLiteral("importProgress"));
    auto* progressRow = new QHBoxLayout(importing_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(10);
    importBar_ = new QProgressBar(importing_);
    importBar_->setObjectName(QStringLiteral("importBar"));
    importBar_->setTextVisible(false);
    importBar_->setFixedSize(200, 8);
    importCount_ =
        DictionaryStyle::label(QStringLiteral("importCount"), QString(),
                               OrvelTypography::supporting(), TextTone::secondary, importing_);
    importCount_->setWordWrap(true);
    cancel_ = new OutlinePillButtonStyle(QStringLiteral("取消"), importing_);
    cancel_->setObjectName(QStringLiteral("cancelImportButton"));
    // The cancel stands before the count, whose text grows as the rows go in: it stays where
    // the pointer found it.
    progressRow->addWidget(importBar_);
    progressRow->addWidget(cancel_);
    progressRow->addWidget(importCount_, 1);
    importing_->setVisible(false);
    importBlock->addWidget(importing_);
    auto* help = new QLabel(this);
    help->setObjectName(QStringLiteral("importHelp"));
    help->setFont(OrvelTypography::supporting());
    // Starts from the label's own palette, so that only the text colour differs.
    QPalette helpInk = help->palette();
    helpInk.setColor(QPalette::WindowText, DictionaryStyle::ink(this, TextTone::secondary));
    help->setPalette(helpInk);
    help->setWordWrap(true);
    help->setTextFormat(Qt::RichText);
    help->setText(QStringLiteral(
        "每行一个词;写成「听成了⇥应该是」(制表符或逗号分隔)就是别名，导入后马上生效。"
        "<code>#</code> 开头的行跳过。收件箱里的别名要再点「启用」。"));
    importBlock->addWidget(help);
    report_ = DictionaryStyle::label(QStringLiteral("importReport"), QString(),
                                     OrvelTypography::supporting(), TextTone::secondary, this);
    report_->setWordWrap(true);
    report_->setVisible(false);
    importBlock->addWidget(report_);
    column->addLayout(importBlock);

    DictionaryOperations& ops = model_.dictionary();
    // Imports that ended before this screen are not its own to report.
    seenImports_ = ops.importsEnded();
    connect(pick, &QPushButton::clicked, &ops, &DictionaryOperations::pickDocumentsFolder);
    connect(reindex_, &QPushButton::clicked, this, [this] {
        // A QCoro task starts at once and runs on after its handle is dropped, so the scan
        // outlives this lambda; isIndexingChanged then brings the button and the busy bar up to
        // date.
        QCoro::Task<void> scan = model_.dictionary().reindex();
        Q_UNUSED(scan);
    });
    connect(clear_, &QPushButton::clicked, &ops, &DictionaryOperations::clearDocumentsFolder);
    connect(importButton_, &QAbstractButton::clicked, this, &DocumentsBlock::runImport);
    connect(cancel_, &QAbstractButton::clicked, &ops, &DictionaryOperations::cancelImport);
    connect(&ops, &DictionaryOperations::importChanged, this, &DocumentsBlock::refreshImport);
    connect(&ops, &DictionaryOperations::isIndexingChanged, this, &DocumentsBlock::refresh);
    connect(&ops, &DictionaryOperations::documentsFolderNameChanged, this,
            &DocumentsBlock::refresh);
    connect(&ops, &DictionaryOperations::keywordCountChanged, this, &DocumentsBlock::refresh);
    // The signals tell only of later changes, so both halves are filled once here; seenImports_
    // must be set by now.
    refresh();
    refreshImport();
}

void DocumentsBlock::refresh() {
    const DictionaryOperations& ops = model_.dictionary();
    const QString& name = ops.documentsFolderName();
    folderLine_->setText(
        QStringLiteral("学习目录：") + name +
        QStringLiteral("。抽出的词按中文 / 英文分开，批准后用于识别后的本句纠正。原文不出机。"));
    const bool indexing = ops.isIndexing();
    reindex_->setEnabled(!indexing);
    busy_->setVisible(indexing);
    // Disabled only when both hold: with this name but 3 keywords the button stays enabled. The
    // test is on the shown text, so the literal must match what documentsFolderName() returns.
    clear_->setEnabled(!(name == QStringLiteral("未选择") && ops.keywordCount() == 0));
}

// A total of zero or less counts as still reading. Done 3 of total 10 gives "正在导入 3 / 10 行"; a
// file of exactly DictionaryLimit::entries lines does not get the sentence on the limit.
QString DocumentsBlock::progressText(int done, int total) {
    if (total <= 0) return QStringLiteral("正在读取词表…");
    QString text = QStringLiteral("正在导入 %1 / %2 行").arg(done).arg(total);
    // Said from the start: this file alone holds more than the dictionary keeps.
    if (total > DictionaryLimit::entries) {
        text +=
            QStringLiteral("；") + DictionaryLimit::sentence() + QStringLiteral("，放不下的行跳过");
    }
    return text;
}

// The import's own screen state follows the operation, so a screen built while one runs shows
// it too, and how it ended, whichever screen started it.
void DocumentsBlock::refreshImport() {
    const DictionaryOperations& ops = model_.dictionary();
    const bool running = ops.isImporting();
    DictionaryStyle::setEnabledDimmed(importButton_, !running);
    importing_->setVisible(running);
    // Comes before the running check, so an end is reported even if another import already runs by
    // now. Several ends between two calls give one report, with the last message.
    if (ops.importsEnded() != seenImports_) {
        // Stored before showReport(), whose imported() signal could lead back here and report the
        // same end again.
        seenImports_ = ops.importsEnded();
        showReport(ops.lastImportMessage());
    }
    // An import can bring many changes; the exchange lets only the first one signal, with the row
    // already set visible. The flag falls back once no import runs, so the next one signals again.
    if (running && !std::exchange(wasImporting_, true)) emit importStarted();
    if (!running) {
        wasImporting_ = false;
        return;
    }
    const DictionaryOperations::ImportProgress progress = ops.importProgress();
    cancel_->setEnabled(progress.cancellable);
    // Until the file's lines are counted the bar only says that it runs.
    importBar_->setRange(0, std::max(0, progress.total));
    // Done 12 of 10 is held at 10. The inner max keeps the upper bound from falling below 0, which
    // std::clamp does not allow.
    importBar_->setValue(std::clamp(progress.done, 0, std::max(0, progress.total)));
    importCount_->setText(progressText(progress.done, progress.total));
}

void DocumentsBlock::showReport(const QString& text) {
    // Set before imported() goes out, so a slot that reads importReport() gets the new text.
    importReport_ = text;
    report_->setText(text);
    report_->setVisible(true);
    emit imported();
}

void DocumentsBlock::runImport() {
    // The chooser may answer after this block is gone; the guarded pointer is then null and the
    // answer is dropped.
    QPointer<DocumentsBlock> self(this);
    model_.dictionary().pickWordList([self](std::optional<QString> path) {
        if (!self || !path) return;
        QCoro::Task<void> task = importTask(self, *path);
        Q_UNUSED(task);
    });
}

// Both parameters are taken by value and so live in the coroutine's frame through the await, after
// the callback that started it has returned. self is used only before the await, as the block may
// be deleted during it. The ironclad box is read once, so ticking it later does not change a
// running import.
QCoro::Task<void> DocumentsBlock::importTask(QPointer<DocumentsBlock> self, QString path) {
    // Its outcome reaches the screen through the operation's change, as it reaches a screen
    // built meanwhile.
    auto importing = self->model_.dictionary().importWordList(path, self->ironclad_->isChecked());
    co_await std::move(importing);
}

}  // namespace orvel
