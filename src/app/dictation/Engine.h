#pragma once

#include <QString>

#include <optional>

#include "support/OutputMode.h"

namespace orvel {

// The recogniser a dictation's text came from: the cloud one through our server, or the one
// on this computer. Its raw value is the engine word kept in history rows and telemetry.
enum class Engine { cloud, onDevice };

QString rawValue(Engine engine);
// Exact match only.
template <>
std::optional<Engine> fromRaw<Engine>(const QString& raw);

}  // namespace orvel
