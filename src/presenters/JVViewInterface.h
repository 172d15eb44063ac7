#pragma once

#include "core/Records.h"
#include "presenters/TabViewInterface.h"

#include <QPair>
#include <QVector>

// What the J-V presenter asks of its tab view beyond the common operations.
class JVViewInterface : public virtual PixelRunViewInterface
{
public:
    virtual void plotData(const SweepData &sweep) = 0;
    virtual void resetResults() = 0;
    virtual void updateResults(const SweepId &id, const QVector<QPair<QString, QString>> &figures) = 0;
    virtual void copyToClipboard(const QString &text) = 0;
};
