#pragma once

#include "MachineCommands/CommandResult.h"

#include <QJsonValue>
#include <QString>

#include <optional>

struct BrowserCommandResponse;

// Turns the extension's answer to a browser script into the readable result
// the agent gets: times, a preview of the script, the payload (shortened when
// long) and any screenshot it carried.
class BrowserResultFormatter
{
public:
    static constexpr int maxPayloadCharacters = 10'000;
    static constexpr int maxPreviewCharacters = 300;

    static CommandResult buildBrowserCommandResult(const BrowserCommandResponse &response);
    // The payload as text: a text as it is, other values as JSON.
    static QString formatBrowserPayload(const std::optional<QJsonValue> &payload);
};
