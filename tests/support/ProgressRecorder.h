#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

// Notes every text a progress line shows while the event loop runs: the distinct texts, in order.
class ProgressRecorder : public QObject
{
public:
    explicit ProgressRecorder(const QLabel *label) : m_label(label)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (m_label && !m_label->isHidden() && (m_seen.isEmpty() || m_seen.last() != m_label->text()))
                m_seen << m_label->text();
        });
        m_poll.start(10);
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
    QPointer<const QLabel> m_label;
    QStringList m_seen;
    QTimer m_poll;
};
