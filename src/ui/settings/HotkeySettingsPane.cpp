/*
 * One menu row offers the hot-key choices and writes the picked one to the model. The row deals in
 * raw strings while the model holds a HotkeyChoice, so values are converted on the way in and out.
 * The model's change signal then runs refresh, which sets the selection and the trailing label.
 */
#include "HotkeySettingsPane.h"

#include "app/AppModel.h"
#include "ui/settings/SettingsMenuRow.h"

namespace orvel {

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
    QList<SettingsMenuRow::Option> options;
    // The menu is built from HotkeyChoices::all, so a choice added there appears here without
    // further work.
    for (HotkeyChoice choice : HotkeyChoices::all)
        options.append({HotkeyChoices::rawValue(choice), HotkeyChoices::displayName(choice)});
    key_->setOptions(options);
    connect(key_, &SettingsMenuRow::chosen, this, [this](const QString& value) {
        // A string that matches no choice falls back to the default, so the model gets a valid
        // choice either way.
        model_.setHotkey(HotkeyChoices::fromRaw(value).value_or(HotkeyChoices::defaultChoice));
    });
    addRow(key_);
    connect(&model_, &AppModel::hotkeyChoiceChanged, this, &HotkeySettingsPane::refresh);
    refresh();
}

void HotkeySettingsPane::refresh() {
    const HotkeyChoice choice = model_.hotkeyChoice();
    key_->setSelection(HotkeyChoices::rawValue(choice));
    key_->setTrailingLabel(HotkeyChoices::displayName(choice));
}

}  // namespace orvel
