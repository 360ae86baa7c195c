#pragma once

#include <QtGlobal>

#include <vector>

#include "PcmFormat.h"

namespace orvel {

// A block of mono 16-bit samples in the machine's byte order, as speech engines take them.
struct Pcm16Buffer {
    int sampleRate = PcmFormat::kSampleRate;
    std::vector<qint16> samples;
};

}  // namespace orvel
