// The profile picture: one JPEG object per user in the project's storage
// bucket, whose public URL is then written into the user's profile.

#include "API/Database/SupabaseService.h"

#include "API/Backend/BackendRoutes.h"
#include "API/Database/PerUserRoute.h"
#include "API/Database/ProfileImageEncoding.h"
#include "API/Database/StorageServiceError.h"
#include "Foundation/Config/Env.h"
#include "Foundation/Logging/Logger.h"
#include "API/Backend/UserRoutes.h"
#include "Platform/Network/TransportError.h"
#include "Platform/Network/UrlSession.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {

const QString kBucket = u"kestrin"_s;
const QSize kMaxImageSize(800, 800);
constexpr double kJpegQuality = 0.8;
const QString kContentType = u"image/jpeg"_s;
constexpr int kRequestTimeoutMs = 60'000;

// Each user has one object, so every upload replaces the last and the
// public URL never changes.
QString profileObjectName(const QString &userId)
{
    return u"profiles/"_s + userId + u".jpg"_s;
}

// The object name as it goes into a URL: the user id is one encoded segment,
// so nothing in it can reach another object's path.
QString objectPath(const QString &userId)
{
    return u"profiles/"_s + BackendRoutes::pathSegment(userId) + u".jpg"_s;
}

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// Stores the JPEG bytes and gives the object's public URL. The fallback
// credential is the project's public client key (SUPABASE_KEY), which the
// bucket's access rules may refuse; no more privileged key is ever used.
QCoro::Task<QString> uploadToSupabaseStorage(SupabaseService &service, QByteArray data, QString userId,
                                             QString contentType, std::optional<QString> accessToken)
{
    const QString supabaseUrl = Env::get(u"SUPABASE_URL"_s);
    const QString supabaseKey = Env::get(u"SUPABASE_KEY"_s);
    const QString filename = profileObjectName(userId);

    const QString urlText = supabaseUrl + u"/storage/v1/object/"_s + kBucket + u'/' + objectPath(userId);
    const std::optional<QUrl> url = parseUrl(urlText);
    if (!url) {
        KLOG_ERROR(API, u"Invalid upload URL: "_s + urlText);
        throw StorageServiceError::invalidURL(urlText);
    }

    QString credential;
    QString credentialSource;
    if (accessToken) {
        credential = *accessToken;
        credentialSource = u"caller token"_s;
    } else if (const std::optional<QString> refreshed = co_await service.getAccessTokenAsync()) {
        credential = *refreshed;
        credentialSource = u"refreshed token"_s;
    } else {
        credential = supabaseKey;
        credentialSource = u"client key"_s;
    }

    HttpRequest request;
    request.url = *url;
    request.timeoutMs = kRequestTimeoutMs;
    // The storage answers an upload with a short JSON object.
    request.maxResponseBytes = 1024 * 1024;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + credential.toUtf8());
    request.setHeader("apikey", supabaseKey.toUtf8());
    request.setHeader("Content-Type", contentType.toUtf8());
    request.setHeader("x-upsert", "true");
    request.body = std::move(data);

    KLOG_INFO(API, u"Uploading to URL: "_s + urlText);
    KLOG_INFO(API, u"Using bucket: "_s + kBucket + u", filename: "_s + filename);
    KLOG_INFO(API, u"Auth credential source: "_s + credentialSource);

    const HttpResponse response = co_await UrlSession::shared().send(std::move(request));
    if (!response.isHttp()) {
        KLOG_ERROR(API, u"Invalid response type"_s);
        throw StorageServiceError::invalidResponse();
    }
    const int status = response.statusCode;
    KLOG_INFO(API, u"Upload response status: "_s + QString::number(status));

    if (status == 200 || status == 201) {
        const QString publicUrl = supabaseUrl + u"/storage/v1/object/public/"_s + kBucket + u'/' + objectPath(userId);
        KLOG_INFO(API, u"Upload successful! Public URL: "_s + publicUrl);
        co_return publicUrl;
    }

    const std::optional<QString> body = PerUserRoute::utf8Text(response.body);
    if (status == 403) {
        KLOG_ERROR(API, u"Upload failed with 403 Forbidden"_s);
        if (body) {
            KLOG_ERROR(API, u"Response body: "_s + *body);
            KLOG_ERROR(API, u"This likely means:"_s);
            KLOG_ERROR(API, u"1. The storage bucket has RLS policies that require authentication"_s);
            KLOG_ERROR(API, u"2. The current user doesn't have permission to upload to this bucket"_s);
            KLOG_ERROR(API, u"3. Check Supabase dashboard \u2192 Storage \u2192 Policies for the '"_s + kBucket
                                + u"' bucket"_s);
        }
    } else if (status == 404) {
        KLOG_ERROR(API, u"Storage bucket '"_s + kBucket + u"' not found."_s);
        KLOG_ERROR(API, u"Please create a storage bucket named '"_s + kBucket + u"' in your Supabase dashboard:"_s);
        KLOG_ERROR(API, u"1. Go to your Supabase dashboard"_s);
        KLOG_ERROR(API, u"2. Navigate to Storage"_s);
        KLOG_ERROR(API, u"3. Click 'New bucket'"_s);
        KLOG_ERROR(API, u"4. Name it '"_s + kBucket + u"'"_s);
        KLOG_ERROR(API, u"5. Set it as 'Public bucket' for profile images"_s);
        if (body)
            KLOG_ERROR(API, u"Response: "_s + *body);
    } else {
        KLOG_ERROR(API, u"Upload failed with status: "_s + QString::number(status));
        if (body)
            KLOG_ERROR(API, u"Response body: "_s + *body);
    }
    throw StorageServiceError::uploadFailed(status, body);
}

