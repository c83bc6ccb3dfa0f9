/*
 * Lays out the profile form in two columns under a heading, with the save button and an error line
 * below, and mirrors the onboarding flow into it. Edits to the name, username and website go
 * straight to the flow, and the flow's changed signal calls refresh(), which writes every field,
 * the button's title, loading and enabled state, the error and the username footer back from the
 * flow. The button saves through the flow. Return moves the focus from the name to the username to
 * the website, then clicks the button if it is enabled.
 */
#include "Features/Onboarding/Views/OnboardingProfileStep.h"

#include "Features/Onboarding/OnboardingFlow.h"
#include "Features/Onboarding/Views/OnboardingFonts.h"
#include "Features/Onboarding/Views/StandardButton.h"
#include "Features/Onboarding/Views/UnderlinedTextField.h"
#include "UI/DesignSystem/ProgressSpinner.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The widest a column grows; each may give up 60 of it, down to 290, on a narrow window.
constexpr int kColumnWidth = 350;

QLabel *makeLabel(const QString &text, const QFont &font, const QString &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    return label;
}

// "Welcome!" over "Lets get you set up..."; the right column carries an
// invisible copy so that both columns' fields line up.
QWidget *makeHeading(bool visible, QWidget *parent)
{
    auto *block = new QWidget(parent);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(8);
    // The invisible copy keeps its text, so it takes the same height as the visible one.
    const QString main = visible ? u"white"_s : u"transparent"_s;
    const QString sub = visible ? u"rgba(255, 255, 255, 204)"_s : u"transparent"_s;
    column->addWidget(makeLabel(u"Welcome!"_s, OnboardingFonts::serif(36, QFont::Bold), main, block));
    column->addWidget(makeLabel(u"Lets get you set up..."_s, OnboardingFonts::serif(24, QFont::Light), sub, block));
    return block;
}

} // namespace

