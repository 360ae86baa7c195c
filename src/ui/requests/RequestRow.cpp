/*
 * Builds one row of the request list: a time stamp, the text with its delivery state below, and
 * buttons to resend and copy. What the row shows is first worked out as a plain State, apart from
 * the widgets, and the constructor then turns that into labels, a spinner or a button. Clicks go
 * to the model's request operations together with the row's own copy of the request.
 */
#include "RequestRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "ui/kit/OrvelDateFormat.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolPill.h"
#include "ui/requests/RequestStyle.h"
#include "ui/requests/RequestSymbols.h"

namespace orvel {

namespace {

using S = RequestStyle;

// A label cut to one line with an ellipsis at the width it gets; the whole text stays its
// text and its tool tip.
class OneLineLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout squeeze the label below the width of its text. With
    // QLabel's own minimum, a long error would force the whole row wider and never be elided.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        // The error may span several lines, and elision works on a single one, so line breaks
        // become spaces for drawing only.
        const QString line = QString(text()).replace(u'\n', u' ');
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(line, Qt::ElideRight, width()));
    }
};

SymbolPill::Look rowButtonLook() {
    // Designated initializers must follow the order in which the fields of Look are declared.
    return {.fill = PaletteRole::ink,
            .fillAlpha = 0.06,
            .ink = PaletteRole::ink,
            .insetX = 10,
            .insetY = 6,
            .spacing = 4,
            .pressedOpacity = 0.8};
}

}  // namespace

// Works out what a row shows from the request and the id of the one being resent, if there is one.
// A submitted request gets no error and no resend control, even if lastError is still set. With 7
// being resent, unsent request 7 is busy, while unsent request 8 shows its button disabled. With
// no id, both buttons are enabled.
RequestRow::State RequestRow::state(const UserRequest& request, std::optional<qint64> resending) {
    State s;
    s.submitted = request.isSubmitted();
    s.stateText = s.submitted ? QStringLiteral("已送到官方") : QStringLiteral("还没送出");
    if (!s.submitted) {
        s.error = request.lastError;
        s.resendShown = true;
        // An empty optional equals no id, so nothing is busy when no resend runs.
        s.resendBusy = resending == request.id;
        s.resendEnabled = !resending.has_value();
    }
    return s;
}

// The state is read once, here, and no change signal is connected, so a row keeps showing what
// held when it was built. The body uses request_, because the parameter has been moved from.
RequestRow::RequestRow(AppModel& model, UserRequest request, QWidget* parent)
    : QWidget(parent), model_(model), request_(std::move(request)) {
    setObjectName(QStringLiteral("requestRow"));
    const State s = state(request_, model_.requestOperations().resendingId());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 14, 0, 14);
    row->setSpacing(16);

    QLabel* stamp =
        S::label(QStringLiteral("requestStamp"), OrvelDateFormat::listStamp(request_.createdAt),
                 OrvelTypography::metadata(), S::tertiary(), this);
    stamp->setFixedWidth(130);
    row->addWidget(stamp, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    QLabel* text = S::label(QStringLiteral("requestText"), request_.text, OrvelTypography::body(),
                            S::primary(), this);
    // The request is shown in full over as many lines as it needs, unlike the error below, which
    // is cut to one.
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);
    auto* status = new QHBoxLayout();
    status->setSpacing(8);
    status->addWidget(S::label(QStringLiteral("requestState"), s.stateText,
                               OrvelTypography::metadataMedium(),
                               s.submitted ? S::green() : S::orange(), this));
    if (s.error) {
        auto* error = new OneLineLabel(*s.error, this);
        error->setObjectName(QStringLiteral("requestRowError"));
        error->setTextFormat(Qt::PlainText);
        error->setFont(OrvelTypography::supporting());
        error->setToolTip(*s.error);
        S::setInk(error, S::red());
        // The error takes the width left over beside the state text. Without an error, the stretch
        // below fills that space and keeps the state text at the left.
        status->addWidget(error, 1);
    } else {
        status->addStretch(1);
    }
    column->addLayout(status);
    row->addLayout(column, 1);
    row->addSpacing(12);

    // The spinner stands in place of the button, so the request being resent can't be sent again
    // from this row.
    if (s.resendShown && s.resendBusy) {
        auto* spinner = new QProgressBar(this);
        spinner->setObjectName(QStringLiteral("requestResendSpinner"));
        // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
        // percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        row->addWidget(spinner, 0, Qt::AlignTop);
        row->addSpacing(10);
    } else if (s.resendShown) {
        auto* resend = new SymbolPill(QStringLiteral("重发"), QStringLiteral("arrow.up.circle"),
                                      RequestSymbols::icon, rowButtonLook(), this);
        resend->setObjectName(QStringLiteral("requestResendButton"));
        resend->setFont(OrvelTypography::supportingMedium());
        resend->setEnabled(s.resendEnabled);
        // The row is the connection's context, so the lambda can't run after the row is gone. The
        // model is held by reference and must outlive the row.
        connect(resend, &QAbstractButton::clicked, this,
                [this] { model_.requestOperations().resend(request_); });
        row->addWidget(resend, 0, Qt::AlignTop);
    }
    // Copying is offered in every state, also for a submitted request and during a resend.
    auto* copy = new SymbolPill(QStringLiteral("拷贝"), QStringLiteral("doc.on.doc"),
                                RequestSymbols::icon, rowButtonLook(), this);
    copy->setObjectName(QStringLiteral("requestCopyButton"));
    copy->setFont(OrvelTypography::supportingMedium());
    connect(copy, &QAbstractButton::clicked, this,
            [this] { model_.requestOperations().copyText(request_); });
    row->addWidget(copy, 0, Qt::AlignTop);
}

}  // namespace orvel
