#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

// What an engine read from one picture: its lines, or why it read nothing.
struct TextRecognitionResult
{
    QStringList lines;
    // Empty when the engine worked.
    QString error;
};

// A text recognition engine as its module exports it. It is used from one
// thread at a time and blocks while it reads; `TextRecognizer` is what the
// program sees. Nothing is thrown across the module's edge.
class TextRecognitionEngine
{
public:
    TextRecognitionEngine() = default;
    virtual ~TextRecognitionEngine() = default;
    TextRecognitionEngine(const TextRecognitionEngine &) = delete;
    TextRecognitionEngine &operator=(const TextRecognitionEngine &) = delete;

    // The trimmed, non-empty text lines of `image` in reading order, at
    // most `maxLines`.
    virtual TextRecognitionResult recognizeLines(const QImage &image, int maxLines) = 0;
    // Asks a recognition under way, from any thread, to give up soon; every
    // later one gives up at once.
    virtual void cancel() = 0;
};

// What the module exports: one function that makes an engine, owned by the
// caller, who deletes it before unloading the module.
using MakeTextRecognitionEngine = TextRecognitionEngine *(*)();
inline constexpr char kMakeTextRecognitionEngineSymbol[] = "kestrinMakeTextRecognitionEngine";
