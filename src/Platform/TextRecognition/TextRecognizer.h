#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QStringList>

// Recognises the text of a picture on a worker thread of its own, one
// entry per text line in reading order, empty lines left out. The stand-in,
// where no recognition engine is installed, recognises nothing.
class TextRecognizer : public QObject
{
    Q_OBJECT

public:
    explicit TextRecognizer(QObject *parent = nullptr);
    ~TextRecognizer() override;

    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const = 0;

    // The lines of `image`, at most `maxLines`. Throws KestrinError when
    // the engine fails on it.
    virtual QCoro::Task<QStringList> recognizeLines(QImage image, int maxLines) = 0;
};
