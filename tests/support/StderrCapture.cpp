/*
 * Swaps the standard error descriptor itself, so that output written past stdio is caught as well,
 * and puts the saved copy back at the end.
 */
#include "StderrCapture.h"

#include <cstdio>
#include <unistd.h>

StderrCapture::StderrCapture()
{
    m_file.open();
    std::fflush(stderr);
    m_savedFd = dup(STDERR_FILENO);
    dup2(m_file.handle(), STDERR_FILENO);
}

StderrCapture::~StderrCapture()
{
    std::fflush(stderr);
    dup2(m_savedFd, STDERR_FILENO);
    ::close(m_savedFd);
}

QString StderrCapture::text()
{
    std::fflush(stderr);
    // The duplicated descriptor shares this file offset; reading to the end leaves later output
    // appending.
    m_file.seek(0);
    return QString::fromUtf8(m_file.readAll());
}
