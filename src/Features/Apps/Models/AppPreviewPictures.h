#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// The detail page's preview strip: three pictures per kind of app, drawn
// here rather than fetched, named "<kind>-<n>". Kinds: gmail, slack,
// github, notion, spotify, linear, figma, twitter (also for "x"), jira, and
// default for every other name.
class AppPreviewPictures
{
public:
    AppPreviewPictures() = delete;

    // The three picture names for an app's name (compared lower-cased, exactly).
    static QStringList getScreenshotsForApp(const QString &appName);
    // The picture of that name; null for an unknown one.
    static QImage picture(const QString &pictureName, const QSize &size = QSize(280, 180));
};
