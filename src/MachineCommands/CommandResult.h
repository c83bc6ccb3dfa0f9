#pragma once

#include <QString>

#include <optional>

// How one machine command ended: returned by the executors, stored as a
// result file and reported to the backend.
struct CommandResult
{
    bool success = false;
    // What the command produced; empty when there is nothing.
    QString output;
    std::optional<QString> error;
    // The browser command's id (browser results only).
    std::optional<QString> commandId;
    // The agent's tool-use id this result answers.
    std::optional<QString> toolUseId;
    // An image already in storage.
    std::optional<QString> imageUrl;
    // A screenshot as a data URL (or a text holding one), still to be uploaded.
    std::optional<QString> screenshotDataUrl;

    static CommandResult succeeded(QString output)
    {
        CommandResult result;
        result.success = true;
        result.output = std::move(output);
        return result;
    }

    static CommandResult failed(QString error)
    {
        CommandResult result;
        result.error = std::move(error);
        return result;
    }

    bool operator==(const CommandResult &other) const = default;
};
