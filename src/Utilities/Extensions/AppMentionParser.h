#pragma once

#include "KestrinShared/Models/AppItem.h"
#include "Utilities/Extensions/AppSuggestion.h"

#include <QList>
#include <QString>
#include <QStringList>

// The text logic behind "@" mentions in the chat composer: when to offer the
// suggestion list, which apps to offer, how a picked name replaces the
// half-typed one, and which names a sent message mentions.
//
// Stateless and safe on any thread. Cursor positions count user-perceived
// characters (see CharacterOffsets): an emoji before the cursor is one, however
// many UTF-16 code units it takes. The composer converts its cursor.
class AppMentionParser
{
public:
    AppMentionParser() = delete;

    // `text` is the message as given; `apps` holds each mentioned word once,
    // lower-cased, in order of first appearance.
    struct Extraction
    {
        QString text;
        QStringList apps;
    };
    // Every "@word" at the start of the text or after white space counts,
    // whether or not an app of that name exists (people are mentioned by
    // their e-mail name), so `availableApps` does not change the result.
    static Extraction extractMentions(const QString &text, const QList<AppItem> &availableApps);

    struct SuggestionQuery
    {
        bool show = false;
        QString query;
    };
    // Shows the list while the cursor ends an "@word" that starts the text or
    // follows a blank; the query is the word typed so far, letter case kept.
    static SuggestionQuery shouldShowSuggestions(const QString &text, int cursorPosition);

    // Suggestion rows for the apps whose name or display name contains the
    // query (any letter case), connected apps first, then by display name.
    static QList<AppSuggestion> filterApps(const QList<AppItem> &apps, const QString &query,
                                           bool includeDisconnected);

    struct Insertion
    {
        QString text;
        int cursorPosition = 0;
    };
    // Replaces the "@word" that ends at the cursor with "@<name> ", or inserts
    // that at the cursor when none does; the cursor lands after the blank.
    static Insertion insertMention(const QString &name, const QString &text, int cursorPosition);
};
