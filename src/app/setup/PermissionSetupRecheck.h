#pragma once

#include <QObject>
#include <QPointer>

#include "platform/Scheduler.h"

namespace orvel {

class PermissionSetup;

// While a screen shows the grants: they are read again every second until all three are
// there, so a switch turned on in the desktop's settings shows within about a second. Once
// everything is granted a tick reads only the published flags. It runs from creation until it
// is destroyed; main thread.
class PermissionSetupRecheck : public QObject {
    Q_OBJECT

  public:
    static constexpr Duration kInterval{1000};

    PermissionSetupRecheck(Scheduler& scheduler, PermissionSetup& setup, QObject* parent = nullptr);
    ~PermissionSetupRecheck() override;

  private:
    void tick();

    Scheduler& scheduler_;
    QPointer<PermissionSetup> setup_;
    Scheduler::TimerId timer_ = 0;
};

}  // namespace orvel
