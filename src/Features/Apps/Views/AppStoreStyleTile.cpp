#include "Features/Apps/Views/AppStoreStyleTile.h"

#include "BrowserExtension/ExtensionManager.h"
#include "Features/Apps/Models/AppConnection.h"
#include "Features/Apps/Models/AppsGridModel.h"
#include "Features/Apps/Views/AppIconView.h"
#include "Features/Apps/Views/TileActionButton.h"
#include "Foundation/Logging/Logger.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLabel *oneLineLabel(int pixelSize, QFont::Weight weight, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

AppStoreStyleTile::AppStoreStyleTile(AppsGridModel &grid, AppState *appState, ExtensionManager &extensions,
                                     QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
    , m_appState(appState)
    , m_extensions(extensions)
    , m_icon(new AppIconView(AppIconView::Look{}, this))
    , m_name(oneLineLabel(15, QFont::Medium, Qt::white, this))
    , m_description(oneLineLabel(12, QFont::Normal, QColor(255, 255, 255, 230), this))
    , m_button(new TileActionButton(this))
{
    setObjectName(u"AppStoreStyleTile"_s);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(62);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_name);
    texts->addWidget(m_description);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    connect(m_button, &QPushButton::clicked, this, &AppStoreStyleTile::onButtonClicked);
    connect(&m_extensions, &ExtensionManager::extensionConnectionChanged, this, [this] {
        if (m_app.isBrowserApp())
            refreshButton();
    });
}

void AppStoreStyleTile::setApp(const AppModel &app)
{
    const QString displayName = app.displayName();
    if (m_name->text() != displayName)
        m_name->setText(displayName);
    if (m_description->text() != app.description)
        m_description->setText(app.description);
    m_icon->showIcon(app, m_appState);
    m_app = app;
    refreshButton();
}

void AppStoreStyleTile::refreshButton()
{
    if (m_app.isBrowserApp()) {
        const bool extensionConnected = m_extensions.isExtensionConnected();
        if (extensionConnected)
            m_button->setLook(m_isDisconnecting ? TileActionButton::Look::busy : TileActionButton::Look::remove);
        else
            m_button->setLook(TileActionButton::Look::get);
        // There is no way to disconnect the extension from here.
        m_button->setEnabled(!extensionConnected);
        return;
    }
    if (m_app.isConnected) {
        m_button->setLook(m_isDisconnecting ? TileActionButton::Look::busy : TileActionButton::Look::remove);
        m_button->setEnabled(!m_isDisconnecting);
    } else {
        m_button->setLook(m_isConnecting ? TileActionButton::Look::busy : TileActionButton::Look::get);
        m_button->setEnabled(!m_isConnecting);
    }
}

void AppStoreStyleTile::onButtonClicked()
{
    if (m_app.isBrowserApp()) {
        if (!m_extensions.isExtensionConnected())
            connectApp();
        return;
    }
    if (m_app.isConnected)
        disconnectApp();
    else
        connectApp();
}

void AppStoreStyleTile::connectApp()
{
    if (m_app.isBrowserApp()) {
        m_grid.selectApp(m_app.id);
        return;
    }
    m_isConnecting = true;
    refreshButton();
    runConnect(QPointer<AppStoreStyleTile>(this), m_app.id, m_app.name);
}

QCoro::Task<> AppStoreStyleTile::runConnect(QPointer<AppStoreStyleTile> self, QString appId, QString appName)
{
    QCoro::Task<AppConnection::StartResult> start = AppConnection::start(appId, appName);
    const AppConnection::StartResult result = co_await std::move(start);
    if (result.outcome == AppConnection::StartOutcome::requestFailed) {
        if (result.failure == AppConnection::noBrowserFailure)
            KLOG_ERROR(App, u"Failed to initiate connection: "_s + result.failure);
        else
            KLOG_ERROR(App, u"Failed to get connection link: "_s + result.failure);
    }
    if (!self)
        co_return;
    self->m_isConnecting = false;
    self->refreshButton();
}

void AppStoreStyleTile::disconnectApp()
{
    m_isDisconnecting = true;
    refreshButton();
    runDisconnect(QPointer<AppStoreStyleTile>(this), m_app.id);
}

QCoro::Task<> AppStoreStyleTile::runDisconnect(QPointer<AppStoreStyleTile> self, QString appId)
{
    QCoro::Task<AppConnection::RemoveResult> removal = AppConnection::remove(appId);
    const AppConnection::RemoveResult result = co_await std::move(removal);
    if (!result.success)
        KLOG_ERROR(App, u"Failed to disconnect app: "_s + result.failure);
    if (!self)
        co_return;
    self->m_isDisconnecting = false;
    if (result.success == true)
        self->m_grid.setConnected(appId, false);
    self->refreshButton();
}

void AppStoreStyleTile::mousePressEvent(QMouseEvent *event)
{
    // Taken, so that the release comes here too.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void AppStoreStyleTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        m_grid.selectApp(m_app.id);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void AppStoreStyleTile::paintEvent(QPaintEvent *)
{
    if (!underMouse())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 10));
    painter.drawRoundedRect(rect(), 12, 12);
}
