#pragma once

#include <QList>

#include "platform/SystemSettings.h"

namespace orvel {

class FakeSystemSettings : public SystemSettings {
  public:
    bool open(Page page) override {
        opened.append(page);
        return hasPages;
    }
    QList<Page> opened;
    bool hasPages = true;  // false: a desktop without settings pages
};

}  // namespace orvel
