#pragma once

#include "views/Controls.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

// Notes every text a tab's progress line is given while the event loop runs: the distinct texts,
// in order, as they were shown (none missed however briefly one stood).
class ProgressRecorder : public QObject
{
public:
    explicit ProgressRecorder(const Controls *controls)
    {
        connect(controls, &Controls::progressShown, this, [this](const QString &text) {
            if (m_seen.isEmpty() || m_seen.last() != text)
                m_seen << text;
        });
    }

    const QStringList &seen() const { return m_seen; }
    // The texts seen that match the pattern from start to end.
    QStringList matching(const QString &pattern) const
    {
        const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern));
        QStringList found;
        for (const QString &text : m_seen) {
            if (whole.match(text).hasMatch())
                found << text;
        }
        return found;
    }

private:
    QStringList m_seen;
};
