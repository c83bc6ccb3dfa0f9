/*
 * Builds the screen that blocks the app until it is updated: a column with a title, a message and
 * an "Update Now" button, centred over the onboarding background, with a key-capturing view
 * stacked behind it. The button's click and a Return or line feed from the key capture both call
 * triggerUpdexUpdate on the UpdateManager, which the view holds by reference and so must outlive
 * it. resizeEvent keeps the key capture sized to the whole view, since no layout manages it.
 */
#include "App/UpdateRequiredView.h"

#include "Features/Onboarding/Views/KeyCaptureView.h"
#include "Features/Onboarding/Views/OnboardingBackgroundView.h"
#include "UI/DesignSystem/KestrinFonts.h"
#include "Utilities/UpdateManager/UpdateManager.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// `color` goes into the style sheet as it stands, so it must be valid style-sheet colour text such
// as "white" or "rgba(…)". The transparent background lets the onboarding background show through.
QLabel *makeLabel(const QString &text, const QFont &font, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    return label;
}

} // namespace

UpdateRequiredView::UpdateRequiredView(UpdateManager &updateManager, QWidget *parent)
    : QWidget(parent)
    , m_updateManager(updateManager)
{
    // Zero margins let the background fill the view from edge to edge.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *background = new OnboardingBackgroundView(buildContent(), this);
    layout->addWidget(background);

    // Behind the content, it takes the keys although no control has the
    // focus, so Return works wherever the pointer is.
    m_keyCapture = new KeyCaptureView(this);
    // Only a key press whose text is exactly one carriage return or line feed starts the update;
    // every other key is ignored.
    m_keyCapture->setOnKeyPress([this](const QString &characters) {
        if (characters == u"\r"_s || characters == u"\n"_s)
            m_updateManager.triggerUpdexUpdate();
    });
    // Lowered below its sibling, the background view, so clicks still reach the button and content
    // drawn above it.
    m_keyCapture->lower();
}

void UpdateRequiredView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Outside any layout, the key capture keeps its first size unless it is set by hand here on
    // every resize.
    m_keyCapture->setGeometry(rect());
}

QWidget *UpdateRequiredView::buildContent()
{
    auto *content = new QWidget;
    // Translucent, so the background view shows behind the column.
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(content);
    column->setSpacing(24);
    // With equal stretches above and below, the 80 px bottom margin lifts the centre of the text
    // and button by 40 px.
    column->setContentsMargins(0, 0, 0, 80);
    column->addStretch(1);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(12);
    texts->addWidget(makeLabel(tr("Update Required"), KestrinFonts::manropeSemibold(40), u"white"_s, content));
    QLabel *message = makeLabel(tr("This version is no longer supported. Please update to continue."),
                                KestrinFonts::manropeRegular(18), u"rgba(255, 255, 255, 217)"_s, content);
    // The 48 px side insets make the message wrap narrower than the title.
    message->setContentsMargins(48, 0, 48, 0);
    texts->addWidget(message);
    column->addLayout(texts);

    m_updateButton = new QPushButton(tr("Update Now"), content);
    m_updateButton->setFont(KestrinFonts::manropeSemibold(18));
    m_updateButton->setCursor(Qt::PointingHandCursor);
    // Keys belong to the view, which handles Return for the whole screen.
    m_updateButton->setFocusPolicy(Qt::NoFocus);
    m_updateButton->setFlat(true);
    // An alpha of 31 out of 255 is about 12 % white; pressing raises it to 46, about 18 %.
    m_updateButton->setStyleSheet(u"QPushButton { color: white; background-color: rgba(255, 255, 255, 31);"
                                  " border: none; border-radius: 16px; padding: 18px 56px; }"
                                  "QPushButton:pressed { background-color: rgba(255, 255, 255, 46); }"_s);
    auto *shadow = new QGraphicsDropShadowEffect(m_updateButton);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 10);
    m_updateButton->setGraphicsEffect(shadow);
    connect(m_updateButton, &QPushButton::clicked, this, [this] { m_updateManager.triggerUpdexUpdate(); });
    column->addWidget(m_updateButton, 0, Qt::AlignHCenter);

    column->addStretch(1);
    return content;
}
