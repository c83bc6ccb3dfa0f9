/*
 * Rewrites an M4A by demuxing it with libavformat and muxing its best audio stream into a new file
 * beside it, copying packets without decoding and dropping those cut short; the new file then
 * replaces the old one by rename. remuxInPlace opens the input and does the rename, remuxInto
 * builds and writes the output through an AvioFileOutput, and copyPackets moves the packets.
 * removeAbandonedCopies clears the temporary files that a crash left behind. The deleters below
 * tie each libav object's release to scope, so each early return frees what was made.
 */
#include "Platform/AudioEncoding/Aac/M4aRemuxer.h"

#include "Platform/AudioEncoding/Aac/AvioFileOutput.h"

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

struct InputCloser
{
    // An input opened with avformat_open_input is closed with avformat_close_input; an output from
    // avformat_alloc_output_context2 is only freed, its pb staying with AvioFileOutput.
    void operator()(AVFormatContext *context) const { avformat_close_input(&context); }
};
struct OutputFreer
{
    void operator()(AVFormatContext *context) const { avformat_free_context(context); }
};
struct PacketFreer
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};

// ".<name>.<random>.tmp" beside the file, hidden and never a name the program reads.
QString temporaryPrefix(const QFileInfo &file)
{
    // Shared by the name maker and the cleanup pattern, so removeAbandonedCopies matches exactly
    // the names temporaryPathBeside makes; for recording.m4a the prefix is ".recording.m4a.".
    return QStringLiteral(".") + file.fileName() + QStringLiteral(".");
}

QString temporaryPathBeside(const QString &path)
{
    const QFileInfo info(path);
    // A random 64-bit number in base 36 keeps two rewrites of one file from choosing the same
    // name; should they still collide, create's O_EXCL fails.
    return info.absolutePath() + QStringLiteral("/") + temporaryPrefix(info)
        + QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral(".tmp");
}

// A fragment cut short by a crash ends in a packet whose bytes are not all
// there; its index entry still knows how long it should be.
bool isWhole(AVStream *stream, const AVPacket &packet)
{
    // Empty packets and those libav flagged corrupt are dropped outright.
    if (packet.size <= 0 || (packet.flags & AV_PKT_FLAG_CORRUPT))
        return false;
    // Otherwise the index entry at exactly this dts says how many bytes the packet should have: an
    // entry of 400 bytes against 250 read drops it, while no entry, or one for another timestamp,
    // keeps it.
    const AVIndexEntry *entry = avformat_index_get_entry_from_timestamp(stream, packet.dts, AVSEEK_FLAG_ANY);
    return !entry || entry->timestamp != packet.dts || entry->size <= packet.size;
}

// Copies the audio of `input` into `output`; the number of packets copied,
// or a negative libav error.
qint64 copyPackets(AVFormatContext *input, int audioIndex, AVFormatContext *output)
{
    AVStream *inStream = input->streams[audioIndex];
    AVStream *outStream = output->streams[0];
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet)
        return AVERROR(ENOMEM);
    qint64 copied = 0;
    // A read error is where the file was cut: what came before is kept.
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == audioIndex && isWhole(inStream, *packet)) {
            // Rescaled although remuxInto gives both streams one time base, because writing the
            // header may change the output stream's time base.
            av_packet_rescale_ts(packet.get(), inStream->time_base, outStream->time_base);
            packet->stream_index = 0;
            // pos is the byte offset in the input file; -1 lets the muxer place the packet itself.
            packet->pos = -1;
            if (const int error = av_write_frame(output, packet.get()); error < 0) {
                // The packet still holds its data on this early return, so it is released here as
                // the loop would.
                av_packet_unref(packet.get());
                return error;
            }
            ++copied;
        }
        av_packet_unref(packet.get());
    }
    // The end of the file and damage both end the loop, so any count from zero up is a normal
    // result.
    return copied;
}

