#pragma once

#include "Platform/SpeechRecognition/SpeechRecognizer.h"

// The recognizer where nothing can recognise speech: it hears nothing and
// says why.
class UnavailableSpeechRecognizer final : public SpeechRecognizer
{
    Q_OBJECT

public:
    explicit UnavailableSpeechRecognizer(QString reason, QObject *parent = nullptr);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    // Fails from the event loop.
    void start() override;
    void stop() override {}
    void endUtterance() override {}

private:
    const QString m_reason;
};
