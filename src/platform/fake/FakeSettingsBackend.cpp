#include "FakeSettingsBackend.h"

namespace orvel {

void FakeSettingsBackend::setValue(const QString& key, const QVariant& value) {
    ++writes_;
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double: values_.insert(key, value.toString()); return;
        default: values_.insert(key, value); return;
    }
}

}  // namespace orvel
