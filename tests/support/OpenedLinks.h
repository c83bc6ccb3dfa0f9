#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Takes the place of the desktop's handlers for the given schemes while it
// lives, so a test sees the links the program opens and no browser or file
// manager starts.
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    explicit OpenedLinks(QStringList schemes = {QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file")})
        : m_schemes(std::move(schemes))
    {
        for (const QString &scheme : std::as_const(m_schemes))
            QDesktopServices::setUrlHandler(scheme, this, "openUrl");
    }
    ~OpenedLinks() override
    {
        for (const QString &scheme : std::as_const(m_schemes))
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> opened;

public Q_SLOTS:
    void openUrl(const QUrl &url) { opened.append(url); }

private:
    QStringList m_schemes;
};