OnboardingProfileStep::OnboardingProfileStep(OnboardingFlow &flow, QWidget *parent)
    : QWidget(parent)
    , m_flow(flow)
{
    setObjectName(u"OnboardingProfileStep"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // 80 around and between the columns where there is room; a narrow
    // window (2x scale, a small screen) takes it from there first, then a
    // little from the columns.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(0);
    row->addStretch(1);

    auto *left = new QVBoxLayout;
    left->setSpacing(24);
    left->addWidget(makeHeading(true, this));
    // Not editable: the account's e-mail shows as a plain label.
    m_email = new UnderlinedTextField(u"Account"_s, false, nullptr, this);
    left->addWidget(m_email);
    m_name = new UnderlinedTextField(u"Name"_s, true, nullptr, this);
    left->addWidget(m_name);
    left->addStretch(1);

    // Made without a parent: the username field below adopts it and places it under itself.
    m_footer = new QWidget;
    auto *footerRow = new QHBoxLayout(m_footer);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->setSpacing(6);
    m_footerSpinner = new ProgressSpinner(0.5, m_footer);
    footerRow->addWidget(m_footerSpinner);
    m_footerText = new QLabel(m_footer);
    m_footerText->setObjectName(u"usernameFooterText"_s);
    m_footerText->setFont(OnboardingFonts::system(12, QFont::Medium));
    footerRow->addWidget(m_footerText);
    footerRow->addStretch(1);
    // The fields below keep their place whether or not the line shows.
    QSizePolicy footerPolicy = m_footer->sizePolicy();
    footerPolicy.setRetainSizeWhenHidden(true);
    m_footer->setSizePolicy(footerPolicy);

    auto *right = new QVBoxLayout;
    right->setSpacing(24);
    right->addWidget(makeHeading(false, this));
    m_username = new UnderlinedTextField(u"Username"_s, true, m_footer, this);
    right->addWidget(m_username);
    m_website = new UnderlinedTextField(u"Website"_s, true, nullptr, this);
    right->addWidget(m_website);
    right->addStretch(1);

    // Both columns are wrapped the same way; the 80-pixel gap goes in only before the right one,
    // giving stretch, left, gap, right, stretch.
    for (QVBoxLayout *column : {left, right}) {
        auto *holder = new QWidget(this);
        holder->setMinimumWidth(kColumnWidth - 60);
        holder->setMaximumWidth(kColumnWidth);
        holder->setLayout(column);
        column->setContentsMargins(0, 0, 0, 0);
        if (column == right)
            row->addSpacerItem(new QSpacerItem(80, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
        row->addWidget(holder, 1, Qt::AlignTop);
    }
    row->addStretch(1);
    outer->addLayout(row);
    outer->addSpacing(60);

    m_button = new StandardButton(QString(), this);
    m_button->setObjectName(u"profileStepButton"_s);
    // The click goes straight to the flow; this step shows the outcome only through refresh().
    connect(m_button, &QPushButton::clicked, &m_flow, &OnboardingFlow::saveScreen1AndProceed);
    outer->addWidget(m_button, 0, Qt::AlignHCenter);

    m_error = new QLabel(this);
    m_error->setObjectName(u"profileStepError"_s);
    // Plain text, so the flow's error message is never read as markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setFont(OnboardingFonts::system(14));
    m_error->setStyleSheet(u"color: #ff3b30; background: transparent; padding-top: 20px;"_s);
    outer->addWidget(m_error);

    connect(m_name, &UnderlinedTextField::textEdited, &m_flow, &OnboardingFlow::editName);
    connect(m_username, &UnderlinedTextField::textEdited, &m_flow, &OnboardingFlow::editUsername);
    connect(m_website, &UnderlinedTextField::textEdited, &m_flow, &OnboardingFlow::editWebsite);
    connect(&m_flow, &OnboardingFlow::changed, this, &OnboardingProfileStep::refresh);
    connectReturnKeys();
    // Filled once now, before any change signal, so the form starts with the flow's values.
    refresh();
}

void OnboardingProfileStep::connectReturnKeys()
{
    // The e-mail is read-only: the form starts at the name.
    const QList<UnderlinedTextField *> fields{m_name, m_username, m_website};
    // Chains each field to the next, name to username and username to website; the last one is
    // handled below.
    for (qsizetype index = 0; index + 1 < fields.size(); ++index) {
        QLineEdit *next = fields.at(index + 1)->lineEdit();
        connect(fields.at(index)->lineEdit(), &QLineEdit::returnPressed, next,
                [next] { next->setFocus(Qt::TabFocusReason); });
    }
    connect(m_website->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // Return in the website does nothing while the flow does not allow proceeding.
        if (m_button->isEnabled())
            m_button->click();
    });
}

void OnboardingProfileStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first keystroke goes into the name, unless the user is already
    // somewhere in the form.
    const QWidget *focused = QApplication::focusWidget();
    // Spontaneous shows come from the window system, such as restoring a minimised window; only
    // the program's own show() moves the focus.
    if (!event->spontaneous() && !(focused && isAncestorOf(focused)))
        m_name->lineEdit()->setFocus(Qt::OtherFocusReason);
}

QString OnboardingProfileStep::usernameFooterText() const
{
    return m_footer->isHidden() ? QString() : m_footerText->text();
}

void OnboardingProfileStep::refresh()
{
    // Every field is written each time; the edit's setText skips text that has not changed, so
    // typing keeps its cursor.
    m_email->setText(m_flow.email());
    m_name->setText(m_flow.name());
    m_username->setText(m_flow.username());
    m_website->setText(m_flow.website());
    refreshFooter();

    m_button->setText(m_flow.profileButtonTitle());
    m_button->setLoading(m_flow.isLoading());
    m_button->setEnabled(m_flow.canProceedFromScreen1());
    // The title may change the button's width, and its fixed size follows its size hint, so the
    // layout is told to recompute.
    m_button->updateGeometry();

    const std::optional<QString> &error = m_flow.errorMessage();
    m_error->setText(error.value_or(QString()));
    // Hidden when the flow has no error, so the line takes no room.
    m_error->setVisible(error.has_value());
}

void OnboardingProfileStep::refreshFooter()
{
    // Trimmed, so a username of only spaces gives no footer.
    const QString name = m_flow.username().trimmed();
    QString text;
    QString color;
    bool spinning = false;
    if (name.isEmpty()) {
        // Nothing to say.
    } else if (!m_flow.originalUsername().isEmpty()
               && name.compare(m_flow.originalUsername(), Qt::CaseInsensitive) == 0) {
        text = u"Using existing username"_s;
        color = u"rgba(255, 255, 255, 153)"_s;
    } else {
        const UsernameAvailability &status = m_flow.usernameStatus();
        switch (status.state) {
        // Idle leaves the text empty, so the footer hides.
        case UsernameAvailability::State::idle:
            break;
        case UsernameAvailability::State::checking:
            text = u"Checking availability..."_s;
            color = u"rgba(255, 255, 255, 179)"_s;
            spinning = true;
            break;
        case UsernameAvailability::State::available:
            text = u"Username available"_s;
            color = u"rgba(52, 199, 89, 204)"_s;
            break;
        case UsernameAvailability::State::unavailable:
            text = u"Username not available"_s;
            color = u"rgba(255, 59, 48, 230)"_s;
            break;
        case UsernameAvailability::State::error:
            // The flow's own words; if they are empty the footer hides as for idle.
            text = status.errorText;
            color = u"rgba(255, 59, 48, 230)"_s;
            break;
        }
    }
    m_footerText->setText(text);
    m_footerText->setStyleSheet(u"color: %1; background: transparent;"_s.arg(color));
    m_footerSpinner->setVisible(spinning);
    // Visibility follows the text alone, so every case left without text hides the line.
    m_footer->setVisible(!text.isEmpty());
}
