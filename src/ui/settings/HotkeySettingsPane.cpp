#include "HotkeySettingsPane.h"

#include "app/AppModel.h"
#include "ui/settings/SettingsMenuRow.h"

namespace orvel {

namespace {

const QString kRight = QStringLiteral("rightOption");
const QString kLeft = QStringLiteral("leftOption");

}  // namespace

HotkeySettingsPane::HotkeySettingsPane(AppModel& model, QWidget* parent)
    : SettingsPage(QStringLiteral("快捷键"),
                   QStringLiteral("按住 Alt 说话，松开出字。点一下开始、再点一下结束也可以。"
                                  "左右都能用。"),
                   parent),
      model_(model) {
    setObjectName(QStringLiteral("hotkeyPane"));
    key_ = new SettingsMenuRow(QStringLiteral("Alt 键"),
                               QStringLiteral("按住左侧或右侧 Alt 说话，松开出字。"
                                              "点一下开始、再点一下结束也可以。整行都能点。"),
                               column());
    key_->setObjectName(QStringLiteral("hotkeyRow"));
    key_->setOptions({{kRight, QStringLiteral("右侧 Alt")}, {kLeft, QStringLiteral("左侧 Alt")}});
    connect(key_, &SettingsMenuRow::chosen, this, [this](const QString& value) {
        model_.setHotkey(value == kLeft ? HotkeyChoice::leftAlt : HotkeyChoice::rightAlt);
    });
    addRow(key_);
    connect(&model_, &AppModel::hotkeyChoiceChanged, this, &HotkeySettingsPane::refresh);
    refresh();
}

void HotkeySettingsPane::refresh() {
    const bool left = model_.hotkeyChoice() == HotkeyChoice::leftAlt;
    key_->setSelection(left ? kLeft : kRight);
    key_->setTrailingLabel(left ? QStringLiteral("左侧 Alt") : QStringLiteral("右侧 Alt"));
}

}  // namespace orvel
