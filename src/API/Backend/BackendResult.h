#pragma once

#include "Foundation/Errors/KestrinError.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

// The readable description of a thrown error: a KestrinError's own, another
// exception's what(), else "Unknown error".
inline QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KestrinError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

// What a completion-callback form hands its callback: the reply, or the error.
template<typename T>
class BackendResult
{
public:
    static BackendResult success(T value) { return BackendResult(std::move(value)); }
    static BackendResult failure(std::exception_ptr error) { return BackendResult(std::move(error)); }

    bool isSuccess() const { return std::holds_alternative<T>(m_outcome); }
    const T &value() const { return std::get<T>(m_outcome); }
    std::exception_ptr error() const { return isSuccess() ? nullptr : std::get<std::exception_ptr>(m_outcome); }

    // The error as E, or null when the result is a success or another error.
    template<typename E>
    const E *errorAs() const
    {
        if (isSuccess())
            return nullptr;
        try {
            std::rethrow_exception(std::get<std::exception_ptr>(m_outcome));
        } catch (const E &e) {
            return &e;
        } catch (...) {
        }
        return nullptr;
    }

    // The readable description of the error; empty for a success.
    QString errorDescription() const
    {
        return isSuccess() ? QString() : errorText(std::get<std::exception_ptr>(m_outcome));
    }

private:
    explicit BackendResult(T value) : m_outcome(std::move(value)) {}
    explicit BackendResult(std::exception_ptr error) : m_outcome(std::move(error)) {}

    std::variant<T, std::exception_ptr> m_outcome;
};

template<typename T>
using BackendCompletion = std::function<void(const BackendResult<T> &)>;
