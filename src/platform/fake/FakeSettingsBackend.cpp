/*
 * Counts each setValue() call and stores the value's file form.
 */
#include "FakeSettingsBackend.h"

namespace orvel {

void FakeSettingsBackend::setValue(const QString& key, const QVariant& value) {
    ++writes_;
    values_.insert(key, fileForm(value));
}

}  // namespace orvel
