/*
 * Every operation fails without touching the file system; the reason given at construction is what
 * errorString reports.
 */
#include "Platform/AudioEncoding/UnavailableAudioFileWriter.h"

UnavailableAudioFileWriter::UnavailableAudioFileWriter(QString reason)
    : m_reason(std::move(reason))
{
}

bool UnavailableAudioFileWriter::open(const QString &)
{
    return false;
}

bool UnavailableAudioFileWriter::write(const float *, qsizetype)
{
    return false;
}

bool UnavailableAudioFileWriter::recover(const QString &)
{
    return false;
}
