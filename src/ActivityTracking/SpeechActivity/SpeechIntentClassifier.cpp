#include "ActivityTracking/SpeechActivity/SpeechIntentClassifier.h"

#include <QStringList>

IntentType SpeechIntentClassifier::classify(const QString &transcript)
{
    static const QStringList questionWords{QStringLiteral("what"), QStringLiteral("how"), QStringLiteral("why"),
                                           QStringLiteral("when"), QStringLiteral("where"), QStringLiteral("who")};
    static const QStringList commandPhrases{
        QStringLiteral("please"), QStringLiteral("could you"), QStringLiteral("can you"), QStringLiteral("i need"),
        QStringLiteral("i want"), QStringLiteral("show me"),   QStringLiteral("tell me"), QStringLiteral("find"),
        QStringLiteral("search"), QStringLiteral("open"),      QStringLiteral("close"),   QStringLiteral("create"),
        QStringLiteral("delete"), QStringLiteral("update")};

    const QString text = transcript.toLower();
    if (text.contains(u'?'))
        return IntentType::Question;
    for (const QString &word : questionWords) {
        if (text.startsWith(word))
            return IntentType::Question;
    }
    for (const QString &phrase : commandPhrases) {
        if (text.contains(phrase))
            return IntentType::Command;
    }
    return IntentType::Statement;
}