// Writes the picture's URL into the profile; whether the backend took it.
QCoro::Task<bool> updateUserProfileImage(SupabaseService &service, std::optional<QString> imageURL)
{
    KLOG_INFO(API, u"Updating user profile with new image URL via backend API"_s);
    const QJsonValue avatarUrl = imageURL ? QJsonValue(*imageURL) : QJsonValue(QJsonValue::Null);
    const PerUserRoute::FailureLines lines{Logger::Category::API,
                                           u"No access token available for profile image update"_s,
                                           u"Failed to create URL for profile update"_s,
                                           u"Failed to update profile image URL: "_s,
                                           u"Invalid response for profile image URL update"_s};
    std::optional<BackendError> failure;
    try {
        QCoro::Task<int> sending = UserRoutes::updateProfile(
            QJsonObject{{u"avatar_url"_s, avatarUrl}},
            UserRoutes::accountPolicy(&service).onDefaultSession(kRequestTimeoutMs));
        co_await std::move(sending);
        KLOG_INFO(API, u"Profile image URL updated successfully via backend API"_s);
        co_return true;
    } catch (const BackendError &error) {
        failure = error;
    }
    if (failure->kind() == BackendError::Kind::HttpError)
        KLOG_ERROR(API, u"Failed to update profile image URL. Status: "_s + QString::number(failure->statusCode()));
    else
        PerUserRoute::logFailure(*failure, lines);
    co_return false;
}

struct UploadOutcome
{
    bool success = false;
    std::optional<QString> imageUrl;
};

QCoro::Task<UploadOutcome> uploadWork(SupabaseService &service, QByteArray data, QString userId)
{
    const std::optional<QString> token = co_await service.getAccessTokenAsync();
    if (token)
        KLOG_INFO(API, u"Using the signed-in user's access token for the profile image upload"_s);
    else
        KLOG_WARNING(API, u"No auth token available, falling back to client key"_s);

    QString publicUrl;
    try {
        publicUrl = co_await uploadToSupabaseStorage(service, std::move(data), userId, kContentType, token);
    } catch (const KestrinError &error) {
        KLOG_ERROR(API, u"Profile image upload failed: "_s + error.description());
        co_return UploadOutcome{};
    }
    KLOG_INFO(API, u"Profile image uploaded successfully: "_s + publicUrl);

    // The stored object has already replaced the old picture; a refused
    // profile write still hands the caller the URL.
    QCoro::Task<bool> updating = updateUserProfileImage(service, publicUrl);
    const bool updated = co_await std::move(updating);
    if (updated)
        KLOG_INFO(API, u"User profile updated with new image URL"_s);
    else
        KLOG_ERROR(API, u"Failed to update user profile with image URL"_s);
    co_return UploadOutcome{updated, publicUrl};
}

} // namespace

void SupabaseService::uploadProfileImage(const QImage &image, const QString &userId,
                                         ProfileImageCompletion completion)
{
    KLOG_INFO(API, u"Starting profile image upload for user: "_s + userId);
    const QImage resized = ProfileImageEncoding::resizeImage(image, kMaxImageSize);
    const std::optional<QByteArray> data = ProfileImageEncoding::jpegData(resized, kJpegQuality);
    if (!data) {
        KLOG_ERROR(API, u"Failed to convert image to data"_s);
        PerUserRoute::onMainThread([completion = std::move(completion)] {
            if (completion)
                completion(false, std::nullopt);
        });
        return;
    }
    KLOG_INFO(API, u"Image converted to data: %1 bytes"_s.arg(data->size()));
    KLOG_INFO(API, u"Generated filename: "_s + profileObjectName(userId));

    PerUserRoute::complete(uploadWork(*this, *data, userId), UploadOutcome{},
                           [completion = std::move(completion)](const UploadOutcome &outcome) {
                               if (completion)
                                   completion(outcome.success, outcome.imageUrl);
                           });
}
