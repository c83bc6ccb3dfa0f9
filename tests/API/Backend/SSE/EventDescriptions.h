/*
 * Turns user and chat bus events into QJsonObjects that tests can compare with QCOMPARE or match
 * against JSON fixtures. Each describe overload visits the event's variant with an Overloaded set
 * of lambdas, one per alternative. Each lambda writes a "case" key naming the alternative,
 * followed by that alternative's fields. Optional fields are inserted only when engaged, so an
 * absent optional and an engaged empty one produce different objects.
 */
#pragma once

#include "API/Backend/SSE/ChatSSEEvent.h"
#include "API/Backend/SSE/SSEEvent.h"

#include <QJsonArray>
#include <QJsonObject>

#include <variant>

// Comparable pictures of bus events for the event tests.
namespace EventDescriptions {

using namespace Qt::StringLiterals;

// Inherits the call operator of every lambda it is built from, so one object acts as an overload
// set and std::visit calls the lambda whose parameter matches the active alternative.
template <class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};

// A comparable picture of an event, absent optionals left out, so that
// "absent" and "empty" stay distinguishable after delivery.
inline QJsonObject describe(const SSEEvent &event)
{
    // std::visit needs every branch to return the same type, which is why each lambda returns a
    // QJsonObject even when it only builds one literal.
    return std::visit(
        Overloaded{
            [](const SSEEvent::TaskUpdate &e) {
                return QJsonObject{{u"case"_s, u"taskUpdate"_s}, {u"taskID"_s, e.taskID}, {u"status"_s, e.status}};
            },
            [](const SSEEvent::TaskCreated &e) {
                QJsonObject json{{u"case"_s, u"taskCreated"_s}, {u"taskID"_s, e.taskID},
                                 {u"title"_s, e.title}, {u"source"_s, e.source}};
                // Keys are added only when the optional holds a value. An event whose chat id is
                // set to empty text still shows a chatID key with "", while one without a chat id
                // has no chatID key at all.
                if (e.chatID)
                    json.insert(u"chatID"_s, *e.chatID);
                // The task goes in as its own toJson form, so router tests can compare the decoded
                // task record key by key with the fixture.
                if (e.task)
                    json.insert(u"task"_s, e.task->toJson());
                return json;
            },
            [](const SSEEvent::MachineCommand &e) {
                return QJsonObject{{u"case"_s, u"machineCommand"_s}, {u"command"_s, e.command},
                                   {u"parameters"_s, e.parameters}};
            },
        },
        event.value());
}

// The chat id is read from the event itself rather than from the alternative, so it is inserted
// once after the visit and appears in every case.
inline QJsonObject describe(const ChatSSEEvent &event)
{
    QJsonObject json = std::visit(
        Overloaded{
            [](const ChatSSEEvent::MessageReceived &e) {
                QJsonObject json{{u"case"_s, u"messageReceived"_s}, {u"content"_s, e.content}, {u"role"_s, e.role}};
                if (e.metadata)
                    json.insert(u"metadata"_s, *e.metadata);
                // An engaged but empty attachment list still yields an empty "attachments" array,
                // which keeps it distinct from a missing list.
                if (e.attachments) {
                    QJsonArray attachments;
                    for (const ImageAttachment &attachment : *e.attachments)
                        attachments.append(attachment.toJson());
                    json.insert(u"attachments"_s, attachments);
                }
                return json;
            },
            [](const ChatSSEEvent::ToolUse &e) {
                return QJsonObject{{u"case"_s, u"toolUse"_s}, {u"eventId"_s, e.eventId},
                                   {u"toolUseId"_s, e.toolUseId}, {u"toolName"_s, e.toolName},
                                   {u"arguments"_s, e.arguments}, {u"description"_s, e.description}};
            },
            [](const ChatSSEEvent::ToolResult &e) {
                return QJsonObject{{u"case"_s, u"toolResult"_s}, {u"eventId"_s, e.eventId},
                                   {u"resultId"_s, e.resultId}, {u"toolUseId"_s, e.toolUseId},
                                   {u"content"_s, e.content}, {u"status"_s, e.status}};
            },
            [](const ChatSSEEvent::ProcessingStatus &e) {
                return QJsonObject{{u"case"_s, u"processingStatus"_s}, {u"status"_s, e.status},
                                   {u"timestamp"_s, e.timestamp}};
            },
        },
        event.value());
    json.insert(u"chatId"_s, event.chatId());
    return json;
}

} // namespace EventDescriptions
