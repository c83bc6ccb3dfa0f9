#pragma once

#include "Platform/TextRecognition/TextRecognizer.h"

// The recognizer where no engine can be loaded: it reads no line and says why.
class UnavailableTextRecognizer final : public TextRecognizer
{
    Q_OBJECT

public:
    explicit UnavailableTextRecognizer(QString reason, QObject *parent = nullptr);

    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    QCoro::Task<QStringList> recognizeLines(QImage image, int maxLines) override;

private:
    QString m_reason;
};
