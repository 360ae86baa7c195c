#pragma once

#include <QDir>

#include "ModelRig.h"
#include "audio/Wav.h"
#include "store/SqliteDatabase.h"
#include "store/SqliteStatement.h"

namespace orvel::test {

// The model rig with helpers that store history rows (with or without a recording) and read
// back the columns a test checks.
struct HistoryRig : ModelRig {
    // A stored row; seconds of recording (0: none) and a failed status when asked.
    Dictation addRow(const QString& text, double seconds = 0, bool failed = false,
                     ResultTexts texts = {}) {
        std::optional<QString> file;
        if (seconds > 0) {
            auto saved = model->archive().saveAttempt(pcmOf(qsizetype(seconds * 32000) & ~1));
            if (saved) file = *saved;
        }
        if (texts.text.isEmpty()) texts.text = text;
        if (texts.engine.isEmpty()) texts.engine = QStringLiteral("grok");
        std::optional<Dictation> row = model->corpus().insertDictation(
            {.texts = texts,
             .telemetryAllowed = true,
             .audioFile = file,
             .status = failed ? QStringLiteral("failed") : QStringLiteral("ok")});
        wait(std::chrono::milliseconds(10));  // distinct creation times, newest first
        return row.value_or(Dictation{});
    }
    // The row as stored now, deleted or not.
    double changeTime(qint64 id) const {
        SqliteStatement s = model->corpus().database()->prepare(
            "SELECT sync_updated_at FROM dictations WHERE id = ?;");
        s.bindInt64(1, id);
        return s.step() == SqliteStatement::Step::row ? s.real(0) : -1;
    }
    bool isDeleted(qint64 id) const {
        SqliteStatement s =
            model->corpus().database()->prepare("SELECT deleted FROM dictations WHERE id = ?;");
        s.bindInt64(1, id);
        return s.step() == SqliteStatement::Step::row && s.real(0) != 0;
    }
    std::optional<Dictation> stored(qint64 id) const {
        for (const Dictation& d : model->corpus().history({}, {}, 100000, 0))
            if (d.id == id) return d;
        return std::nullopt;
    }
    QString filePath(const Dictation& d) const { return QDir(audioDir()).filePath(*d.audioFile); }
};

}  // namespace orvel::test
