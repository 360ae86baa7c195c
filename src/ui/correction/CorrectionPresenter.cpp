/*
 * Keeps one sheet in step with the model's draft: each change signal lands in onDraftChanged,
 * which drops a sheet holding a different draft, then opens one if a draft waits. The constructor
 * calls it once for a draft set earlier.
 */
#include "CorrectionPresenter.h"

#include "CorrectionView.h"
#include "app/AppModel.h"

namespace orvel {

CorrectionPresenter::CorrectionPresenter(AppModel& model, QWidget* host)
    : QObject(host), model_(model), host_(host) {
    connect(&model_, &AppModel::correctionDraftChanged, this, &CorrectionPresenter::onDraftChanged);
    onDraftChanged();
}

CorrectionView* CorrectionPresenter::sheet() const {
    return sheet_;
}

void CorrectionPresenter::onDraftChanged() {
    const std::optional<CorrectionDraft>& draft = model_.correctionDraft();
    if (sheet_ && (!draft || *draft != sheet_->state().draft())) {
        CorrectionView* old = sheet_;
        // Emptied at once so that the code below can open a successor; deletion waits because this
        // may run inside the old sheet's own signal.
        sheet_ = nullptr;
        old->hide();
        old->deleteLater();
    }
    if (!draft || sheet_) return;
    sheet_ = new CorrectionView(model_, *draft, host_);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    CorrectionView* opened = sheet_;
    connect(opened, &QDialog::rejected, this, [this, opened] {
        // Closed without storing: the draft goes, unless a newer one replaced it.
        if (model_.correctionDraft() && *model_.correctionDraft() == opened->state().draft())
            model_.setCorrectionDraft(std::nullopt);
    });
    sheet_->show();
}

}  // namespace orvel
