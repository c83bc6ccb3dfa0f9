#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One "Turn" message of the speech service: the turn's number, its text so
// far and whether it has ended.
struct TurnMessage
{
    int turnOrder = 0;
    QString transcript;
    bool endOfTurn = false;

    // Nothing when "turn_order" is not an integer or "transcript" not text;
    // a missing or non-Boolean "end_of_turn" counts as not ended.
    static std::optional<TurnMessage> fromJson(const QJsonObject &object);
};
