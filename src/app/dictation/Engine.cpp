/*
 * Turns an engine into its stored word and back; the way back compares against the forward switch,
 * so the two directions cannot drift apart.
 */
#include "app/dictation/Engine.h"

namespace orvel {

QString rawValue(Engine engine) {
    switch (engine) {
        case Engine::cloud:
            return QStringLiteral("grok");
        case Engine::onDevice:
            return QStringLiteral("apple");
    }
    return {};
}

template <>
std::optional<Engine> fromRaw<Engine>(const QString& raw) {
    for (Engine engine : {Engine::cloud, Engine::onDevice}) {
        if (rawValue(engine) == raw) return engine;
    }
    return std::nullopt;
}

}  // namespace orvel
