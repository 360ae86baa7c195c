#pragma once

#include <chrono>

#include "platform/Scheduler.h"

// Every timing of a dictation in one place, so a change to one is seen beside the others.
namespace orvel::DictationTimings {

using std::chrono::seconds;

// A press held at least this long is hold-to-talk: its release finishes the dictation.
inline constexpr double kHoldSeconds = 0.32;
// The press's read of the focused field is waited for at most this long: shorter than a hold,
// so a release while it is out is a tap.
inline constexpr Duration kPressSecureRead = Duration(250);
// A microphone the audio server has not opened by then fails the start with a clear error;
// an opening takes well under a second even on a busy desktop.
inline constexpr Duration kMicrophoneStart = seconds(3);
// Converting that has not answered by then fails as a connection timeout.
inline constexpr Duration kConvertingWatchdog = seconds(30);
// How long the cancel toast offers its undo.
inline constexpr Duration kUndoWindow = seconds(8);
// The live stage board's refresh, and how long it stays after the dictation ended.
inline constexpr Duration kStageBoardTick = Duration(100);
inline constexpr Duration kStageBoardLinger = seconds(4);
// The crash-safe live file is brought up to date this often while recording: a crash loses
// at most about this much of what was said.
inline constexpr Duration kLiveSaveEvery = seconds(2);
// Between hiding the pill and typing, so the target has its focus back.
inline constexpr Duration kPauseBeforeTyping = Duration(40);
// After the service said it cannot polish, dictations go as heard for this long; the first
// one after it asks again.
inline constexpr double kPolishUnavailableSeconds = 600;

// Long dictations: a segment is cut every 55 s, the keep-going prompt comes every 300 s of
// recording, at most ten times, and ends the dictation when it is not answered in 15 s; the
// join waits at most 60 s for the segments still being recognised.
inline constexpr int kSegmentSeconds = 55;
inline constexpr Duration kSegmentEvery = seconds(kSegmentSeconds);
inline constexpr int kPromptEverySeconds = 300;
inline constexpr int kMaxExtensions = 10;
inline constexpr Duration kPromptTimeout = seconds(15);
inline constexpr Duration kJoinWait = seconds(60);
// Stored audio is recognised in chunks of this length.
inline constexpr double kChunkSeconds = 55.0;

// A recording shorter than this that could not be kept is called too short.
inline constexpr double kShortRecordingSeconds = 2.0;

// Toast lengths, in seconds.
inline constexpr double kSecureInputToast = 2.2;
inline constexpr double kCloudFailureToast = 5.0;
inline constexpr double kNoLanguageToast = 6.0;
inline constexpr double kSaveFailureToast = 8.0;
inline constexpr double kFallbackOfferToast = 12.0;
// A dictation that ended with nothing typed says why on the overlay this long, so that it is
// heard of with the dashboard hidden too.
inline constexpr double kFailedDictationToast = 4.0;

}  // namespace orvel::DictationTimings
