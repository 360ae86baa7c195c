/*
 * Shows a file or folder chooser without blocking and hands the outcome to a callback: the first
 * selected path, or nullopt when nothing was accepted. pick() builds a fresh dialog per call and
 * returns at once; the answer comes later, from the dialog's finished signal. An accepted choice
 * updates the shared folder string, from which startFolder() seeds the next dialog.
 */
#include "QtFilePicker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include <memory>

namespace orvel {

QString QtFilePicker::startFolder() const {
    // A folder that went away since is no place to start.
    if (!lastFolder_->isEmpty() && QFileInfo(*lastFolder_).isDir()) return *lastFolder_;
    return QDir::homePath();
}

void QtFilePicker::pick(const Request& request, Done done) {
    auto* dialog = new QFileDialog(parent_.data());
    dialog->setObjectName(QString::fromLatin1(dialogName));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setDirectory(startFolder());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    if (!request.message.isEmpty()) dialog->setWindowTitle(request.message);
    if (request.kind == Request::Kind::folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        // No folder is created from the chooser.
        dialog->setOption(QFileDialog::ReadOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        // Extensions come without a dot: "wav" and "mp3" give the single filter "*.wav *.mp3". An
        // empty list sets no filter.
        for (const QString& ext : request.extensions) patterns << QStringLiteral("*.") + ext;
        if (!patterns.isEmpty()) dialog->setNameFilter(patterns.join(u' '));
    }
    // One answer, whichever way the dialog ends.
    auto answer = std::make_shared<Done>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, answer, last = lastFolder_](int result) {
                         if (!*answer) return;
                         // Moved out and cleared before it is called, so a repeated finished
                         // signal, even one raised from inside the callback, finds nothing left to
                         // call.
                         Done once = std::move(*answer);
                         *answer = nullptr;
                         const QStringList chosen = dialog->selectedFiles();
                         if (result == QDialog::Accepted && !chosen.isEmpty()) {
                             *last = dialog->directory().absolutePath();
                             once(chosen.first());
                         } else {
                             once(std::nullopt);
                         }
                     });
    dialog->open();
}

}  // namespace orvel
