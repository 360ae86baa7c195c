/*
 * Rereads the permission grants from a repeating timer, with weak pointers to this object and to
 * the setup it refreshes; the scheduler must outlive this object, whose destructor cancels the
 * timer there.
 */
#include "app/setup/PermissionSetupRecheck.h"

#include "app/setup/PermissionSetup.h"

namespace orvel {

PermissionSetupRecheck::PermissionSetupRecheck(Scheduler& scheduler, PermissionSetup& setup,
                                               QObject* parent)
    : QObject(parent), scheduler_(scheduler), setup_(&setup) {
    QPointer<PermissionSetupRecheck> self(this);
    timer_ = scheduler_.every(kInterval, [self] {
        if (self) self->tick();
    });
}

PermissionSetupRecheck::~PermissionSetupRecheck() {
    scheduler_.cancel(timer_);
}

void PermissionSetupRecheck::tick() {
    if (!setup_) return;
    const PermissionSetup::Grants& grants = setup_->grants();
    if (grants.mic && grants.bothAccessibility()) return;
    // The default argument applies, so the input device is looked for again too.
    setup_->refresh();
}

}  // namespace orvel
