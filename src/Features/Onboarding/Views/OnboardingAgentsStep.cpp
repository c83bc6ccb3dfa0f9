/*
 * Lays out the agents step as one column: a title, a subtitle, a layout holding at most one app
 * card, the "Let's Begin" button and an error label. Each changed() from the flow reruns
 * refresh(). It keeps the card in step with the flow's Gmail app and mirrors the flow's loading
 * and error state on the button and the label. A show that the program causes tells the flow the
 * step appeared.
 */
#include "Features/Onboarding/Views/OnboardingAgentsStep.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/AppConnectionCard.h"
#include "Features/Onboarding/Views/OnboardingFonts.h"
#include "Features/Onboarding/Views/StandardButton.h"

#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

OnboardingAgentsStep::OnboardingAgentsStep(OnboardingFlow &flow, IconLoader iconLoader, QWidget *parent)
    : QWidget(parent)
    , m_flow(flow)
    , m_iconLoader(std::move(iconLoader))
{
    setObjectName(u"OnboardingAgentsStep"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *title = new QLabel(u"Meet the Agents"_s, this);
    title->setFont(OnboardingFonts::serif(36, QFont::Bold));
    title->setStyleSheet(u"color: white; background: transparent;"_s);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto *subtitle = new QLabel(u"Connect agents to enhance your experience"_s, this);
    subtitle->setFont(OnboardingFonts::serif(18, QFont::Light));
    subtitle->setStyleSheet(u"color: rgba(255, 255, 255, 204); background: transparent;"_s);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);
    column->addSpacing(40);

    m_cards = new QVBoxLayout;
    m_cards->setSpacing(16);
    m_cards->setAlignment(Qt::AlignHCenter);
    column->addLayout(m_cards);
    column->addSpacing(40);

    m_button = new StandardButton(u"Let's Begin"_s, this);
    m_button->setObjectName(u"agentsStepButton"_s);
    // Repeated clicks are absorbed by initializeUser itself, which ignores a call while one is
    // under way.
    connect(m_button, &QPushButton::clicked, &m_flow, &OnboardingFlow::initializeUser);
    column->addWidget(m_button, 0, Qt::AlignHCenter);

    m_error = new QLabel(this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setFont(OnboardingFonts::system(14));
    m_error->setStyleSheet(u"color: #ff3b30; background: transparent; padding-top: 20px;"_s);
    column->addWidget(m_error);

    connect(&m_flow, &OnboardingFlow::changed, this, &OnboardingAgentsStep::refresh);
    refresh();
}

void OnboardingAgentsStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restored window; only a show the
    // program causes starts the flow's refresh and poll.
    if (!event->spontaneous())
        m_flow.agentsStepAppeared();
}

void OnboardingAgentsStep::refresh()
{
    const std::optional<AppItem> gmail = m_flow.gmailApp();
    // With no Gmail the card goes; m_card is a QPointer, so it becomes null, and deleting it when
    // it is already null does nothing.
    if (!gmail) {
        delete m_card;
    } else if (m_card && m_card->app().app_id() == gmail->app_id()) {
        m_card->setApp(*gmail);
    } else {
        // No card yet, or a different app: the old card is replaced and the new app's icon is
        // requested.
        delete m_card;
        const AppItem app = *gmail;
        // The lambda holds its own copy of the app, so connecting uses the record as it was when
        // the card was made; a later setApp does not change it.
        m_card = new AppConnectionCard(app, [this, app] { m_flow.connectApp(app); }, this);
        m_card->setFixedWidth(450);
        m_cards->addWidget(m_card);
        if (m_iconLoader) {
            // The icon may arrive after the card is deleted; the QPointer is then null, and the
            // callback does nothing.
            const QPointer<AppConnectionCard> card = m_card;
            m_iconLoader(app, [card](const QImage &icon) {
                if (card)
                    card->setIcon(icon);
            });
        }
    }
    m_button->setText(m_flow.isLoading() ? u"Saving..."_s : u"Let's Begin"_s);
    m_button->setLoading(m_flow.isLoading());
    // The title switches between "Let's Begin" and "Saving...", which changes the button's width,
    // so the layout is asked to measure it again.
    m_button->updateGeometry();
    const std::optional<QString> &error = m_flow.errorMessage();
    m_error->setText(error.value_or(QString()));
    // The label is hidden when the flow has no error, so it takes no room.
    m_error->setVisible(error.has_value());
}
