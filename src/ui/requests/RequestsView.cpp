/*
 * Lays out a scrolling page with a header, a privacy note and a list that is replaced as a whole
 * whenever the model's requests or the resending id change. The header, the note and the layout
 * holding the list are built once; rebuildList() swaps only the widget inside that layout. Showing
 * the page asks the model to reload, and the result comes back through the same signals. The list
 * is built once in the constructor too, so the page has content before its first show.
 */
#include "RequestsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/AppModel.h"
#include "app/requests/RequestOperations.h"
#include "ui/kit/Hairline.h"
#include "ui/kit/OrvelColorScheme.h"
#include "ui/kit/OrvelTypography.h"
#include "ui/kit/SymbolPill.h"
#include "ui/requests/RequestRow.h"
#include "ui/requests/RequestStyle.h"
#include "ui/requests/RequestSymbols.h"

namespace orvel {

namespace {

using S = RequestStyle;

// The privacy note's card: a rounded rectangle of corner radius 14 in primary at 4 %.
class Card : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // A bare QWidget subclass paints nothing of its own, so the card draws its shape here. Without
    // a pen the fill alone forms the edge, and antialiasing smooths the round corners.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(S::primary(0.04));
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
};

QWidget* header(AppModel& model, QWidget* parent) {
    // The button gets the content widget as its first parent; S::header then puts it in its row,
    // which moves it into the header's box.
    auto* add = new SymbolPill(QStringLiteral("新需求"), QStringLiteral("mic.fill"),
                               RequestSymbols::icon, SymbolPill::primary(), parent);
    add->setObjectName(QStringLiteral("newRequestButton"));
    add->setFont(OrvelTypography::supportingSemibold());
    // The button itself is the connection's context, so the connection ends with it. The lambda
    // holds the model by reference, so the model must outlive the button.
    QObject::connect(add, &QAbstractButton::clicked, add,
                     [&model] { model.requestOperations().openSheet(); });
    return S::header(
        QStringLiteral("requests"), QStringLiteral("AI 提需求"), OrvelTypography::pageTitle(),
        QStringLiteral("说一段话就能提需求，转成文字确认后送到 Orvel 官方。每一条我们都会读。"),
        add, parent);
}

QWidget* privacyNote(QWidget* parent) {
    auto* card = new Card(parent);
    card->setObjectName(QStringLiteral("requestsPrivacyNote"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(8);
    S::addSymbolText(row, QStringLiteral("requestsPrivacy"), QStringLiteral("lock.fill"),
                     QStringLiteral("送出的是转写文字和版本号，不发音频。录音留在本机。"),
                     OrvelTypography::supporting(), S::secondary(), true, card);
    return card;
}

}  // namespace

RequestsView::RequestsView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("requestsView"));
    setPalette(OrvelColorScheme::light());
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("requestsScroll"));
    // The content follows the viewport's width, which gives the wrapping labels a width to break
    // at instead of making the page scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the viewport from changing width, and the text from
    // wrapping anew, when the list grows past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("requestsContent"));
    content->setPalette(OrvelColorScheme::light());
    content->setAutoFillBackground(true);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(20);
    // S::header forms the title's object name from "requests" plus "Title". The lookup below uses
    // its result at once, so the name passed in header() and the one searched for must change
    // together.
    QWidget* top = header(model_, content);
    // The dashboard reads a section's title by this name.
    top->findChild<QLabel*>(QStringLiteral("requestsTitle"))
        ->setObjectName(QStringLiteral("sectionTitle"));
    stack->addWidget(top);
    stack->addWidget(privacyNote(content));
    // An otherwise empty layout that marks the list's place between the note and the final
    // stretch, so a rebuilt list lands in the same position.
    listHolder_ = new QVBoxLayout();
    listHolder_->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(listHolder_);
    stack->addStretch(1);
    scroll->setWidget(content);

    RequestOperations& requests = model_.requestOperations();
    // A row's state depends on the request and on the id being resent, as RequestRow::state shows,
    // so a change of either rebuilds the rows.
    connect(&requests, &RequestOperations::myRequestsChanged, this, &RequestsView::rebuildList);
    connect(&requests, &RequestOperations::resendingIdChanged, this, &RequestsView::rebuildList);
    rebuildList();
}

void RequestsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. They are passed over, so the reload happens when the application itself shows the
    // page.
    if (!event->spontaneous()) model_.requestOperations().reloadList();
}

void RequestsView::rebuildList() {
    // Later: a row's own button may be what led here.
    if (list_) {
        // The old list stays in the layout until the event loop deletes it. Hiding it now frees
        // its space, so the old and the new list are not seen one above the other.
        list_->hide();
        list_->deleteLater();
    }
    // The parent is the scroll area's content widget. The lookup works because listHolder_ was
    // added to that widget's layout before the first rebuild.
    auto* list = new QWidget(listHolder_->parentWidget());
    list_ = list;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QList<UserRequest>& requests = model_.requestOperations().myRequests();
    if (requests.isEmpty()) {
        list->setObjectName(QStringLiteral("requestsEmpty"));
        column->setSpacing(10);
        column->addSpacing(10);  // 20 with the column's spacing
        column->addWidget(S::label(QStringLiteral("requestsEmptyTitle"),
                                   QStringLiteral("还没有提过需求。"), OrvelTypography::body(),
                                   S::secondary(), list));
        QLabel* hint = S::label(
            QStringLiteral("requestsEmptyHint"),
            QStringLiteral("点右上角「新需求」，把想要的功能或遇到的问题说出来就行，不用打字。"),
            OrvelTypography::supporting(), S::secondary(), list);
        hint->setWordWrap(true);
        column->addWidget(hint);
    } else {
        list->setObjectName(QStringLiteral("requestsList"));
        column->addSpacing(4);
        column->addWidget(S::label(QStringLiteral("requestsCaption"), QStringLiteral("提过的需求"),
                                   OrvelTypography::sectionTitle(), S::secondary(), list));
        column->addSpacing(20);
        for (const UserRequest& request : requests) {
            column->addWidget(new RequestRow(model_, request, list));
            // Dividers go between rows, not after the last: requests with ids 3, 2 and 1 get two.
            // This relies on ids being distinct, since a row sharing the last one's id would get
            // no divider.
            if (request.id != requests.last().id) {
                auto* divider = new Hairline(Qt::Horizontal, list);
                divider->setObjectName(QStringLiteral("requestDivider"));
                column->addWidget(divider);
            }
        }
    }
    listHolder_->addWidget(list);
    list->show();  // at once, not when the layout gets to it
}

}  // namespace orvel
