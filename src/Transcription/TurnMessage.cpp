/*
 * Reads one turn message from its JSON object, refusing a turn number that is not a whole,
 * non-negative int.
 */
#include "Transcription/TurnMessage.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

std::optional<TurnMessage> TurnMessage::fromJson(const QJsonObject &object)
{
    const QJsonValue order = object.value("turn_order"_L1);
    const QJsonValue transcript = object.value("transcript"_L1);
    if (!order.isDouble() || !transcript.isString())
        return std::nullopt;
    const double number = order.toDouble();
    // JSON numbers are doubles: 3.5, -1 and 3e10 are refused, 3.0 becomes 3, and NaN fails the
    // floor test.
    if (number != std::floor(number) || number < 0 || number > std::numeric_limits<int>::max())
        return std::nullopt;
    TurnMessage message;
    message.turnOrder = int(number);
    message.transcript = transcript.toString();
    const QJsonValue ended = object.value("end_of_turn"_L1);
    message.endOfTurn = ended.isBool() && ended.toBool();
    return message;
}
