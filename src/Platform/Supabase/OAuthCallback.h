#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// What the browser hands back at the end of a PKCE sign-in: the
// authorization code, or the reason the provider or the auth server gave for
// refusing. Both come in the query; some servers put an error in the fragment.
struct OAuthCallback
{
    std::optional<QString> code;
    std::optional<QString> error;

    static OAuthCallback fromUrl(const QUrl &url);

    // The address without its query and fragment, which carry the code or
    // tokens: the only form of a callback that may be logged.
    static QString loggableForm(const QUrl &url);
};