bool remuxInto(AVFormatContext *input, int audioIndex, const QString &target, bool &created, QString &error)
{
    AvioFileOutput file;
    // Tells the caller whether a file now exists that must be removed on failure; it stays true
    // through each later failure.
    created = file.create(target);
    if (!created) {
        error = file.errorString();
        return false;
    }
    AVFormatContext *made = nullptr;
    if (const int status = avformat_alloc_output_context2(&made, nullptr, "ipod", nullptr); status < 0) {
        error = QStringLiteral("no M4A muxer: ") + describe(status);
        return false;
    }
    const std::unique_ptr<AVFormatContext, OutputFreer> output(made);
    output->pb = file.context();
    // Custom IO tells libavformat the pb is not its own, so freeing the context leaves the file to
    // AvioFileOutput.
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream *stream = avformat_new_stream(output.get(), nullptr);
    if (!stream || avcodec_parameters_copy(stream->codecpar, input->streams[audioIndex]->codecpar) < 0) {
        error = QStringLiteral("cannot describe the audio stream");
        return false;
    }
    // A zero tag lets the ipod muxer choose the tag for the codec instead of keeping the input
    // container's.
    stream->codecpar->codec_tag = 0;
    stream->time_base = input->streams[audioIndex]->time_base;
    if (const int status = avformat_write_header(output.get(), nullptr); status < 0) {
        error = QStringLiteral("cannot start the file: ") + describe(status);
        return false;
    }
    const qint64 copied = copyPackets(input, audioIndex, output.get());
    // Zero packets counts as failure too, so a file without one whole packet never replaces the
    // original.
    if (copied <= 0) {
        error = copied == 0 ? QStringLiteral("no playable audio") : QStringLiteral("cannot copy the audio: ") + describe(int(copied));
        return false;
    }
    if (const int status = av_write_trailer(output.get()); status < 0) {
        error = QStringLiteral("cannot end the file: ") + describe(status);
        return false;
    }
    // close flushes and fsyncs, so remuxInPlace renames only after the new file's bytes have
    // reached the disk.
    if (!file.close()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

void M4aRemuxer::removeAbandonedCopies(const QString &path)
{
    const QFileInfo file(path);
    const QDir folder = file.absoluteDir();
    const QStringList copies = folder.entryList({temporaryPrefix(file) + QStringLiteral("*.tmp")},
                                                QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : copies) {
        const QByteArray copy = QFile::encodeName(folder.filePath(name));
        struct stat status {};
        // lstat does not follow links, so a link put in place since the listing is not removed,
        // nor is a file owned by another user.
        if (::lstat(copy.constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::getuid())
            std::remove(copy.constData());
    }
}

bool M4aRemuxer::remuxInPlace(const QString &path, QString &error)
{
    // A link is refused because rename would replace the link itself, not the file it points to.
    if (QFileInfo(path).isSymLink()) {
        error = QStringLiteral("not a file of ours: ") + path;
        return false;
    }
    AVFormatContext *opened = nullptr;
    if (const int status = avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr);
        status < 0) {
        error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + describe(status);
        return false;
    }
    const std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    // Only this one audio stream goes into the rewritten file; any other stream is dropped.
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex < 0) {
        error = QStringLiteral("no audio in ") + path;
        return false;
    }

    const QString temporary = temporaryPathBeside(path);
    const QByteArray temporaryName = QFile::encodeName(temporary);
    bool created = false;
    if (!remuxInto(input.get(), audioIndex, temporary, created, error)) {
        // Removes the temporary only when this call created it, never a file that merely had the
        // name.
        if (created)
            std::remove(temporaryName.constData());
        return false;
    }
    // Within one folder rename replaces the old file in one step, so a reader finds either the old
    // file or the new one.
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0) {
        error = QStringLiteral("cannot put the rewritten file in place of ") + path;
        std::remove(temporaryName.constData());
        return false;
    }
    return true;
}
