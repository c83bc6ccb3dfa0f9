#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Base of every error value the program throws. Asynchronous operations
// throw these from their coroutines; callers catch them by this base when
// they only need the readable description.
class KestrinError : public std::exception
{
public:
    explicit KestrinError(QString description);

    // The readable description shown in logs and short error strings.
    const QString &description() const noexcept { return m_description; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};
