#pragma once

#include <QString>
#include <QStringList>

// An audio file as a player sees it: decoded through libavformat and
// libavcodec up to its end, or up to where it was cut short.
struct DecodedAudioFile
{
    static DecodedAudioFile read(const QString &path);

    // Empty when something could be decoded.
    QString error;
    QString codec;
    int sampleRate = 0;
    int channelCount = 0;
    qint64 frames = 0;
    // The loudest sample, 0 to 1.
    float peak = 0;
    // The file's top-level boxes in order ("ftyp", "moov", "mdat", ...).
    QStringList boxes;

    double seconds() const { return sampleRate > 0 ? double(frames) / sampleRate : 0; }
    // Fragments ("moof" boxes) rather than one plain movie.
    bool isFragmented() const { return boxes.contains(QStringLiteral("moof")); }
};
